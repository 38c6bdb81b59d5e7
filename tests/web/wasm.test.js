// The WebAssembly build under Node.js, through the npm package's core.js as
// the page's worker uses it (the container read piece by piece through the
// module's io path), against the native converter's files.
'use strict';
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const zlib = require('node:zlib');
const { after, before, test } = require('node:test');
const support = require('./support');

let core; // the npm package's core.js
let folder;
let wasm;
let containers;

before(async () => {
  folder = support.tempFolder('zor2wav-wasm-');
  containers = support.testContainers(folder);
  wasm = await support.loadModule();
  core = support.core;
});

after(() => fs.rmSync(folder, { recursive: true, force: true }));

// The CRC-32 that gzip stores after its data.
function zlibCrc32(bytes) {
  const gzip = zlib.gzipSync(bytes);
  return gzip.readUInt32LE(gzip.length - 8);
}

// Each file the page gives, by the name it saves it under.
function savedFiles(converted) {
  return new Map([...converted.values()].map(({ stream, wav }) => [stream.savedName, wav]));
}

const sorted = (names) => [...names].sort();

// Reading pieces: single bytes at odd places, pieces just under and over a
// block, odd pieces that grow, and the page's own.
const PIECES = [
  { minPiece: 7, maxPiece: 7 },
  { minPiece: 2047, maxPiece: 2049 },
  { minPiece: 3001, maxPiece: 1000003 },
  {},
];

test("every WAV file is byte for byte the converter's, whatever pieces the container is read in", () => {
  for (const file of containers) {
    const name = path.basename(file);
    const { files: expected, console: nativeConsole } = support.pageFiles(file, folder);
    for (const pieces of PIECES) {
      const container = support.openContainer(wasm, file, pieces);
      try {
        const label = `${name}, pieces ${JSON.stringify(pieces)}`;
        const converted = support.convert(container);
        const files = savedFiles(converted);
        assert.deepEqual(sorted(files.keys()), sorted(expected.keys()), label);
        for (const [fileName, wav] of files) {
          assert.ok(wav.equals(expected.get(fileName)), `${label}: ${fileName} differs`);
        }
        for (const { wav, crc } of converted.values()) assert.equal(crc, zlibCrc32(wav), label);
        const { streams, readError } = container.streams();
        assert.equal(readError, null);
        for (const stream of streams) {
          assert.ok(nativeConsole.includes(stream.outputName), `${label}: ${stream.outputName}`);
          if (stream.error) assert.ok(nativeConsole.includes(stream.error), `${label}: ${stream.error}`);
        }
      } finally {
        container.close();
      }
    }
  }
});

test('the edge container has what the tests rely on', () => {
  const container = support.openContainer(wasm, support.edgeContainer());
  try {
    assert.deepEqual(
      container.streams().streams.map((s) => [s.outputName, s.savedName, s.channelCount, s.sampleRate, s.error]),
      [
        ['0000_FIRST_MONO.wav', '0000_FIRST_MONO.wav', 1, 22050, null],
        ['0001_THREE.wav', '0001_THREE.wav', 3, 44100, 'error : unsupported channel count. (3)'],
        ['0002_SECOND_MONO.wav', '0002_SECOND_MONO.wav', 1, 22050, null],
        ['0003_dir\\SUB/SAME.wav', 'SAME.wav', 2, 48000, null],
        ['0004_EMPTY.wav', '0004_EMPTY.wav', 1, 8000, null],
        ['0005_other/SAME.wav', 'SAME_1.wav', 1, 11025, null],
        ['0006_NO_RATE.wav', '0006_NO_RATE.wav', 2, 0, null],
        ['0007_SIXTEEN_CHARS_AB.wav', '0007_SIXTEEN_CHARS_AB.wav', 2, 44100, null],
        ['0008_CUT.wav', '0008_CUT.wav', 2, 32000, null],
      ],
    );
  } finally {
    container.close();
  }
});

// The rows' durations come from frame counts without decoding; they must
// be what decoding gives.
test('frame counts equal the frames decoded', () => {
  for (const file of containers) {
    const container = support.openContainer(wasm, file);
    try {
      const decoded = new Map();
      container.pass({ onStreamEnd: (stream, end) => decoded.set(stream.index, end.frames) });
      const counts = container.frameCounts();
      for (let count; (count = counts.next()) !== null; ) {
        assert.equal(count.frames, decoded.get(count.index), `${path.basename(file)}: stream ${count.index}`);
        decoded.delete(count.index);
      }
      assert.equal(decoded.size, 0);
    } finally {
      container.close();
    }
  }
});

// A stereo stream of zeros (no end marker) of `blocks` blocks per channel,
// as a source that holds no bytes.
function zeroStreamSource(blocks) {
  const header = support.stream({ name: 'LONG', channels: 2, rate: 44100, blocks: 0, seed: 0 });
  header.writeUInt32LE(blocks * 2048, 8);
  const length = 2048 + blocks * 4096;
  const readAt = (offset, into) => {
    const count = Math.min(into.length, length - offset);
    into.fill(0);
    if (offset < 2048) into.set(header.subarray(offset, offset + count));
    return count;
  };
  return new core.Container(wasm, { name: 'long_ZOR.DAT', length, readAt });
}

test('a stream whose WAV file would pass 4 GiB gets the converter\'s message from its frame count', () => {
  // 44 + frames * 4 bytes, 3584 frames a block: 299593 blocks fit, 299594 do not.
  for (const [blocks, error] of [
    [299593, null],
    [299594, 'error : wav file size limit reached. (4294967296 bytes)'],
  ]) {
    const container = zeroStreamSource(blocks);
    try {
      const counts = container.frameCounts();
      assert.deepEqual(counts.next(), { index: 0, frames: blocks * 3584, error });
      counts.close();
    } finally {
      container.close();
    }
  }
});

// The page decodes the streams it needs, and draws each stream's overview
// from the same pass: a pass that keeps one stream must give the bytes of
// the full pass, and the overview the least and greatest samples of each
// stretch of the WAV file.
test('a stream decoded on its own equals the full pass, and its overview its samples', () => {
  const columns = 37;
  for (const file of containers) {
    const container = support.openContainer(wasm, file);
    try {
      const full = support.convert(container);
      for (const [index, { stream, wav, frames }] of full) {
        const counted = index % 2 === 0 ? frames : undefined; // uncounted: the pass counts
        const overviews = new Map([[index, { columns, frames: counted }]]);
        const alone = support.convert(container, { keep: new Set([index]), through: index, overviews });
        assert.deepEqual([...alone.keys()], [index]);
        assert.ok(alone.get(index).wav.equals(wav), `${path.basename(file)}: stream ${index}`);

        const channels = stream.channelCount;
        const expected = new Int16Array(columns * channels * 2);
        for (let i = 0; i < expected.length; i += 2) [expected[i], expected[i + 1]] = [32767, -32768];
        for (let f = 0; f < frames; ++f) {
          const column = Math.floor((f * columns) / frames);
          for (let c = 0; c < channels; ++c) {
            const v = wav.readInt16LE(44 + 2 * (f * channels + c));
            const at = (column * channels + c) * 2;
            expected[at] = Math.min(expected[at], v);
            expected[at + 1] = Math.max(expected[at + 1], v);
          }
        }
        assert.deepEqual(alone.get(index).peaks, expected, `${path.basename(file)}: overview of ${index}`);
      }
    } finally {
      container.close();
    }
  }
});

// The ZIP file of two containers: a folder for each (its name without the
// last extension, numbered when two have one), every entry the page's file.
function zipOf(files, limit) {
  const folders = new core.NameSet(wasm);
  const entries = [];
  try {
    for (const file of files) {
      const folderBytes = folders.claimFolder(path.basename(file));
      const container = support.openContainer(wasm, file);
      try {
        for (const { stream, wav, crc } of support.convert(container).values()) {
          const pathBytes = Buffer.concat([folderBytes, Buffer.from('/'), stream.savedNameBytes]);
          entries.push({ pathBytes, size: wav.length, crc, data: wav });
        }
      } finally {
        container.close();
      }
    }
  } finally {
    folders.close();
  }
  return Buffer.concat(core.zipParts(entries, limit));
}

test('the ZIP file holds a folder per container, with ZIP64 records where values pass their fields', () => {
  const edge = path.join(folder, 'edge_ZOR.DAT');
  const again = path.join(fs.mkdtempSync(path.join(folder, 'again-')), 'edge_ZOR.DAT');
  fs.copyFileSync(edge, again);
  const { files } = support.pageFiles(edge, folder);
  const expected = new Map();
  for (const prefix of ['edge_ZOR', 'edge_ZOR_1']) {
    for (const [name, bytes] of files) expected.set(`${prefix}/${name}`, bytes);
  }
  for (const limit of [undefined, 0, 200000]) {
    const zip = zipOf([edge, again], limit);
    const zip64 = zip.includes(Buffer.from([0x50, 0x4b, 0x06, 0x06]));
    assert.equal(zip64, limit !== undefined, `ZIP64 records with limit ${limit}`);
    const zipPath = path.join(folder, `two-${limit}.zip`);
    fs.writeFileSync(zipPath, zip);
    const unzipped = support.unzip(zipPath);
    assert.deepEqual(sorted(unzipped.keys()), sorted(expected.keys()));
    for (const [name, bytes] of unzipped) assert.ok(bytes.equals(expected.get(name)), `${name}, limit ${limit}`);
  }
});

test('ZIP names: safe on every system, numbered in their folder regardless of case', () => {
  const names = new core.NameSet(wasm);
  try {
    const claimed = ['a.wav', 'A.WAV', 'a?.wav', 'a_.wav', 'CON.wav', 'x\x01y.wav'].map((name) =>
      core.textOfBytes(names.claim(Buffer.from(name, 'latin1'))),
    );
    assert.deepEqual(claimed, ['a.wav', 'A_1.WAV', 'a_.wav', 'a__1.wav', '_CON.wav', 'x_y.wav']);
    // Folders: the container's name without its last extension, by the
    // same rule, never "." or "..", hidden or with separators.
    const folders = ['music_ZOR.DAT', 'MUSIC_ZOR.dat', '.DAT', 'plain', 'a.b.DAT', '...DAT', '..', 'x/..\\evil_ZOR.DAT', 'nul.DAT'];
    assert.deepEqual(
      folders.map((name) => core.textOfBytes(names.claimFolder(name))),
      ['music_ZOR', 'MUSIC_ZOR_1', '_.DAT', 'plain', 'a.b', '__', '_', 'evil_ZOR', '_nul'],
    );
  } finally {
    names.close();
  }
});

// A read error ends the walk with the converter's message for an unreadable
// container, whatever stream the walk was at (none, or a refused one).
test("a walk that ends on a read error gives the converter's words for it", () => {
  const bytes = support.edgeContainer();
  for (const failAt of [0, 2048 * 6 + 2048 + 100]) {
    const container = new core.Container(wasm, {
      name: 'failing_ZOR.DAT',
      length: bytes.length,
      readAt: (offset, into) => {
        if (offset + into.length > failAt) throw new Error('I/O error');
        into.set(bytes.subarray(offset, offset + into.length));
        return into.length;
      },
      minPiece: 2048,
      maxPiece: 2048,
    });
    try {
      assert.equal(container.streams().readError, "error : can't read file. (failing_ZOR.DAT)", `failing at ${failAt}`);
    } finally {
      container.close();
    }
  }
});
