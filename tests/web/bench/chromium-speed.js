// Decoding speed of the WebAssembly build in headless Chromium (as speed.js
// measures it under Node.js): the npm package's module and the page's own
// core (ZorCore), in the page itself.
//
// Usage: node chromium-speed.js CONTAINER [RUNS]
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const support = require('../support');

async function main() {
  const [file, runs = '5'] = process.argv.slice(2);
  const browser = await support.launchChromium();
  try {
    const page = await browser.newPage();
    await page.goto(`file://${support.paths.page}`);
    const loader = fs.readFileSync(path.join(support.paths.npmPackage, 'zor2wav_wasm.js'), 'utf8');
    await page.addScriptTag({ type: 'module', content: `${loader}\nwindow.zorWasm = { createZorModule, ZOR_WASM_BASE64 };` });
    await page.waitForFunction(() => window.zorWasm);
    const line = await page.evaluate(
      async (containerBase64, runCount) => {
        const wasm = await ZorCore.instantiate(zorWasm.createZorModule, zorWasm.ZOR_WASM_BASE64);
        const bytes = Uint8Array.from(atob(containerBase64), (c) => c.charCodeAt(0));
        const readAt = (offset, into) => {
          const piece = bytes.subarray(offset, offset + into.length);
          into.set(piece);
          return piece.length;
        };
        const container = new ZorCore.Container(wasm, { name: 'bench_ZOR.DAT', length: bytes.length, readAt });
        let best = Infinity;
        let total = 0;
        for (let run = 0; run < runCount; ++run) {
          const start = performance.now();
          total = 0;
          container.pass({ onStreamEnd: (stream, end) => (total += end.frames * stream.channelCount) });
          best = Math.min(best, (performance.now() - start) / 1000);
        }
        container.close();
        return `chromium wasm: ${total} samples in ${best.toFixed(3)} s: ${(total / best / 1e6).toFixed(1)} million samples/s`;
      },
      fs.readFileSync(file).toString('base64'),
      Number(runs),
    );
    console.log(line);
  } finally {
    await browser.close();
  }
}

main();
