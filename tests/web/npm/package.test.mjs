// The npm package as a user installs it (scripts/web-test and
// scripts/release-test install its tarball into an empty folder beside this
// file): every stream of the test containers against the native
// converter's files, from a path, from bytes and in blocks; the streams'
// facts; the errors. ZOR2WAV_ROOT names the source tree (for the
// converter and the test containers).
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { after, before, test } from 'node:test';
import * as zor2wav from 'zor2wav';

const support = createRequire(import.meta.url)(path.join(process.env.ZOR2WAV_ROOT, 'tests/web/support.js'));
let folder;
let containers;

before(() => {
  folder = support.tempFolder('zor2wav-npm-');
  containers = support.testContainers(folder).map((file) => ({ file, expected: expectedWavs(file) }));
});

after(() => fs.rmSync(folder, { recursive: true, force: true }));

// The converter's WAV file of each stream it converts, by stream index. Two
// streams of the edge container share a file name: the converter writes
// the first, and the second's file comes from a variant that names it apart.
function expectedWavs(file) {
  const { files } = support.pageFiles(file, folder);
  const byIndex = new Map();
  const named = new Set();
  const container = fs.readFileSync(file);
  return zor2wav.info(container).then((streams) => {
    for (const info of streams.filter((s) => !s.error)) {
      const name = named.has(info.fileName) ? info.fileName.replace(/\.wav$/, '_1.wav') : info.fileName;
      named.add(info.fileName);
      byIndex.set(info.index, files.get(name));
    }
    assert.ok(byIndex.size > 0 && [...byIndex.values()].every(Boolean), path.basename(file));
    return byIndex;
  });
}

const pcmOf = (wav) => new Int16Array(wav.buffer.slice(wav.byteOffset + 44, wav.byteOffset + wav.length));

function concat(blocks) {
  const all = new Int16Array(blocks.reduce((sum, b) => sum + b.length, 0));
  let at = 0;
  for (const block of blocks) {
    all.set(block, at);
    at += block.length;
  }
  return all;
}

test("every stream's WAV file and samples are the converter's, from a path and from bytes, in order and out of it", async () => {
  for (const { file, expected } of containers) {
    const wavs = await expected;
    for (const source of [file, fs.readFileSync(file)]) {
      const label = `${path.basename(file)} from ${typeof source === 'string' ? 'a path' : 'bytes'}`;
      const container = await zor2wav.open(source);
      try {
        assert.deepEqual(container.streams.filter((s) => !s.error).map((s) => s.index), [...wavs.keys()], label);
        for (const stream of container) {
          const wav = wavs.get(stream.info.index);
          if (!wav) continue;
          assert.ok(Buffer.from(stream.wav()).equals(wav), `${label}: WAV of stream ${stream.info.index}`);
          assert.deepEqual(stream.read(), pcmOf(wav), `${label}: samples of stream ${stream.info.index}`);
          assert.equal(stream.info.frames, pcmOf(wav).length / stream.info.channels, label);
        }
        // Backwards: each stream read again starts a walk from the start.
        for (const index of [...wavs.keys()].reverse()) {
          assert.deepEqual(container.stream(index).read(), pcmOf(wavs.get(index)), `${label}: stream ${index} again`);
        }
      } finally {
        container.close();
      }
    }
  }
});

test('in blocks: an odd block size, the first frames then the rest, into one buffer, and the one-call functions', async () => {
  for (const { file, expected } of containers) {
    const wavs = await expected;
    const container = await zor2wav.open(fs.readFileSync(file));
    try {
      for (const [index, wav] of wavs) {
        const label = `${path.basename(file)}: stream ${index}`;
        const stream = container.stream(index);
        const blocks = [...stream.blocks(4099)];
        assert.ok(blocks.slice(0, -1).every((b) => b.length === 4099 * stream.info.channels), label);
        assert.deepEqual(concat(blocks), pcmOf(wav), label);
        const again = container.stream(index);
        assert.deepEqual(concat([again.read(1000), again.read(), again.read()]), pcmOf(wav), `${label}, in two reads`);
        // Into one buffer of 1001 frames, whatever is asked for.
        const out = new Int16Array(1001 * stream.info.channels);
        const pieces = [];
        const third = container.stream(index);
        for (let piece; (piece = third.read(Infinity, out)).length > 0; ) {
          assert.equal(piece.buffer, out.buffer, label);
          pieces.push(piece.slice());
        }
        assert.deepEqual(concat(pieces), pcmOf(wav), `${label}, into one buffer`);
      }
    } finally {
      container.close();
    }
    const [index, wav] = [...wavs].at(-1);
    assert.deepEqual(concat(await collect(zor2wav.blocks(file, index, 777))), pcmOf(wav));
    assert.deepEqual((await zor2wav.read(file, index)).samples, pcmOf(wav));
    assert.ok(Buffer.from(await zor2wav.wav(fs.readFileSync(file), index)).equals(wav));
  }
});

async function collect(iterator) {
  const all = [];
  for await (const item of iterator) all.push(item);
  return all;
}

test("the streams' facts, without decoding, and errors in the converter's words", async () => {
  const streams = await zor2wav.info(support.edgeContainer());
  assert.deepEqual(
    streams.map((s) => [s.index, s.name, s.channels, s.sampleRate, s.decodable, s.fileName, s.error]),
    [
      [0, 'FIRST_MONO', 1, 22050, true, '0000_FIRST_MONO.wav', null],
      [1, 'THREE', 3, 44100, false, '0001_THREE.wav', 'error : unsupported channel count. (3)'],
      [2, 'SECOND_MONO', 1, 22050, true, '0002_SECOND_MONO.wav', null],
      [3, 'dir\\SUB/SAME', 2, 48000, true, 'SAME.wav', null],
      [4, 'EMPTY', 1, 8000, true, '0004_EMPTY.wav', null],
      [5, 'other/SAME', 1, 11025, true, 'SAME.wav', null],
      [6, 'NO_RATE', 2, 0, true, '0006_NO_RATE.wav', null],
      [7, 'SIXTEEN_CHARS_AB', 2, 44100, true, '0007_SIXTEEN_CHARS_AB.wav', null],
      [8, 'CUT', 2, 32000, true, '0008_CUT.wav', null],
    ],
  );
  assert.equal(streams[1].frames, null);
  assert.deepEqual([streams[4].frames, streams[4].duration, streams[6].duration], [0, 0, 0]);
  assert.deepEqual(streams[0].nameBytes, new TextEncoder().encode('FIRST_MONO'));
  assert.match(await zor2wav.version(), /^\d+\.\d+\.\d+$/);

  const container = await zor2wav.open(support.edgeContainer(), { name: 'edge_ZOR.DAT' });
  try {
    assert.equal(container.stream(-1).info.name, 'CUT');
    assert.equal(container.stream('other/SAME').info.index, 5);
    assert.equal(container.stream(new TextEncoder().encode('EMPTY')).info.index, 4);
    for (const refused of [() => container.stream(1).read(), () => container.stream('THREE').wav()]) {
      assert.throws(refused, (error) => error instanceof zor2wav.StreamRefusedError && error instanceof zor2wav.ZorError &&
        error.message === 'error : unsupported channel count. (3)' && error.stream === 1);
    }
    assert.throws(() => container.stream(9), { name: 'NoSuchStreamError', message: 'no stream 9: the container has 9 streams' });
    assert.throws(() => container.stream('NOPE'), zor2wav.NoSuchStreamError);
  } finally {
    container.close();
  }
  assert.throws(() => container.stream(0).read(), { message: 'the container is closed' });
  await assert.rejects(zor2wav.open(path.join(folder, 'missing_ZOR.DAT')), { code: 'ENOENT' });
  await assert.rejects(zor2wav.open(new Blob([support.edgeContainer()])), /FileReaderSync, which only web workers have/);
  await assert.rejects(zor2wav.open(42), TypeError);
});

test('a container that cannot be read, or shrinks while open: ReadError', async () => {
  await assert.rejects(zor2wav.open(folder), (error) => error instanceof zor2wav.ReadError && error.message === `error : can't read file. (${folder})`);
  const file = path.join(folder, 'shrinking_ZOR.DAT');
  fs.writeFileSync(file, support.edgeContainer());
  const container = await zor2wav.open(file);
  try {
    fs.truncateSync(file, 3000);
    assert.throws(() => container.stream(8).wav(), { name: 'ReadError', message: 'stream 8 is no longer in the container' });
  } finally {
    container.close();
  }
});
