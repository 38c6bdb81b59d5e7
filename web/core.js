// The converter's logic over the WebAssembly module, shared by the page's
// worker and the Node.js tests: containers read piece by piece from
// JavaScript (a File, a file descriptor), their streams and frame counts
// without decoding, the WAV bytes of the streams asked for, and a stored
// (uncompressed) ZIP file. The names, the WAV header, the messages and
// CRC-32 come from the module: the converter's own code.
//
// A reader's decoder history carries over from stream to stream, so a
// stream's samples are those of a pass that decodes every earlier stream to
// its end first. A pass here keeps only the PCM of the streams asked for.
(function (root) {
  'use strict';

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
      this.set = m._zw_names_new();
      if (this.set === 0) throw new Error('out of memory');
    }

    claim(bytes) {
      return withCString(this.m, bytes, (name) => cBytes(this.m, this.m._zw_names_claim(this.set, name)));
    }

    // The folder of a container named `name`: the name without its last
    // extension, numbered when taken.
    claimFolder(name) {
      return withCString(this.m, utf8.encode(name), (text) => cBytes(this.m, this.m._zw_folder_claim(this.set, text)));
    }

    close() {
      this.m._zw_names_free(this.set);
      this.set = 0;
    }
  }

  // One container, read through readAt(offset, into), which fills the
  // Uint8Array into with the bytes at offset and returns their count (less
  // at the end), or throws. Each walk and pass opens a reader of its own.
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
      this.info = module._zw_info_new();
      this.scratch = 0;
      this.header = 0;
    }

    close() {
      this.m._free(this.scratch);
      this.m._free(this.header);
      this.m._free(this.info);
      this.m.zorSources.delete(this.source);
      this.info = this.scratch = this.header = 0;
    }

    open() {
      const handle = this.m._zw_open_js(this.source, this.length, ...this.pieces);
      if (handle === 0) throw new Error('out of memory');
      return { handle, reader: this.m._zw_reader_of(handle) };
    }

    // The payload bytes behind `frames` sample frames of a stream.
    payloadOf(frames, channelCount) {
      return this.m._zw_payload_of_frames(frames, channelCount);
    }

    // The converter's message for the current stream given its frame count
    // (or a negative error), or null when it converts it.
    message(frames) {
      const text = withCString(this.m, this.nameBytes, (name) =>
        cBytes(this.m, this.m._zw_stream_message(this.info, frames, name)),
      );
      return text.length > 0 ? textOfBytes(text) : null;
    }

    describe(names) {
      const m = this.m;
      const outputName = cBytes(m, m._zw_output_name(this.info));
      const fileName = cBytes(m, m._zw_file_name(this.info));
      const channelCount = m._zw_info_channel_count(this.info);
      const error = this.message(0); // before any count, only a refused channel count shows
      const savedNameBytes = error ? fileName : names.claim(fileName);
      return {
        index: m._zw_info_index(this.info),
        outputName: textOfBytes(outputName),
        fileName: textOfBytes(fileName),
        savedNameBytes,
        savedName: textOfBytes(savedNameBytes),
        channelCount,
        sampleRate: m._zw_info_sample_rate(this.info),
        payloadSize: m._zw_info_payload_size(this.info),
        error,
      };
    }

    // The stream headers, in order, read without decoding anything, each
    // with the name it is saved under (numbered when an earlier stream took
    // it); and the message when the walk ended on a read error.
    streams() {
      const m = this.m;
      const { handle, reader } = this.open();
      const names = new NameSet(m);
      const streams = [];
      try {
        let payloadEnd = 0; // of the payloads from the first stream through this one: for progress
        while (m._zor2wav_next_stream(reader, this.info) === 1) {
          const stream = this.describe(names);
          payloadEnd += stream.payloadSize;
          stream.payloadEnd = payloadEnd;
          streams.push(stream);
        }
        const readError = m._zor2wav_walk_end(reader) === ZOR2WAV_ERROR_READ ? this.message(ZOR2WAV_ERROR_READ) : null;
        return { streams, readError };
      } finally {
        names.close();
        m._zw_close_js(handle);
      }
    }

    // The frame count of every stream, found without decoding, one stream
    // per call of next(): { index, frames, error } (error: the converter's
    // message, when it does not convert the stream), or null at the end.
    frameCounts() {
      const m = this.m;
      let opened = this.open();
      const close = () => {
        if (opened) m._zw_close_js(opened.handle);
        opened = null;
      };
      return {
        next: () => {
          if (!opened || m._zor2wav_next_stream(opened.reader, this.info) !== 1) {
            close();
            return null;
          }
          const frames = m._zw_frame_count(opened.reader);
          return { index: m._zw_info_index(this.info), frames: Math.max(frames, 0), error: this.message(frames) };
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
      const m = this.m;
      if (this.scratch === 0) this.scratch = m._malloc(CHUNK_FRAMES * 4);
      if (this.header === 0) this.header = m._malloc(WAV_HEADER_BYTES);
      if (this.scratch === 0 || this.header === 0) throw new Error('out of memory');
      const { handle, reader } = this.open();
      const names = new NameSet(m);
      try {
        while (m._zor2wav_next_stream(reader, this.info) === 1) {
          const stream = this.describe(names);
          if (stream.index > through) break;
          this.decodeStream(reader, stream, {
            kept: keep.has(stream.index) && !stream.error,
            crc,
            overview: stream.error ? undefined : overviews.get(stream.index),
            onPcm,
            onStreamEnd,
            onProgress,
          });
        }
      } finally {
        names.close();
        m._zw_close_js(handle);
      }
    }

    decodeStream(reader, stream, { kept, crc, overview, onPcm, onStreamEnd, onProgress }) {
      const m = this.m;
      const frameBytes = 2 * stream.channelCount;
      let peaks = 0;
      if (overview) {
        const total = overview.frames ?? Math.max(m._zw_frame_count(reader), 0);
        peaks = m._zw_peaks_new(overview.columns, stream.channelCount, total);
      }
      let frames = 0;
      let dataCrc = 0;
      let error = stream.error;
      let sinceProgress = 0;
      try {
        for (;;) {
          const got = stream.error ? 0 : m._zw_read(reader, this.scratch, CHUNK_FRAMES);
          if (got < 0) error = this.message(got);
          if (got <= 0) break;
          frames += got;
          if (peaks !== 0) m._zw_peaks_add(peaks, this.scratch, got);
          if (kept && error === null) {
            error = this.message(frames); // the WAV size limit
            const bytes = m.HEAPU8.subarray(this.scratch, this.scratch + got * frameBytes);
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
          m._zw_wav_header(this.header, stream.channelCount, stream.sampleRate, dataBytes);
          result.header = m.HEAPU8.slice(this.header, this.header + WAV_HEADER_BYTES);
          result.size = WAV_HEADER_BYTES + dataBytes;
          if (crc) {
            const headerCrc = m._zw_crc32(0, this.header, WAV_HEADER_BYTES);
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

  const api = { Container, NameSet, libraryVersion, textOfBytes, zipParts };
  if (typeof module === 'object' && module.exports) module.exports = api;
  else root.ZorCore = api;
})(typeof self !== 'undefined' ? self : globalThis);
