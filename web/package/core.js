// The converter's logic over the WebAssembly module, shared by the npm
// package (index.js), the page's worker and the Node.js tests: containers
// read piece by piece from JavaScript (a File, a file descriptor, bytes),
// their streams and frame counts without decoding, their samples and the
// WAV bytes of the streams asked for, and a stored (uncompressed) ZIP file.
// The names, the WAV header and the messages come from the module (the
// bindings' glue that the Python package calls too, src/bindings/glue.h),
// and so does CRC-32: the converter's own code.
//
// A reader's decoder history carries over from stream to stream (mono
// streams share one, stereo streams another), so a stream's samples are
// those of a walk that decodes every earlier stream of its kind to its end
// first.
//
// An ES module with one export statement, at its end: the page's builder
// makes a classic script of it (ZorCore).

const WAV_HEADER_BYTES = 44;
// Sample frames decoded per call: 256 KiB of stereo PCM.
const CHUNK_FRAMES = 1 << 16;
// The reading window's first and largest piece: a jump to the next stream
// header reads little, a run of blocks grows to large pieces.
const MIN_PIECE_BYTES = 64 << 10;
const MAX_PIECE_BYTES = 8 << 20;
const ZOR2WAV_ERROR_READ = -2;
const utf8 = new TextEncoder();

const strictUtf8 = new TextDecoder('utf-8', { fatal: true });

function isUtf8(bytes) {
  try {
    strictUtf8.decode(bytes);
    return true;
  } catch {
    return false;
  }
}

// Names are 8-bit characters of no declared encoding: UTF-8 when they are
// valid UTF-8, otherwise one character per byte (Latin-1).
function textOfBytes(bytes) {
  return isUtf8(bytes) ? strictUtf8.decode(bytes) : String.fromCharCode(...bytes);
}

// The bytes of the NUL-terminated string at pointer, copied.
function cBytes(m, pointer) {
  return m.HEAPU8.slice(pointer, m.HEAPU8.indexOf(0, pointer));
}

// The bytes of a text that a glue function writes into a buffer: fn(pointer,
// size) gives the whole text's length, and a text that did not fit is asked
// for again with a buffer that holds it. The module keeps the buffer.
function textOut(m, fn) {
  for (;;) {
    if (!m.zorText) {
      m.zorTextSize = Math.max(m.zorTextSize ?? 0, 256);
      m.zorText = m._malloc(m.zorTextSize);
      if (m.zorText === 0) throw new Error('out of memory');
    }
    const length = fn(m.zorText, m.zorTextSize) >>> 0;
    if (length < m.zorTextSize) return m.HEAPU8.slice(m.zorText, m.zorText + length);
    m._free(m.zorText);
    m.zorText = 0;
    m.zorTextSize = length + 1;
  }
}

// Calls fn with a NUL-terminated copy of bytes in the module's memory.
function withCString(m, bytes, fn) {
  const pointer = m._malloc(bytes.length + 1);
  if (pointer === 0) throw new Error('out of memory');
  try {
    m.HEAPU8.set(bytes, pointer);
    m.HEAPU8[pointer + bytes.length] = 0;
    return fn(pointer);
  } finally {
    m._free(pointer);
  }
}

// The module, made by createZorModule (the Emscripten loader) from the
// WebAssembly binary in base64.
function instantiate(createZorModule, base64) {
  const binary = atob(base64);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; ++i) bytes[i] = binary.charCodeAt(i);
  return createZorModule({ wasmBinary: bytes });
}

// The JavaScript sources the module reads through zw_js_read_at, by number.
function sourcesOf(m) {
  if (!m.zorSources) {
    m.zorSources = new Map();
    m.zorNextSource = 1;
    m.zorReadAt = (source, offset, into) => m.zorSources.get(source)(offset, into);
  }
  return m.zorSources;
}

// The library's version, "major.minor.patch".
function libraryVersion(m) {
  return textOfBytes(cBytes(m, m._zor2wav_version()));
}

// Names claimed in one folder of the ZIP file: numbered when taken, safe
// on every system (the module's rule).
class NameSet {
  constructor(m) {
    this.m = m;
    this.set = m._zor2wav_glue_names_new();
    if (this.set === 0) throw new Error('out of memory');
  }

  claim(bytes) {
    const m = this.m;
    return withCString(m, bytes, (name) => textOut(m, (out, size) => m._zor2wav_glue_names_claim(this.set, name, out, size)));
  }

  // The folder of a container named `name`: the name without its last
  // extension, numbered when taken.
  claimFolder(name) {
    const m = this.m;
    return withCString(m, utf8.encode(name), (text) =>
      textOut(m, (out, size) => m._zor2wav_glue_folder_claim(this.set, text, out, size)),
    );
  }

  close() {
    this.m._zor2wav_glue_names_free(this.set);
    this.set = 0;
  }
}

// One container, read through readAt(offset, into), which fills the
// Uint8Array into with the bytes at offset and returns their count (less
// at the end), or throws. Each walk opens a reader of its own.
class Container {
  constructor(module, { name, length, readAt, minPiece = MIN_PIECE_BYTES, maxPiece = MAX_PIECE_BYTES }) {
    this.m = module;
    this.name = name;
    this.nameBytes = utf8.encode(name);
    this.length = length;
    this.pieces = [minPiece, maxPiece];
    const sources = sourcesOf(module);
    this.source = module.zorNextSource++;
    sources.set(this.source, (offset, into) => {
      try {
        const count = readAt(offset, into);
        return count >= 0 && count <= into.length ? count : -1;
      } catch {
        return -1; // a read error, which the library reports
      }
    });
    this.header = 0;
  }

  close() {
    this.m._free(this.header);
    this.header = 0;
    this.m.zorSources.delete(this.source);
  }

  // A walk over the streams from the first, with a reader of its own.
  walk() {
    return new Walk(this);
  }

  // The payload bytes behind `frames` sample frames of a stream.
  payloadOf(frames, channelCount) {
    return this.m._zw_payload_of_frames(frames, channelCount);
  }

  // The converter's message for the stream in `info` given its frame count
  // (or a negative error), or null when it converts it.
  message(info, frames) {
    const m = this.m;
    const text = withCString(m, this.nameBytes, (name) =>
      textOut(m, (out, size) => m._zor2wav_glue_stream_message(info, frames, name, out, size)),
    );
    return text.length > 0 ? textOfBytes(text) : null;
  }

  // The converter's message for the container when it could not be read.
  readMessage() {
    const m = this.m;
    return textOfBytes(
      withCString(m, this.nameBytes, (name) => textOut(m, (out, size) => m._zor2wav_glue_read_error_message(name, out, size))),
    );
  }

  // The stream in `info`, with the name it is saved under in `names`.
  describe(info, names) {
    const m = this.m;
    const outputName = textOut(m, (out, size) => m._zor2wav_glue_output_name(info, out, size));
    const fileName = textOut(m, (out, size) => m._zor2wav_glue_file_name(info, out, size));
    const nameBytes = cBytes(m, m._zw_info_name(info));
    const channelCount = m._zw_info_channel_count(info);
    const error = this.message(info, 0); // before any count, only a refused channel count shows
    const savedNameBytes = error ? fileName : names.claim(fileName);
    return {
      index: m._zw_info_index(info),
      name: textOfBytes(nameBytes),
      nameBytes,
      outputName: textOfBytes(outputName),
      fileName: textOfBytes(fileName),
      savedNameBytes,
      savedName: textOfBytes(savedNameBytes),
      channelCount,
      sampleRate: m._zw_info_sample_rate(info),
      payloadSize: m._zw_info_payload_size(info),
      error,
    };
  }

  // The 44-byte WAV header of a stream with dataBytes bytes of PCM.
  wavHeader(stream, dataBytes) {
    const m = this.m;
    if (this.header === 0) this.header = m._malloc(WAV_HEADER_BYTES);
    if (this.header === 0) throw new Error('out of memory');
    m._zor2wav_glue_wav_header(this.header, stream.channelCount, stream.sampleRate, dataBytes);
    return m.HEAPU8.slice(this.header, this.header + WAV_HEADER_BYTES);
  }

  // The stream headers, in order, read without decoding anything, each
  // with the name it is saved under (numbered when an earlier stream took
  // it); and the message when the walk ended on a read error.
  streams() {
    const walk = this.walk();
    const streams = [];
    try {
      let payloadEnd = 0; // of the payloads from the first stream through this one: for progress
      for (let stream; (stream = walk.next()) !== null; ) {
        payloadEnd += stream.payloadSize;
        stream.payloadEnd = payloadEnd;
        streams.push(stream);
      }
      return { streams, readError: walk.readError() };
    } finally {
      walk.close();
    }
  }

  // The frame count of every stream, found without decoding, one stream
  // per call of next(): { index, frames, error } (error: the converter's
  // message, when it does not convert the stream), or null at the end.
  frameCounts() {
    let walk = this.walk();
    const close = () => {
      if (walk) walk.close();
      walk = null;
    };
    return {
      next: () => {
        const stream = walk && walk.next();
        if (!stream) {
          close();
          return null;
        }
        const frames = walk.frameCount();
        return { index: stream.index, frames: Math.max(frames, 0), error: walk.message(frames) };
      },
      close,
    };
  }

  // One pass that decodes every stream from the first through the stream
  // numbered `through` (all by default).
  // - For a stream in `keep`, onPcm(stream, bytes) gets its PCM piece by
  //   piece (a view into the module's memory, valid until the next piece),
  //   and onStreamEnd(stream, result) its WAV header, data size, CRC-32
  //   (with crc set) and the converter's message when it refuses it.
  // - For a stream in `overviews` (index to { columns, frames }, frames as
  //   counted or undefined), result.peaks holds its overview: per column,
  //   per channel, the least and the greatest sample.
  // onStreamEnd follows every stream decoded; onProgress(stream,
  // framesDone) comes about every million frames.
  pass({ keep = new Set(), through = Infinity, crc = false, overviews = new Map(), onPcm, onStreamEnd, onProgress } = {}) {
    const walk = this.walk();
    try {
      for (let stream; (stream = walk.next()) !== null && stream.index <= through; ) {
        this.decodeStream(walk, stream, {
          kept: keep.has(stream.index) && !stream.error,
          crc,
          overview: stream.error ? undefined : overviews.get(stream.index),
          onPcm,
          onStreamEnd,
          onProgress,
        });
      }
    } finally {
      walk.close();
    }
  }

  decodeStream(walk, stream, { kept, crc, overview, onPcm, onStreamEnd, onProgress }) {
    const m = this.m;
    const frameBytes = 2 * stream.channelCount;
    let peaks = 0;
    if (overview) {
      const total = overview.frames ?? Math.max(walk.frameCount(), 0);
      peaks = m._zw_peaks_new(overview.columns, stream.channelCount, total);
    }
    let frames = 0;
    let dataCrc = 0;
    let error = stream.error;
    let sinceProgress = 0;
    try {
      for (;;) {
        const got = stream.error ? 0 : walk.read(CHUNK_FRAMES);
        if (got < 0) error = walk.message(got);
        if (got <= 0) break;
        frames += got;
        if (peaks !== 0) m._zw_peaks_add(peaks, walk.scratch, got);
        if (kept && error === null) {
          error = walk.message(frames); // the WAV size limit
          const bytes = walk.bytes(got);
          if (error === null) {
            if (crc) dataCrc = m._zw_crc32(dataCrc, bytes.byteOffset, bytes.length) >>> 0;
            onPcm(stream, bytes);
          }
        }
        sinceProgress += got;
        if (sinceProgress >= 1 << 20 && onProgress) {
          sinceProgress = 0;
          onProgress(stream, frames);
        }
      }
      const result = { frames, error };
      if (kept && error === null) {
        const dataBytes = frames * frameBytes;
        result.header = this.wavHeader(stream, dataBytes);
        result.size = WAV_HEADER_BYTES + dataBytes;
        if (crc) {
          const headerCrc = m._zw_crc32(0, this.header, WAV_HEADER_BYTES); // the header just made
          result.crc = m._zw_crc32_combine(headerCrc, dataCrc, dataBytes) >>> 0;
        }
      }
      if (peaks !== 0) {
        const values = m._zw_peaks_values(peaks) / 2;
        result.peaks = m.HEAP16.slice(values, values + overview.columns * stream.channelCount * 2);
      }
      if (onStreamEnd) onStreamEnd(stream, result);
    } finally {
      if (peaks !== 0) m._zw_peaks_free(peaks);
    }
  }
}

// The decoder history a stream of `channelCount` channels carries on: 1
// (mono), 2 (stereo) or none (a refused stream).
const historyOf = (channelCount) => (channelCount === 1 || channelCount === 2 ? channelCount : 0);

// One pass over a container's streams with a reader of its own: next()
// gives each stream's description in turn (saved names claimed as it
// goes), read() decodes the current stream's next frames into the walk's
// scratch memory. clean[h] stays true while every stream of history h that
// the walk passed was decoded to its end: then the next one's samples are
// the converter's.
class Walk {
  constructor(container) {
    const m = container.m;
    this.container = container;
    this.m = m;
    this.info = m._zw_info_new();
    this.handle = this.info === 0 ? 0 : m._zw_open_js(container.source, container.length, ...container.pieces);
    this.scratch = 0;
    this.names = null;
    if (this.handle === 0) {
      this.close();
      throw new Error('out of memory');
    }
    this.reader = m._zw_reader_of(this.handle);
    this.names = new NameSet(m);
    this.stream = null; // the current stream
    this.position = 0; // frames read of it
    this.finished = true; // it has given all its frames
    this.ended = false;
    this.clean = { 1: true, 2: true };
  }

  close() {
    const m = this.m;
    if (this.handle !== 0) m._zw_close_js(this.handle);
    if (this.names) this.names.close();
    m._free(this.scratch);
    m._free(this.info);
    this.handle = this.scratch = this.info = 0;
    this.names = null;
    this.ended = true;
  }

  // The next stream's description, or null after the last one.
  next() {
    const history = this.stream ? historyOf(this.stream.channelCount) : 0;
    if (history !== 0 && !this.finished) this.clean[history] = false;
    this.stream = null;
    if (this.ended || this.m._zor2wav_next_stream(this.reader, this.info) !== 1) {
      this.ended = true;
      return null;
    }
    this.stream = this.container.describe(this.info, this.names);
    this.position = 0;
    this.finished = historyOf(this.stream.channelCount) === 0;
    return this.stream;
  }

  // Decodes up to maxFrames (at most CHUNK_FRAMES) frames of the current
  // stream into the scratch memory: their count, 0 at its end, or a
  // negative error.
  read(maxFrames) {
    const m = this.m;
    if (this.scratch === 0) this.scratch = m._malloc(CHUNK_FRAMES * 4);
    if (this.scratch === 0) throw new Error('out of memory');
    const got = m._zw_read(this.reader, this.scratch, Math.min(maxFrames, CHUNK_FRAMES));
    if (got > 0) this.position += got;
    else if (got < 0 || maxFrames > 0) this.finished = true;
    if (got < 0) this.clean[historyOf(this.stream.channelCount)] = false;
    return got;
  }

  // The PCM bytes of the last `frames` frames read: a view into the
  // module's memory, valid until the next read.
  bytes(frames) {
    return this.m.HEAPU8.subarray(this.scratch, this.scratch + frames * 2 * this.stream.channelCount);
  }

  // Decodes the rest of the current stream, dropping its samples; a
  // negative error when the container could not be read.
  discard() {
    for (;;) {
      const got = this.read(CHUNK_FRAMES);
      if (got <= 0) return got;
    }
  }

  // The current stream's frame count, found without decoding (or a
  // negative error).
  frameCount() {
    return this.m._zw_frame_count(this.reader);
  }

  // The converter's message for the current stream given its frame count
  // or a negative error, or null when it converts it.
  message(frames) {
    return this.container.message(this.info, frames);
  }

  // The message when the walk ended on a read error, or null.
  readError() {
    return this.m._zor2wav_walk_end(this.reader) === ZOR2WAV_ERROR_READ ? this.container.readMessage() : null;
  }
}

const U16_MAX = 0xffff;
const U32_MAX = 0xffffffff;

function putU16(view, offset, value) {
  view.setUint16(offset, value, true);
}

function putU32(view, offset, value) {
  view.setUint32(offset, value >>> 0, true);
}

function putU64(view, offset, value) {
  view.setBigUint64(offset, BigInt(value), true);
}

// A stored ZIP file of entries { pathBytes, size, crc, data } (data a Blob
// or bytes), returned as the list of its parts in order. Sizes, offsets
// and the entry count that do not fit their fields (at or above `limit`,
// which tests lower) go into ZIP64 records.
function zipParts(entries, limit = U32_MAX) {
  const large = (value) => value >= limit || value >= U32_MAX;
  const parts = [];
  const central = [];
  let offset = 0;
  for (const entry of entries) {
    const path = entry.pathBytes;
    const flags = path.every((b) => b < 0x80) || !isUtf8(path) ? 0 : 0x0800; // UTF-8 names
    const sizeInZip64 = large(entry.size);
    const localExtra = sizeInZip64 ? 20 : 0;
    const local = new Uint8Array(30 + path.length + localExtra);
    const lv = new DataView(local.buffer);
    putU32(lv, 0, 0x04034b50);
    putU16(lv, 4, sizeInZip64 ? 45 : 10); // version needed: 4.5 for ZIP64, else 1.0
    putU16(lv, 6, flags);
    putU16(lv, 8, 0); // stored
    putU16(lv, 10, 0); // time 00:00
    putU16(lv, 12, 0x21); // date 1980-01-01
    putU32(lv, 14, entry.crc);
    putU32(lv, 18, sizeInZip64 ? U32_MAX : entry.size);
    putU32(lv, 22, sizeInZip64 ? U32_MAX : entry.size);
    putU16(lv, 26, path.length);
    putU16(lv, 28, localExtra);
    local.set(path, 30);
    if (sizeInZip64) {
      const extra = 30 + path.length;
      putU16(lv, extra, 1);
      putU16(lv, extra + 2, 16);
      putU64(lv, extra + 4, entry.size);
      putU64(lv, extra + 12, entry.size);
    }
    parts.push(local, entry.data);

    // The central record's ZIP64 field holds, in this order, those of the
    // sizes and the offset that do not fit.
    const wide = [];
    if (sizeInZip64) wide.push(entry.size, entry.size);
    if (large(offset)) wide.push(offset);
    const centralExtra = wide.length > 0 ? 4 + 8 * wide.length : 0;
    const record = new Uint8Array(46 + path.length + centralExtra);
    const cv = new DataView(record.buffer);
    putU32(cv, 0, 0x02014b50);
    putU16(cv, 4, 45); // made by: version 4.5
    record.set(local.subarray(4, 28), 6);
    putU16(cv, 6, wide.length > 0 ? 45 : 10);
    putU16(cv, 30, centralExtra);
    putU32(cv, 42, large(offset) ? U32_MAX : offset);
    record.set(path, 46);
    if (wide.length > 0) {
      const extra = 46 + path.length;
      putU16(cv, extra, 1);
      putU16(cv, extra + 2, 8 * wide.length);
      wide.forEach((value, i) => putU64(cv, extra + 4 + 8 * i, value));
    }
    central.push(record);
    offset += local.length + entry.size;
  }
  const centralSize = central.reduce((sum, record) => sum + record.length, 0);
  const tail = [];
  const manyEntries = entries.length >= Math.min(U16_MAX, limit);
  if (manyEntries || large(centralSize) || large(offset)) {
    const record = new Uint8Array(56 + 20); // the ZIP64 end record and its locator
    const rv = new DataView(record.buffer);
    putU32(rv, 0, 0x06064b50);
    putU64(rv, 4, 56 - 12);
    putU16(rv, 12, 45);
    putU16(rv, 14, 45);
    putU64(rv, 24, entries.length);
    putU64(rv, 32, entries.length);
    putU64(rv, 40, centralSize);
    putU64(rv, 48, offset);
    putU32(rv, 56, 0x07064b50);
    putU64(rv, 64, offset + centralSize);
    putU32(rv, 72, 1);
    tail.push(record);
  }
  const end = new Uint8Array(22);
  const ev = new DataView(end.buffer);
  putU32(ev, 0, 0x06054b50);
  putU16(ev, 8, manyEntries ? U16_MAX : entries.length);
  putU16(ev, 10, manyEntries ? U16_MAX : entries.length);
  putU32(ev, 12, large(centralSize) ? U32_MAX : centralSize);
  putU32(ev, 16, large(offset) ? U32_MAX : offset);
  tail.push(end);
  return parts.concat(central, tail);
}

export { CHUNK_FRAMES, Container, NameSet, Walk, historyOf, instantiate, libraryVersion, textOfBytes, zipParts };
