// Decoding speed of the WebAssembly build under Node.js, through the page's
// own code (core.js): the container in memory (read through the module's io
// path, as the page reads a File), every stream decoded to its end, the
// best of some runs. decode_speed.c measures the native library the same
// way.
//
// Usage: node speed.js CONTAINER [RUNS]
'use strict';
const fs = require('node:fs');
const support = require('../support');

async function main() {
  const [file, runs = '5'] = process.argv.slice(2);
  const wasm = await support.loadModule();
  const container = support.openContainer(wasm, fs.readFileSync(file));
  let best = Infinity;
  let total = 0;
  for (let run = 0; run < Number(runs); ++run) {
    const start = process.hrtime.bigint();
    total = 0;
    container.pass({ onStreamEnd: (stream, end) => (total += end.frames * stream.channelCount) });
    const took = Number(process.hrtime.bigint() - start) / 1e9;
    best = Math.min(best, took);
  }
  container.close();
  console.log(`wasm:   ${total} samples in ${best.toFixed(3)} s: ${(total / best / 1e6).toFixed(1)} million samples/s`);
}

main();
