// Puts the page together as one self-contained index.html: the style sheet,
// the page script and the worker inline, so that it loads nothing, from
// disk or from a web server. The worker holds the npm package's WebAssembly
// module and core (built by build-package.mjs), made classic scripts.
//
// Usage: node build-page.mjs PACKAGE_FOLDER OUT_FOLDER
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const [packageFolder, outFolder] = process.argv.slice(2);
if (!outFolder) {
  console.error('usage: node build-page.mjs PACKAGE_FOLDER OUT_FOLDER');
  process.exit(2);
}
const here = dirname(fileURLToPath(import.meta.url));
const read = (name) => readFileSync(join(here, name), 'utf8');
const readPackage = (name) => readFileSync(join(packageFolder, name), 'utf8');

// An ES module of ours as a classic script: it imports nothing and ends in
// its one export statement, "export { a, b };". With `namespace` its names
// become that object's (const namespace = { a, b }), the rest stays inside;
// without, its top-level names are the script's.
function classicScript(module, namespace) {
  const exportStatement = /^export \{([^}]*)\};\s*$/m;
  const found = module.match(exportStatement);
  const body = module.replace(exportStatement, '');
  if (!found || /^\s*(import|export)\b/m.test(body)) throw new Error('a module must end in its one export statement');
  if (!namespace) return body;
  return `const ${namespace} = (() => {\n'use strict';\n${body}\nreturn {${found[1]}};\n})();`;
}

// Script text inside <script>: "</script" would end the element early, and
// "<!--" would change how the rest is parsed. Neither occurs in our own
// code; in strings and regular expressions the escaped forms mean the same.
function inlineScript(text) {
  return text.replaceAll('</script', '<\\/script').replaceAll('<!--', '<\\!--');
}

const core = classicScript(readPackage('core.js'), 'ZorCore');
const worker = [classicScript(readPackage('zor2wav_wasm.js')), core, read('worker.js')].join('\n');
const script = [core, read('page.js')].join('\n');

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
