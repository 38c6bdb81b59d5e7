// The converter's logic over the WebAssembly library, shared by the page's
// worker and the Node.js tests: the container walk, the WAV bytes of each
// stream, their file names, and a stored (uncompressed) ZIP file.
//
// A reader's decoder history carries over from stream to stream, so a
// stream's samples are those of a pass that decodes every earlier stream to
// its end first. A pass here keeps only the PCM of the streams asked for.
(function (root) {
  'use strict';

  const WAV_HEADER_BYTES = 44;
  const MAX_WAV_FILE_BYTES = 2 ** 32;
  // Sample frames decoded per call: 256 KiB of stereo PCM.
  const CHUNK_FRAMES = 1 << 16;
  const CHANNEL_COUNT_ERROR = -1;
  // The whole container is held in WebAssembly memory (at most 2 GiB). One
  // of at most 1 GiB gives at most 3.5 GiB of PCM per stream, so no stream
  // reaches the WAV size limit of 4 GiB.
  const MAX_CONTAINER_BYTES = 2 ** 30;

  // The name as the converter forms it: "%04d_%s.wav", as bytes.
  function outputNameBytes(index, nameBytes) {
    const digits = String(index).padStart(4, '0');
    const bytes = new Uint8Array(digits.length + 1 + nameBytes.length + 4);
    for (let i = 0; i < digits.length; ++i) bytes[i] = digits.charCodeAt(i);
    bytes[digits.length] = 0x5f; // '_'
    bytes.set(nameBytes, digits.length + 1);
    bytes.set([0x2e, 0x77, 0x61, 0x76], digits.length + 1 + nameBytes.length); // ".wav"
    return bytes;
  }

  // The part of the output name after its last '/' or '\': the file's name.
  function fileNameBytes(outputName) {
    let start = 0;
    outputName.forEach((b, i) => {
      if (b === 0x2f || b === 0x5c) start = i + 1;
    });
    return outputName.slice(start);
  }

  // Names are 8-bit characters of no declared encoding: UTF-8 when they are
  // valid UTF-8, otherwise one character per byte (Latin-1).
  function textOfBytes(bytes) {
    try {
      return new TextDecoder('utf-8', { fatal: true }).decode(bytes);
    } catch {
      return String.fromCharCode(...bytes);
    }
  }

  function isAscii(bytes) {
    return bytes.every((b) => b < 0x80);
  }

  function putU16(view, offset, value) {
    view.setUint16(offset, value & 0xffff, true);
  }

  function putU32(view, offset, value) {
    view.setUint32(offset, value >>> 0, true);
  }

  function putAscii(bytes, offset, text) {
    for (let i = 0; i < text.length; ++i) bytes[offset + i] = text.charCodeAt(i);
  }

  // The 44-byte header the converter writes for a stream of 1 or 2 channels.
  function wavHeader(channelCount, sampleRate, dataBytes) {
    if (WAV_HEADER_BYTES + dataBytes > MAX_WAV_FILE_BYTES) {
      throw new Error('error : wav file size limit reached. (4294967296 bytes)');
    }
    const bytes = new Uint8Array(WAV_HEADER_BYTES);
    const view = new DataView(bytes.buffer);
    const blockAlign = 2 * channelCount;
    putAscii(bytes, 0, 'RIFF');
    putU32(view, 4, dataBytes + 36);
    putAscii(bytes, 8, 'WAVEfmt ');
    putU32(view, 16, 16);
    putU16(view, 20, 1);
    putU16(view, 22, channelCount);
    putU32(view, 24, sampleRate);
    putU32(view, 28, blockAlign * sampleRate); // exact below 2^53, then taken mod 2^32
    putU16(view, 32, blockAlign);
    putU16(view, 34, 16);
    putAscii(bytes, 36, 'data');
    putU32(view, 40, dataBytes);
    return bytes;
  }

  let crcTable = null;

  // CRC-32 as ZIP files use it, continuing crc over bytes; for the few bytes
  // outside WebAssembly memory (the decoded PCM goes through the library's).
  function crc32(crc, bytes) {
    if (crcTable === null) {
      crcTable = new Uint32Array(256);
      for (let n = 0; n < 256; ++n) {
        let c = n;
        for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
        crcTable[n] = c;
      }
    }
    let c = ~crc;
    for (const b of bytes) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
    return ~c >>> 0;
  }

  // crc32(A followed by B) from crc32(A), crc32(B) and the length of B: the
  // CRC of A is carried through len2 zero bytes by multiplying it with
  // x^(8 len2) modulo the CRC polynomial (bit-reflected, as the CRC is).
  function gf2Multiply(a, b) {
    let product = 0;
    let m = 0x80000000; // x^0 in reflected order
    while (m !== 0) {
      if ((a & m) !== 0) product ^= b;
      m >>>= 1;
      b = b & 1 ? (b >>> 1) ^ 0xedb88320 : b >>> 1;
    }
    return product >>> 0;
  }

  function crc32Combine(crc1, crc2, len2) {
    let power = 0x00800000; // x^8: one zero byte
    let factor = 0x80000000; // x^0
    let n = len2;
    while (n > 0) {
      if (n % 2 === 1) factor = gf2Multiply(factor, power);
      power = gf2Multiply(power, power);
      n = Math.floor(n / 2);
    }
    return (gf2Multiply(crc1 >>> 0, factor) ^ crc2) >>> 0;
  }

  // The library compiled to WebAssembly, with the container in its memory.
  class Container {
    constructor(module, size) {
      this.m = module;
      this.size = size;
      this.data = module._malloc(Math.max(size, 1));
      if (this.data === 0) throw new Error('not enough memory for a container of ' + size + ' bytes');
      this.info = module._zw_info_new();
      // A frame count per stream, known once a pass has decoded it whole.
      this.frames = [];
      this.scratch = 0;
    }

    // Copies bytes into the container at offset: the caller fills it in pieces.
    write(offset, bytes) {
      this.m.HEAPU8.set(bytes, this.data + offset);
    }

    close() {
      this.m._free(this.scratch);
      this.m._free(this.info);
      this.m._free(this.data);
      this.data = this.info = this.scratch = 0;
    }

    readInfo() {
      const m = this.m;
      const nameBytes = m.HEAPU8.slice(m._zw_info_name(this.info), m._zw_info_name(this.info) + 16);
      const end = nameBytes.indexOf(0);
      const name = end < 0 ? nameBytes : nameBytes.slice(0, end);
      const index = m._zw_info_index(this.info);
      const output = outputNameBytes(index, name);
      const channelCount = m._zw_info_channel_count(this.info);
      return {
        index,
        nameBytes: name,
        outputName: textOfBytes(output),
        fileNameBytes: fileNameBytes(output),
        fileName: textOfBytes(fileNameBytes(output)),
        channelCount,
        sampleRate: m._zw_info_sample_rate(this.info),
        payloadSize: m._zw_info_payload_size(this.info),
        error:
          channelCount === 1 || channelCount === 2
            ? null
            : `error : unsupported channel count. (${channelCount})`,
      };
    }

    // The stream headers, in order, without decoding anything.
    streams() {
      const m = this.m;
      const reader = m._zor2wav_open_memory(this.data, this.size);
      if (reader === 0) throw new Error('not enough memory to open the container');
      const list = [];
      try {
        while (m._zor2wav_next_stream(reader, this.info) === 1) list.push(this.readInfo());
      } finally {
        m._zor2wav_close(reader);
      }
      return list;
    }

    // One pass over the container that decodes every stream from the first
    // through the stream numbered `through` (all by default). For a stream
    // in `keep`, onPcm(stream, bytes) gets its PCM piece by piece: a view
    // into WebAssembly memory, valid until the next piece. onStreamEnd(stream,
    // frames) follows every stream decoded, onProgress(stream, framesDone)
    // comes about every million frames.
    pass({ keep = new Set(), through = Infinity, onPcm, onStreamEnd, onProgress } = {}) {
      const m = this.m;
      if (this.scratch === 0) this.scratch = m._malloc(CHUNK_FRAMES * 4);
      const reader = m._zor2wav_open_memory(this.data, this.size);
      if (reader === 0) throw new Error('not enough memory to open the container');
      try {
        while (m._zor2wav_next_stream(reader, this.info) === 1) {
          const stream = this.readInfo();
          if (stream.index > through) break;
          const kept = keep.has(stream.index) && onPcm !== undefined;
          let frames = 0;
          let sinceProgress = 0;
          for (;;) {
            const got = m._zw_read(reader, this.scratch, CHUNK_FRAMES);
            if (got === CHANNEL_COUNT_ERROR || got === 0) break;
            if (got < 0) throw new Error(textOfBytes(cString(m, m._zor2wav_error_text(got))));
            frames += got;
            if (kept) {
              const bytes = got * 2 * stream.channelCount;
              onPcm(stream, m.HEAPU8.subarray(this.scratch, this.scratch + bytes));
            }
            sinceProgress += got;
            if (sinceProgress >= 1 << 20 && onProgress) {
              sinceProgress = 0;
              onProgress(stream, frames);
            }
          }
          if (stream.error === null) this.frames[stream.index] = frames;
          if (onStreamEnd) onStreamEnd(stream, frames);
        }
      } finally {
        m._zor2wav_close(reader);
      }
    }

    // CRC-32 of a piece of PCM handed to onPcm, continuing crc.
    crc32(crc, view) {
      return this.m._zw_crc32(crc, view.byteOffset, view.length) >>> 0;
    }
  }

  function cString(m, pointer) {
    const end = m.HEAPU8.indexOf(0, pointer);
    return m.HEAPU8.slice(pointer, end);
  }

  // The library's version, "major.minor.patch".
  function libraryVersion(m) {
    return textOfBytes(cString(m, m._zor2wav_version()));
  }

  // A stored ZIP file of entries { nameBytes, size, crc, data } (data a Blob
  // or bytes), returned as the list of its parts in order. Of entries named
  // alike the first is kept, as the converter refuses to replace a file it
  // wrote.
  // Without the ZIP64 extensions: the archive must stay below 4 GiB and
  // 65535 entries.
  function zipParts(entries) {
    const byName = new Map();
    for (const entry of entries) {
      if (!byName.has(textKey(entry.nameBytes))) byName.set(textKey(entry.nameBytes), entry);
    }
    const kept = entries.filter((entry) => byName.get(textKey(entry.nameBytes)) === entry);
    const parts = [];
    const central = [];
    let offset = 0;
    for (const entry of kept) {
      const flags = isAscii(entry.nameBytes) || !isUtf8(entry.nameBytes) ? 0 : 0x0800;
      const local = new Uint8Array(30 + entry.nameBytes.length);
      const lv = new DataView(local.buffer);
      putU32(lv, 0, 0x04034b50);
      putU16(lv, 4, 10); // version needed: 1.0, stored
      putU16(lv, 6, flags);
      putU16(lv, 8, 0); // stored
      putU16(lv, 10, 0); // time 00:00
      putU16(lv, 12, 0x21); // date 1980-01-01
      putU32(lv, 14, entry.crc);
      putU32(lv, 18, entry.size);
      putU32(lv, 22, entry.size);
      putU16(lv, 26, entry.nameBytes.length);
      putU16(lv, 28, 0);
      local.set(entry.nameBytes, 30);
      parts.push(local, entry.data);

      const dir = new Uint8Array(46 + entry.nameBytes.length);
      const dv = new DataView(dir.buffer);
      putU32(dv, 0, 0x02014b50);
      putU16(dv, 4, 20); // made by: version 2.0
      dir.set(local.subarray(4, 30), 6);
      putU32(dv, 42, offset);
      dir.set(entry.nameBytes, 46);
      central.push(dir);
      offset += local.length + entry.size;
    }
    const centralSize = central.reduce((sum, d) => sum + d.length, 0);
    if (kept.length > 0xffff || offset + centralSize + 22 > 0xffffffff) {
      throw new Error('too large for one ZIP file (4 GiB): download the streams one by one');
    }
    const end = new Uint8Array(22);
    const ev = new DataView(end.buffer);
    putU32(ev, 0, 0x06054b50);
    putU16(ev, 8, kept.length);
    putU16(ev, 10, kept.length);
    putU32(ev, 12, centralSize);
    putU32(ev, 16, offset);
    return parts.concat(central, [end]);
  }

  function textKey(bytes) {
    return String.fromCharCode(...bytes);
  }

  function isUtf8(bytes) {
    try {
      new TextDecoder('utf-8', { fatal: true }).decode(bytes);
      return true;
    } catch {
      return false;
    }
  }

  const api = {
    CHUNK_FRAMES,
    MAX_CONTAINER_BYTES,
    Container,
    crc32,
    crc32Combine,
    fileNameBytes,
    libraryVersion,
    outputNameBytes,
    textOfBytes,
    wavHeader,
    zipParts,
  };
  if (typeof module === 'object' && module.exports) module.exports = api;
  else root.ZorCore = api;
})(typeof self !== 'undefined' ? self : globalThis);
