// The page's worker: reads the chosen containers piece by piece from their
// Files (never whole), lists their streams, counts their frames and decodes
// streams on request, so that the page stays responsive. The page builder
// puts the npm package's WebAssembly module (createZorModule,
// ZOR_WASM_BASE64) and core (ZorCore) before this file.
//
// Messages in: {type: 'open', files} and {type: 'decode', job, container,
// indexes, crc, columns, background}.
// Messages out: 'ready' (with the library's version), 'container' (its
// streams), 'frames' (a stream's frame count, or the converter's message),
// 'counted' (all of a container's), 'overview', 'wav' (a stream's WAV file
// as a Blob), 'progress', 'done' and 'error'.
'use strict';

const BLOB_PIECE_BYTES = 8 << 20;
// Decoded PCM gathered for a Blob; a Blob copies it, and decode jobs run one
// at a time, so one buffer serves them all.
let blobPiece = null;

const ready = ZorCore.instantiate(createZorModule, ZOR_WASM_BASE64);
ready.then((module) => self.postMessage({ type: 'ready', version: ZorCore.libraryVersion(module) }));

// Per container: its reader of frame counts while they are counted, the
// counts, and the streams whose overview the page has.
const containers = [];

// Work waits here: the walks that list the streams first, then requests,
// then frame counts, then the overviews of the rows in view. One piece of
// work runs at a time, and messages that arrive meanwhile are queued between
// pieces.
const queues = { walk: [], request: [], count: [], background: [] };
let pumping = false;

function enqueue(kind, work) {
  queues[kind].push(work);
  if (!pumping) {
    pumping = true;
    setTimeout(pump, 0);
  }
}

function pump() {
  const work =
    queues.walk.shift() || queues.request.shift() || queues.count.shift() || queues.background.shift();
  if (!work) {
    pumping = false;
    return;
  }
  try {
    work();
  } catch (error) {
    self.postMessage({ type: 'error', job: work.job, message: String(error.message || error) });
  }
  setTimeout(pump, 0);
}

self.onmessage = (event) => {
  const message = event.data;
  ready.then((module) => {
    if (message.type === 'open') open(module, message.files);
    else if (message.type === 'decode') {
      const work = () => decode(message);
      work.job = message.job;
      enqueue(message.background ? 'background' : 'request', work);
    }
  });
};

function readerOf(file) {
  const reader = new FileReaderSync();
  return (offset, into) => {
    const piece = reader.readAsArrayBuffer(file.slice(offset, offset + into.length));
    into.set(new Uint8Array(piece));
    return piece.byteLength;
  };
}

function open(module, files) {
  const folders = new ZorCore.NameSet(module);
  files.forEach((file, index) => {
    const container = new ZorCore.Container(module, { name: file.name, length: file.size, readAt: readerOf(file) });
    const entry = { container, frames: [], overviews: new Set(), folderBytes: folders.claimFolder(file.name) };
    containers[index] = entry;
    enqueue('walk', () => {
      const { streams, readError } = container.streams();
      entry.streams = streams;
      self.postMessage({ type: 'container', container: index, streams, readError, folderBytes: entry.folderBytes });
      const counts = container.frameCounts();
      const countOne = () => {
        const count = counts.next();
        if (count === null) {
          self.postMessage({ type: 'counted', container: index });
          return;
        }
        entry.frames[count.index] = count.frames;
        self.postMessage({ type: 'frames', container: index, ...count });
        queues.count.unshift(countOne); // before the next container's
      };
      enqueue('count', countOne);
    });
  });
  folders.close();
}

// Decodes the streams in `indexes` of one container (and, for their
// samples, every stream before them) and sends each one's WAV file as a
// Blob, with its CRC-32 when crc is set. Every stream passed whose overview
// the page lacks gets one on the way, of `columns` columns.
function decode({ job, container: index, indexes, crc, columns }) {
  const entry = containers[index];
  const { container, streams } = entry;
  const keep = new Set(indexes);
  const through = Math.max(...indexes);
  const overviews = new Map();
  for (const stream of streams) {
    if (stream.index <= through && !stream.error && !entry.overviews.has(stream.index)) {
      overviews.set(stream.index, { columns, frames: entry.frames[stream.index] });
    }
  }
  const payloadThrough = streams[through].payloadEnd;
  blobPiece ??= new Uint8Array(BLOB_PIECE_BYTES);
  const piece = blobPiece;
  let fill = 0;
  let parts = [];
  const flush = () => {
    if (fill > 0) parts.push(new Blob([piece.subarray(0, fill)]));
    fill = 0;
  };
  container.pass({
    keep,
    through,
    crc,
    overviews,
    onPcm: (stream, bytes) => {
      let taken = 0;
      while (taken < bytes.length) {
        const n = Math.min(bytes.length - taken, piece.length - fill);
        piece.set(bytes.subarray(taken, taken + n), fill);
        fill += n;
        taken += n;
        if (fill === piece.length) flush();
      }
    },
    onProgress: (stream, frames) => {
      const before = streams[stream.index].payloadEnd - stream.payloadSize;
      const done = before + Math.min(stream.payloadSize, container.payloadOf(frames, stream.channelCount));
      self.postMessage({ type: 'progress', job, container: index, index: through, fraction: done / payloadThrough });
    },
    onStreamEnd: (stream, result) => {
      if (result.peaks) {
        entry.overviews.add(stream.index);
        self.postMessage({ type: 'overview', container: index, index: stream.index, channels: stream.channelCount, peaks: result.peaks });
      }
      if (!keep.has(stream.index)) return;
      flush();
      const wav = { type: 'wav', job, container: index, index: stream.index };
      if (result.error) {
        wav.error = result.error;
      } else {
        wav.blob = new Blob([result.header, ...parts], { type: 'audio/wav' });
        wav.size = result.size;
        wav.crc = result.crc;
      }
      self.postMessage(wav);
      parts = [];
    },
  });
  self.postMessage({ type: 'done', job });
}
