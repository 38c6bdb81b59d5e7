// The package's declarations as a TypeScript user meets them: compiled with
// tsc --noEmit (strict) against the installed package.
import { blocks, info, NoSuchStreamError, open, read, StreamRefusedError, wav, ZorError } from 'zor2wav';
import type { Container, Source, Stream, StreamInfo } from 'zor2wav';

export async function summary(source: Source): Promise<string[]> {
  const streams: readonly StreamInfo[] = await info(source);
  return streams.map((s) => `${s.fileName}: ${s.channels} ch, ${s.sampleRate} Hz, ${s.frames ?? 'refused'} frames ${s.error ?? ''}`);
}

export async function firstSeconds(bytes: Uint8Array, seconds: number): Promise<Int16Array | null> {
  const container: Container = await open(bytes, { name: 'bytes_ZOR.DAT' });
  try {
    const stream: Stream = container.stream(0);
    return stream.read(Math.round(seconds * stream.info.sampleRate));
  } catch (error) {
    if (error instanceof StreamRefusedError) return null;
    throw error;
  } finally {
    container.close();
  }
}

export const isOurs = (error: unknown): boolean => error instanceof ZorError || error instanceof NoSuchStreamError;

export async function measure(file: Blob, name: string): Promise<{ peak: number; seconds: number; wavBytes: number }> {
  let peak = 0;
  for await (const block of blocks(file, name, 4096)) {
    for (const sample of block) peak = Math.max(peak, Math.abs(sample));
  }
  const { samples, channels, sampleRate } = await read(file, name);
  const bytes: Uint8Array = await wav(file, name);
  return { peak, seconds: samples.length / channels / sampleRate, wavBytes: bytes.length };
}
