// The page's worker: holds the container in WebAssembly memory and decodes
// streams on request, so that the page stays responsive. The page builder
// puts the WebAssembly build (createZorModule, ZOR_WASM_BASE64) and
// core.js (ZorCore) before this file.
//
// Messages in: {type: 'open', file} and {type: 'decode', job, indexes, crc}.
// Messages out: 'ready' (with the library's version), 'streams', 'measured'
// (a stream's frame count), 'status', 'wav' (a stream's WAV file as a Blob),
// 'progress', 'done' and 'error'.
'use strict';

const READ_PIECE_BYTES = 16 << 20;
const BLOB_PIECE_BYTES = 8 << 20;

function bytesOfBase64(text) {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; ++i) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

const ready = createZorModule({ wasmBinary: bytesOfBase64(ZOR_WASM_BASE64) });
ready.then((module) => self.postMessage({ type: 'ready', version: ZorCore.libraryVersion(module) }));
let container = null;
let work = Promise.resolve();

self.onmessage = (event) => {
  const message = event.data;
  work = work
    .then(() => ready)
    .then((module) => handle(module, message))
    .catch((error) => {
      self.postMessage({ type: 'error', job: message.job, message: String(error.message || error) });
    });
};

function handle(module, message) {
  if (message.type === 'open') open(module, message.file);
  else if (message.type === 'decode') decode(message);
}

function open(module, file) {
  if (container) container.close();
  container = null;
  if (file.size > ZorCore.MAX_CONTAINER_BYTES) {
    throw new Error(
      `This container is ${file.size} bytes; the page takes containers of up to 1 GiB. ` +
        'Convert it with the command-line converter.',
    );
  }
  container = new ZorCore.Container(module, file.size);
  const reader = new FileReaderSync();
  for (let offset = 0; offset < file.size; offset += READ_PIECE_BYTES) {
    const piece = file.slice(offset, Math.min(file.size, offset + READ_PIECE_BYTES));
    container.write(offset, new Uint8Array(reader.readAsArrayBuffer(piece)));
  }
  const streams = container.streams();
  self.postMessage({ type: 'streams', streams });

  // The durations: a pass that decodes every stream and keeps nothing.
  const total = streams.reduce((sum, s) => sum + (s.error ? 0 : s.payloadSize), 0);
  let before = 0;
  container.pass({
    onProgress: (stream, frames) => {
      const done = before + (frames * 16 * stream.channelCount) / 28;
      self.postMessage({ type: 'status', text: `Measuring durations: ${percent(done / total)}` });
    },
    onStreamEnd: (stream, frames) => {
      if (stream.error) return;
      before += stream.payloadSize;
      self.postMessage({ type: 'measured', index: stream.index, frames });
    },
  });
  self.postMessage({ type: 'status', text: '' });
}

function percent(fraction) {
  return `${Math.min(100, Math.floor(fraction * 100))} %`;
}

// Decodes the streams in message.indexes (and, for their samples, every
// stream before them) and sends each one's WAV file as a Blob, with its
// CRC-32 when message.crc is set.
function decode({ job, indexes, crc }) {
  const keep = new Set(indexes);
  const through = Math.max(...indexes);
  const framesBefore = [];
  let sum = 0;
  container.frames.forEach((frames, index) => {
    framesBefore[index] = sum;
    sum += frames;
  });
  const framesThrough = framesBefore[through] + (container.frames[through] || 0);
  const piece = new Uint8Array(BLOB_PIECE_BYTES);
  let fill = 0;
  let parts = [];
  let dataBytes = 0;
  let dataCrc = 0;
  const flush = () => {
    if (fill > 0) parts.push(new Blob([piece.subarray(0, fill)]));
    fill = 0;
  };
  container.pass({
    keep,
    through,
    onPcm: (stream, bytes) => {
      if (crc) dataCrc = container.crc32(dataCrc, bytes);
      dataBytes += bytes.length;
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
      const fraction = framesThrough > 0 ? ((framesBefore[stream.index] || 0) + frames) / framesThrough : 0;
      self.postMessage({ type: 'progress', job, index: through, fraction });
    },
    onStreamEnd: (stream) => {
      if (!keep.has(stream.index)) return;
      if (stream.error) {
        self.postMessage({ type: 'wav', job, index: stream.index, error: stream.error });
        return;
      }
      flush();
      const header = ZorCore.wavHeader(stream.channelCount, stream.sampleRate, dataBytes);
      const wav = {
        type: 'wav',
        job,
        index: stream.index,
        blob: new Blob([header, ...parts], { type: 'audio/wav' }),
        size: header.length + dataBytes,
      };
      if (crc) wav.crc = ZorCore.crc32Combine(ZorCore.crc32(0, header), dataCrc, dataBytes);
      self.postMessage(wav);
      parts = [];
      dataBytes = 0;
      dataCrc = 0;
    },
  });
  self.postMessage({ type: 'done', job });
}
