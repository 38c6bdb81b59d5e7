// Puts the page together as one self-contained index.html: the style sheet,
// the page script and the worker (with the WebAssembly binary in base64)
// inline, so that it loads nothing, from disk or from a web server.
//
// Usage: node build-page.mjs WASM_JS WASM_BINARY OUT_FOLDER
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const [wasmJs, wasmBinary, outFolder] = process.argv.slice(2);
if (!outFolder) {
  console.error('usage: node build-page.mjs WASM_JS WASM_BINARY OUT_FOLDER');
  process.exit(2);
}
const here = dirname(fileURLToPath(import.meta.url));
const read = (name) => readFileSync(join(here, name), 'utf8');

// Script text inside <script>: "</script" would end the element early, and
// "<!--" would change how the rest is parsed. Neither occurs in our own
// code; in strings and regular expressions the escaped forms mean the same.
function inlineScript(text) {
  return text.replaceAll('</script', '<\\/script').replaceAll('<!--', '<\\!--');
}

const worker = [
  readFileSync(wasmJs, 'utf8'),
  `const ZOR_WASM_BASE64 = '${readFileSync(wasmBinary).toString('base64')}';`,
  read('core.js'),
  read('worker.js'),
].join('\n');
const script = [read('core.js'), read('page.js')].join('\n');

const slots = {
  '/*STYLE*/': read('style.css'),
  '/*WORKER*/': inlineScript(worker),
  '/*SCRIPT*/': inlineScript(script),
};
let html = read('index.html');
for (const [slot, text] of Object.entries(slots)) {
  if (html.split(slot).length !== 2) throw new Error(`index.html must hold ${slot} once`);
  html = html.replace(slot, () => text);
}
mkdirSync(outFolder, { recursive: true });
writeFileSync(join(outFolder, 'index.html'), html);
console.log(`${join(outFolder, 'index.html')}: ${Buffer.byteLength(html)} bytes`);
