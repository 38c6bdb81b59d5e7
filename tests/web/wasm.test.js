// The WebAssembly build under Node.js, through core.js as the page's worker
// uses it, against the native converter's files.
'use strict';
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const zlib = require('node:zlib');
const { after, before, test } = require('node:test');
const support = require('./support');

const { core } = support;
let folder;
let wasm;
let containers;

before(async () => {
  folder = support.tempFolder('zor2wav-wasm-');
  containers = support.testContainers(folder);
  wasm = await support.loadModule();
});

after(() => fs.rmSync(folder, { recursive: true, force: true }));

// The files the converter leaves: of streams with the same file name, the
// first one's (it refuses to replace a file it wrote).
function filesOf(converted) {
  const files = new Map();
  for (const { stream, wav } of converted.values()) {
    if (!files.has(stream.fileName)) files.set(stream.fileName, wav);
  }
  return new Map([...files].sort(([a], [b]) => (a < b ? -1 : 1)));
}

test('every WAV file is byte for byte the converter\'s, and refused streams give its message', () => {
  for (const file of containers) {
    const name = path.basename(file);
    const native = support.nativeFiles(file, folder);
    const container = support.openContainer(wasm, fs.readFileSync(file));
    try {
      const converted = support.convert(container);
      const files = filesOf(converted);
      assert.deepEqual([...files.keys()], [...native.files.keys()], name);
      for (const [fileName, wav] of files) {
        assert.ok(wav.equals(native.files.get(fileName)), `${name}: ${fileName} differs`);
      }
      const streams = container.streams();
      assert.ok(streams.length > 0, name);
      for (const stream of streams) {
        assert.ok(native.console.includes(stream.outputName), `${name}: ${stream.outputName}`);
        if (stream.error) assert.ok(native.console.includes(stream.error), `${name}: ${stream.error}`);
      }
    } finally {
      container.close();
    }
  }
});

test('the edge container has what the test relies on', () => {
  const container = support.openContainer(wasm, support.edgeContainer());
  try {
    const streams = container.streams();
    assert.deepEqual(
      streams.map((s) => [s.outputName, s.fileName, s.channelCount, s.sampleRate, s.error]),
      [
        ['0000_FIRST_MONO.wav', '0000_FIRST_MONO.wav', 1, 22050, null],
        ['0001_THREE.wav', '0001_THREE.wav', 3, 44100, 'error : unsupported channel count. (3)'],
        ['0002_SECOND_MONO.wav', '0002_SECOND_MONO.wav', 1, 22050, null],
        ['0003_dir\\SUB/SAME.wav', 'SAME.wav', 2, 48000, null],
        ['0004_EMPTY.wav', '0004_EMPTY.wav', 1, 8000, null],
        ['0005_other/SAME.wav', 'SAME.wav', 1, 11025, null],
        ['0006_NO_RATE.wav', '0006_NO_RATE.wav', 2, 0, null],
        ['0007_SIXTEEN_CHARS_AB.wav', '0007_SIXTEEN_CHARS_AB.wav', 2, 44100, null],
        ['0008_CUT.wav', '0008_CUT.wav', 2, 32000, null],
      ],
    );
  } finally {
    container.close();
  }
});

// The page decodes one stream when it is played or downloaded: a pass that
// keeps only that stream must give the bytes of the full pass.
test('a stream decoded on its own equals the same stream of a full pass', () => {
  for (const file of containers) {
    const container = support.openContainer(wasm, fs.readFileSync(file));
    try {
      const full = support.convert(container);
      for (const [index, { wav }] of full) {
        const alone = support.convert(container, new Set([index]), index);
        assert.deepEqual([...alone.keys()], [index]);
        assert.ok(alone.get(index).wav.equals(wav), `${path.basename(file)}: stream ${index}`);
      }
    } finally {
      container.close();
    }
  }
});

// The CRC-32 that gzip stores after its data.
function zlibCrc32(bytes) {
  const gzip = zlib.gzipSync(bytes);
  return gzip.readUInt32LE(gzip.length - 8);
}

test('CRC-32 pieces combine into the CRC of the whole', () => {
  const bytes = Buffer.alloc(300000);
  for (let i = 0; i < bytes.length; ++i) bytes[i] = (i * 7919) >>> 3;
  for (const split of [0, 1, 44, 4096, 299999, 300000]) {
    const a = bytes.subarray(0, split);
    const b = bytes.subarray(split);
    assert.equal(core.crc32(0, a), zlibCrc32(a));
    assert.equal(core.crc32Combine(core.crc32(0, a), zlibCrc32(b), b.length), zlibCrc32(bytes), `split ${split}`);
  }
});

test('the ZIP file holds each converted file once, the first of two alike', () => {
  const file = path.join(folder, 'edge_ZOR.DAT');
  const native = support.nativeFiles(file, folder);
  const container = support.openContainer(wasm, fs.readFileSync(file));
  try {
    const entries = [...support.convert(container).values()].map(({ stream, wav, crc }) => ({
      nameBytes: stream.fileNameBytes,
      size: wav.length,
      crc,
      data: wav,
    }));
    const zipPath = path.join(folder, 'edge.zip');
    fs.writeFileSync(zipPath, Buffer.concat(core.zipParts(entries)));
    const unzipped = support.unzip(zipPath);
    assert.deepEqual([...unzipped.keys()].sort(), [...native.files.keys()]);
    for (const [name, bytes] of unzipped) assert.ok(bytes.equals(native.files.get(name)), name);
  } finally {
    container.close();
  }
});

test('the page refuses what it cannot convert exactly', () => {
  assert.throws(() => core.wavHeader(2, 44100, 2 ** 32 - 44 + 4), /wav file size limit reached/);
  assert.equal(core.wavHeader(2, 44100, 2 ** 32 - 44).length, 44);
  const big = { nameBytes: Buffer.from('A.wav'), size: 2 ** 32 - 60, crc: 0, data: Buffer.alloc(0) };
  assert.throws(() => core.zipParts([big]), /too large for one ZIP file/);
});
