// Puts the npm package together in OUT_FOLDER: its files from web/package,
// the project's version in package.json, and zor2wav_wasm.js: Emscripten's
// loader of the WebAssembly module with the module's binary in base64, as
// an ES module (so that it loads the same way everywhere, with no file to
// fetch or find). The page is built from this folder too.
//
// Usage: node build-package.mjs WASM_JS WASM_BINARY VERSION OUT_FOLDER
import { copyFileSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const [wasmJs, wasmBinary, version, outFolder] = process.argv.slice(2);
if (!outFolder) {
  console.error('usage: node build-package.mjs WASM_JS WASM_BINARY VERSION OUT_FOLDER');
  process.exit(2);
}
const source = join(dirname(fileURLToPath(import.meta.url)), 'package');

rmSync(outFolder, { recursive: true, force: true });
mkdirSync(outFolder, { recursive: true });
for (const name of ['README.md', 'index.js', 'index.d.ts', 'core.js']) copyFileSync(join(source, name), join(outFolder, name));
const manifest = JSON.parse(readFileSync(join(source, 'package.json'), 'utf8'));
manifest.version = version;
writeFileSync(join(outFolder, 'package.json'), `${JSON.stringify(manifest, null, 2)}\n`);
writeFileSync(
  join(outFolder, 'zor2wav_wasm.js'),
  [
    '// The library compiled to WebAssembly: Emscripten\'s loader and the binary.',
    readFileSync(wasmJs, 'utf8'),
    `const ZOR_WASM_BASE64 = '${readFileSync(wasmBinary).toString('base64')}';`,
    'export { createZorModule, ZOR_WASM_BASE64 };',
    '',
  ].join('\n'),
);
console.log(`${outFolder}: the npm package zor2wav ${version}`);
