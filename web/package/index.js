// zor2wav: reads sound containers (*_ZOR.DAT) and decodes their streams
// exactly as the zor2wav converter does: the same 16-bit samples, the same
// WAV files. The library itself runs as WebAssembly (inside this package),
// in Node.js 18 and later and in browsers.
//
//   import { open } from 'zor2wav';
//   const container = await open('BGM_ZOR.DAT');   // a path, bytes or a Blob
//   for (const info of container.streams) console.log(info.index, info.name, info.frames);
//   const samples = container.stream('TITLE').read(); // Int16Array, interleaved
//   container.close();
//
// The decoder's history carries over from stream to stream (mono streams
// share one, stereo streams another), so reading a stream decodes the
// earlier streams of its kind and drops their samples; reading the streams
// of an open container in order decodes each one once.
import { CHUNK_FRAMES, Container as CoreContainer, historyOf, instantiate, libraryVersion } from './core.js';
import { createZorModule, ZOR_WASM_BASE64 } from './zor2wav_wasm.js';

// What Stream asks of its Container, kept out of the public API.
const walkAt = Symbol('walkAt');
const dropWalk = Symbol('dropWalk');
const wavOf = Symbol('wavOf');

let loading = null;
function wasm() {
  loading ??= instantiate(createZorModule, ZOR_WASM_BASE64);
  return loading;
}

/** Every error of this package that is not a system's (a file that cannot be opened, say). */
export class ZorError extends Error {
  constructor(message, options) {
    super(message, options);
    this.name = new.target.name;
  }
}

/** A stream the converter refuses, with its words: neither mono nor stereo, or a WAV file past 4 GiB. */
export class StreamRefusedError extends ZorError {
  constructor(message, stream) {
    super(message);
    this.stream = stream;
  }
}

/** A stream index or name that the container does not have. */
export class NoSuchStreamError extends ZorError {}

/** The container could not be read, or changed while it was read; the converter's words. */
export class ReadError extends ZorError {}

/** The library's version, "major.minor.patch". */
export async function version() {
  return libraryVersion(await wasm());
}

const isNode = typeof process === 'object' && typeof process.versions === 'object' && !!process.versions.node;

// A source's name, length and readAt(offset, into), and what closes it.
async function sourceOf(source, name) {
  if (typeof source === 'string' || source instanceof URL) {
    if (!isNode) throw new TypeError('a container is opened from a path in Node.js only; in a browser, pass a File or bytes');
    const fs = await import(/* webpackIgnore: true */ /* @vite-ignore */ 'node:fs');
    const fd = fs.openSync(source, 'r');
    try {
      const { size } = fs.fstatSync(fd);
      const text = source instanceof URL ? decodeURIComponent(source.pathname) : source;
      return {
        name: name ?? text,
        length: size,
        readAt: (offset, into) => fs.readSync(fd, into, 0, into.length, offset),
        close: () => fs.closeSync(fd),
      };
    } catch (error) {
      fs.closeSync(fd);
      throw error;
    }
  }
  if (source instanceof ArrayBuffer) source = new Uint8Array(source);
  if (ArrayBuffer.isView(source)) {
    const bytes = new Uint8Array(source.buffer, source.byteOffset, source.byteLength);
    return {
      name: name ?? 'bytes',
      length: bytes.length,
      readAt: (offset, into) => {
        const piece = bytes.subarray(offset, offset + into.length);
        into.set(piece);
        return piece.length;
      },
      close: () => {},
    };
  }
  if (typeof Blob === 'function' && source instanceof Blob) {
    // A Blob is read in slices, never whole, and only FileReaderSync reads
    // one while the library waits for its bytes.
    if (typeof FileReaderSync !== 'function') {
      throw new TypeError(
        'a Blob or File is read in slices with FileReaderSync, which only web workers have: open it in a worker, ' +
          'or pass its bytes (new Uint8Array(await blob.arrayBuffer()))',
      );
    }
    const reader = new FileReaderSync();
    return {
      name: name ?? source.name ?? 'blob',
      length: source.size,
      readAt: (offset, into) => {
        const piece = new Uint8Array(reader.readAsArrayBuffer(source.slice(offset, offset + into.length)));
        into.set(piece);
        return piece.length;
      },
      close: () => {},
    };
  }
  throw new TypeError('a container is a path (Node.js), a Uint8Array, an ArrayBuffer or a Blob');
}

/**
 * Opens a container: a path or file: URL (Node.js), a Uint8Array (a Buffer
 * too) or ArrayBuffer, or a Blob or File (in a web worker, read in slices).
 * Its streams' facts are read at once, without decoding; counting their
 * frames reads the whole container.
 */
export async function open(source, { name } = {}) {
  const module = await wasm();
  const from = await sourceOf(source, name);
  try {
    return new Container(module, from);
  } catch (error) {
    from.close();
    throw error;
  }
}

function streamInfo(stream, frames, error) {
  const decodable = historyOf(stream.channelCount) !== 0;
  return Object.freeze({
    index: stream.index,
    name: stream.name,
    nameBytes: stream.nameBytes,
    channels: stream.channelCount,
    sampleRate: stream.sampleRate,
    frames: decodable ? frames : null,
    duration: decodable && stream.sampleRate > 0 ? frames / stream.sampleRate : 0,
    payloadSize: stream.payloadSize,
    decodable,
    fileName: stream.fileName,
    error,
  });
}

/** An open container: its streams' facts, and its streams to decode. */
export class Container {
  #core;
  #source;
  #walk = null; // the last walk, kept for the next read where it is
  #streams;

  constructor(module, source) {
    this.#source = source;
    this.#core = new CoreContainer(module, source);
    const walk = this.#core.walk();
    const streams = [];
    try {
      for (let stream; (stream = walk.next()) !== null; ) {
        const frames = walk.frameCount();
        if (frames === -2) throw new ReadError(this.#core.readMessage());
        streams.push(streamInfo(stream, Math.max(frames, 0), walk.message(frames)));
      }
      const readError = walk.readError();
      if (readError) throw new ReadError(readError);
    } catch (error) {
      this.#core.close();
      throw error;
    } finally {
      walk.close();
    }
    this.#streams = Object.freeze(streams);
  }

  /** The name the converter's messages give the container. */
  get name() {
    return this.#source.name;
  }

  /** The streams' facts, in order, found without decoding. */
  get streams() {
    return this.#streams;
  }

  /** The stream of that index (negative counts from the end), or the first of that exact name (a string, or its bytes). */
  stream(key) {
    const streams = this.#streams;
    let info;
    if (typeof key === 'number' && Number.isInteger(key)) info = streams[key < 0 ? streams.length + key : key];
    else if (typeof key === 'string') info = streams.find((s) => s.name === key);
    else if (key instanceof Uint8Array) info = streams.find((s) => s.nameBytes.length === key.length && s.nameBytes.every((b, i) => b === key[i]));
    else throw new TypeError('a stream is chosen by its index (an integer) or its name (a string or bytes)');
    if (!info) {
      const count = `${streams.length} stream${streams.length === 1 ? '' : 's'}`;
      throw new NoSuchStreamError(`no stream ${typeof key === 'string' ? JSON.stringify(key) : String(key)}: the container has ${count}`);
    }
    return new Stream(this, info);
  }

  /** Its streams, in order, each reading from its own start. */
  *[Symbol.iterator]() {
    for (const info of this.#streams) yield new Stream(this, info);
  }

  /** Closes the container (and its file); its streams can no longer be read. */
  close() {
    if (!this.#source) return;
    this[dropWalk]();
    this.#core.close();
    this.#source.close();
    this.#source = null;
  }

  [dropWalk]() {
    if (this.#walk) this.#walk.close();
    this.#walk = null;
  }

  // A walk at stream `index` with `position` frames read: the kept one when
  // it is there or before it with that stream's history intact, else a new
  // one from the container's start. Streams passed on the way are decoded
  // to their end when they share the stream's history, else skipped.
  [walkAt](index, position) {
    if (!this.#source) throw new ZorError('the container is closed');
    const info = this.#streams[index];
    const history = historyOf(info.channels);
    let walk = this.#walk;
    const current = walk && walk.stream ? walk.stream.index : -1;
    const usable =
      walk && !walk.ended && walk.clean[history] &&
      (current < index || (current === index && walk.position <= position));
    if (!usable) {
      this[dropWalk]();
      walk = this.#walk = this.#core.walk();
    }
    while (!walk.stream || walk.stream.index < index) {
      if (walk.stream && historyOf(walk.stream.channelCount) === history && walk.discard() < 0) {
        throw this.#readError(walk);
      }
      if (walk.next() === null) {
        if (walk.readError()) throw this.#readError(walk);
        throw new ReadError(`stream ${index} is no longer in the container`);
      }
    }
    while (walk.position < position) {
      const got = walk.read(Math.min(position - walk.position, CHUNK_FRAMES));
      if (got < 0) throw this.#readError(walk);
      if (got === 0) throw new ReadError(`stream ${index} ended early: the container changed while it was read`);
    }
    return walk;
  }

  #readError(walk) {
    this[dropWalk]();
    return new ReadError(walk.container.readMessage());
  }

  // The converter's WAV bytes of a stream, decoded from its start.
  [wavOf](info) {
    if (info.error) throw new StreamRefusedError(info.error, info.index);
    const walk = this[walkAt](info.index, 0);
    const frameBytes = 2 * info.channels;
    const file = new Uint8Array(44 + info.frames * frameBytes);
    let at = 44;
    let end = null;
    try {
      this.#core.decodeStream(walk, walk.stream, {
        kept: true,
        onPcm: (stream, bytes) => {
          if (at + bytes.length <= file.length) file.set(bytes, at);
          at += bytes.length;
        },
        onStreamEnd: (stream, result) => (end = result),
      });
    } catch (error) {
      this[dropWalk]();
      throw error;
    }
    if (end.error) {
      this[dropWalk]();
      if (end.frames < info.frames) throw new ReadError(end.error);
      throw new StreamRefusedError(end.error, info.index);
    }
    if (at !== file.length) {
      this[dropWalk]();
      throw new ReadError(`stream ${info.index} changed while it was read`);
    }
    file.set(end.header, 0);
    return file;
  }
}

/** One stream of an open container, with its own reading position. */
export class Stream {
  #container;

  constructor(container, info) {
    this.#container = container;
    /** The stream's facts. */
    this.info = info;
    /** Sample frames read so far. */
    this.position = 0;
  }

  /**
   * Decodes up to `frames` sample frames from the stream's position (all
   * that are left by default): an Int16Array, channels interleaved (left,
   * right), shorter at the end, empty after it. With `out`, an Int16Array,
   * the samples go there (as many frames as fit) and the filled part of it
   * is returned, so that a loop decodes with no new memory.
   */
  read(frames = Infinity, out = undefined) {
    const info = this.info;
    if (!info.decodable) throw new StreamRefusedError(info.error, info.index);
    if (!(frames >= 0)) throw new RangeError(`frames must be 0 or more, not ${frames}`);
    if (out !== undefined && !(out instanceof Int16Array)) throw new TypeError('out must be an Int16Array');
    const fit = out === undefined ? Infinity : Math.floor(out.length / info.channels);
    const wanted = Math.min(frames, fit, info.frames - this.position);
    const samples = out === undefined ? new Int16Array(wanted * info.channels) : out.subarray(0, wanted * info.channels);
    if (wanted === 0) return samples;
    const walk = this.#container[walkAt](info.index, this.position);
    const m = walk.m;
    let done = 0;
    while (done < wanted) {
      const got = walk.read(Math.min(wanted - done, CHUNK_FRAMES));
      if (got <= 0) {
        this.#container[dropWalk]();
        throw new ReadError(got < 0 ? walk.container.readMessage() : `stream ${info.index} ended early: the container changed while it was read`);
      }
      const from = walk.scratch / 2;
      samples.set(m.HEAP16.subarray(from, from + got * info.channels), done * info.channels);
      done += got;
    }
    this.position += done;
    return samples;
  }

  /** The rest of the stream in Int16Arrays of `blockFrames` sample frames, the last one shorter. */
  *blocks(blockFrames = 65536) {
    if (!(Number.isInteger(blockFrames) && blockFrames >= 1)) throw new RangeError(`blockFrames must be an integer of 1 or more, not ${blockFrames}`);
    for (;;) {
      const block = this.read(blockFrames);
      if (block.length === 0) return;
      yield block;
    }
  }

  /** The converter's WAV file of the stream, its bytes. */
  wav() {
    return this.#container[wavOf](this.info);
  }
}

/** The streams' facts of a container, without decoding them. */
export async function info(source) {
  const container = await open(source);
  container.close();
  return container.streams;
}

/** One stream's samples, by index or exact name: { samples, channels, sampleRate, frames }. */
export async function read(source, stream = 0) {
  const container = await open(source);
  try {
    const chosen = container.stream(stream);
    const samples = chosen.read();
    return { samples, channels: chosen.info.channels, sampleRate: chosen.info.sampleRate, frames: chosen.info.frames };
  } finally {
    container.close();
  }
}

/** One stream's samples in Int16Arrays of blockFrames sample frames, for streams too long to hold whole. */
export async function* blocks(source, stream = 0, blockFrames = 65536) {
  const container = await open(source);
  try {
    yield* container.stream(stream).blocks(blockFrames);
  } finally {
    container.close();
  }
}

/** One stream's WAV file, the converter's bytes. */
export async function wav(source, stream = 0) {
  const container = await open(source);
  try {
    return container.stream(stream).wav();
  } finally {
    container.close();
  }
}
