/** Where a container's bytes come from: a path or file: URL (Node.js), bytes, or a Blob or File (in a web worker). */
export type Source = string | URL | Uint8Array | ArrayBuffer | Blob;

/** A stream, by its index (negative counts from the end) or its exact name (text or bytes). */
export type StreamKey = number | string | Uint8Array;

/** One stream's facts, found without decoding. */
export interface StreamInfo {
  /** 0 for the container's first stream. */
  readonly index: number;
  /** The header's name as text: UTF-8 when it is valid UTF-8, else one character per byte. */
  readonly name: string;
  /** The header's name bytes, up to the first NUL (16 at most). */
  readonly nameBytes: Uint8Array;
  /** As stored; only 1 and 2 decode. */
  readonly channels: number;
  /** Samples per second of each channel, as stored. */
  readonly sampleRate: number;
  /** Sample frames the stream decodes to; null when it cannot be decoded. */
  readonly frames: number | null;
  /** frames / sampleRate in seconds (0 for a rate of 0 or a stream that cannot be decoded). */
  readonly duration: number;
  /** The stream's encoded bytes. */
  readonly payloadSize: number;
  /** Mono or stereo. */
  readonly decodable: boolean;
  /** The converter's WAV file name for it, such as "0003_HIT.wav". */
  readonly fileName: string;
  /** The converter's words when it refuses the stream (neither mono nor stereo, or a WAV file past 4 GiB), else null. */
  readonly error: string | null;
}

/** Every error of this package that is not a system's (a file that cannot be opened, say). */
export class ZorError extends Error {}
/** A stream the converter refuses, with its words. */
export class StreamRefusedError extends ZorError {
  readonly stream: number;
}
/** A stream index or name that the container does not have. */
export class NoSuchStreamError extends ZorError {}
/** The container could not be read, or changed while it was read; the converter's words. */
export class ReadError extends ZorError {}

/** One stream of an open container, with its own reading position. */
export class Stream {
  readonly info: StreamInfo;
  /** Sample frames read so far. */
  readonly position: number;
  /**
   * Up to `frames` sample frames from the position (all that are left by default), channels interleaved;
   * with `out`, decoded into it (as many frames as fit) and its filled part returned.
   */
  read(frames?: number, out?: Int16Array): Int16Array;
  /** The rest of the stream in blocks of `blockFrames` sample frames (65536 by default), the last one shorter. */
  blocks(blockFrames?: number): Generator<Int16Array, void, undefined>;
  /** The converter's WAV file of the stream. */
  wav(): Uint8Array;
}

/** An open container. */
export class Container implements Iterable<Stream> {
  /** The name the converter's messages give the container. */
  readonly name: string;
  /** The streams' facts, in order. */
  readonly streams: readonly StreamInfo[];
  stream(key: StreamKey): Stream;
  [Symbol.iterator](): Iterator<Stream>;
  /** Closes the container (and its file). */
  close(): void;
}

/** The library's version, "major.minor.patch". */
export function version(): Promise<string>;
/** Opens a container, reading its streams' facts; `name` stands for it in the converter's messages. Throws ReadError when it cannot be read. */
export function open(source: Source, options?: { name?: string }): Promise<Container>;
/** The streams' facts of a container, without decoding them. */
export function info(source: Source): Promise<readonly StreamInfo[]>;
/** One stream's samples, channels interleaved. */
export function read(
  source: Source,
  stream?: StreamKey,
): Promise<{ samples: Int16Array; channels: number; sampleRate: number; frames: number }>;
/** One stream's samples in blocks of `blockFrames` sample frames. */
export function blocks(source: Source, stream?: StreamKey, blockFrames?: number): AsyncGenerator<Int16Array, void, undefined>;
/** One stream's WAV file, the converter's bytes. */
export function wav(source: Source, stream?: StreamKey): Promise<Uint8Array>;
