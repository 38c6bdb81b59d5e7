// Decoding speed of the npm package (build/npm/zor2wav) under Node.js, as
// decode_speed.c measures the native library: the container opened from its
// bytes, every stream read to its end in pieces of 65536 frames into one
// buffer, the best of some runs. Reading each stream whole into a new
// Int16Array is printed too (it adds the new array's memory).
//
// Usage: node package-speed.mjs CONTAINER [RUNS]
import { readFileSync } from 'node:fs';
import { open } from '../../../build/npm/zor2wav/index.js';

const [file, runs = '5'] = process.argv.slice(2);
const bytes = readFileSync(file);
const buffer = new Int16Array(65536 * 2);
const ways = {
  'npm:   ': (stream) => {
    let count = 0;
    for (let got; (got = stream.read(65536, buffer).length) > 0; ) count += got;
    return count;
  },
  'npm, whole streams:': (stream) => stream.read().length,
};
for (const [label, readStream] of Object.entries(ways)) {
  let best = Infinity;
  let total = 0;
  for (let run = 0; run < Number(runs); ++run) {
    const container = await open(bytes);
    const start = process.hrtime.bigint();
    total = 0;
    for (const stream of container) if (stream.info.decodable) total += readStream(stream);
    best = Math.min(best, Number(process.hrtime.bigint() - start) / 1e9);
    container.close();
  }
  console.log(`${label} ${total} samples in ${best.toFixed(3)} s: ${(total / best / 1e6).toFixed(1)} million samples/s`);
}
