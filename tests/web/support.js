// What the web tests and benchmarks need: the test containers, the native
// converter's files for them, the WebAssembly build's conversion of them,
// and headless Chromium with its downloads.
'use strict';
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const url = require('node:url');

const root = path.resolve(__dirname, '../..');
const release = process.env.ZOR2WAV_RELEASE_DIR || path.join(root, 'build/release');
const paths = {
  root,
  page: path.join(root, 'build/web/index.html'),
  npmPackage: path.join(root, 'build/npm/zor2wav'),
  converter: path.join(release, 'zor2wav'),
  demo: path.join(release, 'demo_ZOR.DAT'),
  roundingMaker: path.join(release, 'tools/rounding/make_rounding_containers'),
  encoder: path.join(release, 'tools/encoder/zor_encode'),
};

// The npm package's core (core.js), once loadModule has loaded it.
let core = null;

const browserKinds = new WeakMap(); // browser to 'chromium' or 'firefox'
const firefoxDownloads = new WeakMap(); // browser to its downloads folder

// Debian's Chromium or Firefox ESR (CHROMIUM and FIREFOX name others),
// headless, with `args`; Firefox saves downloads into the folder
// `downloads` (made here).
async function launchBrowser(kind, { args = [], downloads } = {}) {
  const puppeteer = require('puppeteer-core');
  let browser;
  if (kind === 'chromium') {
    browser = await puppeteer.launch({
      executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
      headless: true,
      args: ['--no-sandbox', '--disable-dev-shm-usage', ...args],
    });
  } else {
    fs.mkdirSync(downloads, { recursive: true });
    browser = await puppeteer.launch({
      browser: 'firefox',
      executablePath: process.env.FIREFOX || '/usr/bin/firefox-esr',
      headless: true,
      args,
      extraPrefsFirefox: {
        'browser.download.dir': downloads,
        'browser.download.folderList': 2,
        'browser.download.useDownloadDir': true,
        'browser.download.alwaysOpenPanel': false, // which would take the keyboard's focus
        'media.autoplay.default': 0,
        // Its stand-in for a sound card, which a test machine may lack:
        // without one Firefox stops a player at once with an error.
        'media.cubeb.force_mock_context': true,
        'media.volume_scale': '0.0',
      },
    });
    firefoxDownloads.set(browser, downloads);
  }
  browserKinds.set(browser, kind);
  return browser;
}

function launchChromium(args = []) {
  return launchBrowser('chromium', { args });
}

// Starts a download on page, by clicking the element `start` names or by
// calling `start`, and waits for it; the file is saved into a fresh folder
// below folder. Returns the suggested file name and the saved file's path.
async function download(page, start, folder) {
  const into = fs.mkdtempSync(path.join(folder, 'download-'));
  const begin = async () => {
    if (typeof start !== 'string') return start();
    await page.$eval(start, (e) => e.scrollIntoView());
    await page.click(start);
  };
  const browser = page.browser();
  if (browserKinds.get(browser) === 'firefox') return firefoxDownload(firefoxDownloads.get(browser), begin, into);
  const cdp = await page.createCDPSession();
  try {
    await cdp.send('Browser.setDownloadBehavior', { behavior: 'allowAndName', downloadPath: into, eventsEnabled: true });
    const begun = new Promise((resolve) => cdp.once('Browser.downloadWillBegin', resolve));
    const done = new Promise((resolve, reject) => {
      const listener = (event) => {
        if (event.state === 'completed') resolve(event);
        if (event.state === 'canceled') reject(new Error(`download of ${start} canceled`));
        if (event.state !== 'inProgress') cdp.off('Browser.downloadProgress', listener);
      };
      cdp.on('Browser.downloadProgress', listener);
    });
    await begin();
    const { guid, suggestedFilename } = await begun;
    await done;
    return { name: suggestedFilename, file: path.join(into, guid) };
  } finally {
    await cdp.detach();
  }
}

// Firefox says nothing of its downloads to WebDriver BiDi: its downloads
// folder is watched instead. A download in progress has a ".part" file
// beside it; the finished file is moved into `into`, so that the folder is
// empty for the next one.
async function firefoxDownload(downloads, begin, into, timeout = 120000) {
  await begin();
  const until = Date.now() + timeout;
  let last = '';
  for (;;) {
    const names = fs.readdirSync(downloads);
    const files = names.filter((name) => !name.endsWith('.part'));
    const state = files.length === 1 && files.length === names.length ? `${files[0]}:${fs.statSync(path.join(downloads, files[0])).size}` : '';
    if (state !== '' && state === last) {
      fs.renameSync(path.join(downloads, files[0]), path.join(into, files[0]));
      return { name: files[0], file: path.join(into, files[0]) };
    }
    if (files.length > 1) throw new Error(`more than one download at once: ${names.join(', ')}`);
    if (Date.now() > until) throw new Error(`no download finished within ${timeout} ms`);
    last = state;
    await new Promise((resolve) => setTimeout(resolve, 200));
  }
}

// Waits until every row of the page shows its duration.
function durationsShown(page, timeout, polling = 50) {
  return page.waitForFunction(
    () => [...document.querySelectorAll('.stream .duration')].every((d) => d.textContent !== '…'),
    { timeout, polling },
  );
}

function tempFolder(prefix) {
  return fs.mkdtempSync(path.join(os.tmpdir(), prefix));
}

// A small deterministic generator, so that failures can be replayed.
function random(seed) {
  let s = seed >>> 0;
  return () => {
    s = (Math.imul(s, 1664525) + 1013904223) >>> 0;
    return s >>> 24;
  };
}

const END_MARKER = [0x00, 0x07, ...new Array(14).fill(0x77)];

// One stream: its 2048-byte header and payload. Frames are random codes with
// real filters and ranges; endAt puts the end marker into the blocks of
// channel 0 at that frame.
function stream({ name, channels, rate, blocks, seed, endAt = null, channelLength }) {
  const header = Buffer.alloc(2048);
  header.write('ZORF', 0, 'latin1');
  const length = channelLength ?? blocks * 2048;
  header.writeUInt32LE(length, 8);
  header.writeUInt32LE(channels, 12);
  header.writeUInt32LE(rate, 24);
  Buffer.from(name, 'latin1').copy(header, 52, 0, 16);
  const payload = Buffer.alloc(Math.ceil(length / 2048) * 2048 * channels);
  const next = random(seed);
  for (let f = 0; f < payload.length / 16; ++f) {
    const frame = payload.subarray(f * 16, f * 16 + 16);
    frame[0] = ((next() % 5) << 4) | (next() % 13);
    frame[1] = next() % 8 === 0 ? 7 : 0;
    for (let i = 2; i < 16; ++i) frame[i] = next();
  }
  if (endAt !== null && channels <= 2) {
    for (let b = 0; b < payload.length / 2048; b += channels) {
      Buffer.from(END_MARKER).copy(payload, b * 2048 + endAt * 16);
    }
  }
  return Buffer.concat([header, payload]);
}

// Streams that exercise what the page must get right beyond plain decoding:
// a refused channel count between streams whose history carries over, names
// with path separators (two of them with one file name, which the converter
// writes for the first only, the page numbers the second), an empty stream,
// a rate of 0, a 16-character name, end markers, and a last payload cut by
// the end of the file. laterSame names the second of the two alike, so that
// the converter writes its file too (the name changes no sample).
function edgeContainer(laterSame = 'SAME') {
  const last = stream({ name: 'CUT', channels: 2, rate: 32000, blocks: 3, seed: 9 });
  return Buffer.concat([
    stream({ name: 'FIRST_MONO', channels: 1, rate: 22050, blocks: 5, seed: 1, endAt: 100 }),
    stream({ name: 'THREE', channels: 3, rate: 44100, blocks: 1, seed: 2 }),
    stream({ name: 'SECOND_MONO', channels: 1, rate: 22050, blocks: 2, seed: 3 }),
    stream({ name: 'dir\\SUB/SAME', channels: 2, rate: 48000, blocks: 2, seed: 4 }),
    stream({ name: 'EMPTY', channels: 1, rate: 8000, blocks: 0, seed: 5 }),
    stream({ name: `other/${laterSame}`, channels: 1, rate: 11025, blocks: 1, seed: 6 }),
    stream({ name: 'NO_RATE', channels: 2, rate: 0, blocks: 1, seed: 7 }),
    stream({ name: 'SIXTEEN_CHARS_AB', channels: 2, rate: 44100, blocks: 1, seed: 8, channelLength: 2049 }),
    last.subarray(0, last.length - 700),
  ]);
}

// The containers every web test converts: the demo, the edge cases above and
// those whose samples depend on exact double rounding.
function testContainers(folder) {
  const edge = path.join(folder, 'edge_ZOR.DAT');
  fs.writeFileSync(edge, edgeContainer());
  const rounding = path.join(folder, 'rounding');
  fs.mkdirSync(rounding, { recursive: true });
  execFileSync(paths.roundingMaker, [rounding], { stdio: 'ignore' });
  const made = fs
    .readdirSync(rounding)
    .filter((name) => name.endsWith('_ZOR.DAT'))
    .map((name) => path.join(rounding, name));
  return [paths.demo, edge, ...made];
}

// The native converter's files for a container: Map of file name to bytes,
// and its console text.
function nativeFiles(container, folder) {
  const out = fs.mkdtempSync(path.join(folder, 'native-'));
  let console;
  try {
    console = execFileSync(paths.converter, [path.resolve(container), out + path.sep], { encoding: 'latin1' });
  } catch (error) {
    if (error.status !== 1) throw error; // 1: an error message was printed
    console = error.stdout;
  }
  const files = new Map();
  for (const name of fs.readdirSync(out).sort()) files.set(name, fs.readFileSync(path.join(out, name)));
  return { files, console };
}

// The files the page gives for a container, by the name it saves them
// under: the converter's files, and the edge container's second stream of
// a taken name (numbered by the page, refused by the converter) from the
// converter's run over the variant that names it apart; and the converter's
// console text for the container.
function pageFiles(container, folder) {
  const native = nativeFiles(container, folder);
  const files = new Map(native.files);
  if (path.basename(container) === 'edge_ZOR.DAT') {
    const variant = path.join(fs.mkdtempSync(path.join(folder, 'variant-')), 'edge_ZOR.DAT');
    fs.writeFileSync(variant, edgeContainer('SAMX'));
    files.set('SAME_1.wav', nativeFiles(variant, folder).files.get('SAMX.wav'));
  }
  return { files, console: native.console };
}

// The npm package's WebAssembly module, made as the package and the page's
// worker make it, and its core (exports.core).
async function loadModule() {
  const packageFile = (name) => url.pathToFileURL(path.join(paths.npmPackage, name)).href;
  core = await import(packageFile('core.js'));
  module.exports.core = core;
  const { createZorModule, ZOR_WASM_BASE64 } = await import(packageFile('zor2wav_wasm.js'));
  return core.instantiate(createZorModule, ZOR_WASM_BASE64);
}

// A container file (a path) or bytes, read through the module's io path as
// the page's worker reads a File, in pieces of minPiece to maxPiece bytes.
function openContainer(module, source, pieces = {}) {
  if (typeof source !== 'string') {
    return new core.Container(module, {
      name: 'bytes_ZOR.DAT',
      length: source.length,
      readAt: (offset, into) => {
        const bytes = source.subarray(offset, offset + into.length);
        into.set(bytes);
        return bytes.length;
      },
      ...pieces,
    });
  }
  const fd = fs.openSync(source, 'r');
  const container = new core.Container(module, {
    name: path.basename(source),
    length: fs.fstatSync(fd).size,
    readAt: (offset, into) => fs.readSync(fd, into, 0, into.length, offset),
    ...pieces,
  });
  const close = container.close.bind(container);
  container.close = () => {
    close();
    fs.closeSync(fd);
  };
  return container;
}

// The WAV files of the streams in keep (all when omitted), as the page's
// worker makes them: Map of stream index to { stream, wav, crc, frames,
// peaks } (peaks for the streams in overviews).
function convert(container, { keep = null, through = Infinity, overviews } = {}) {
  const result = new Map();
  let pieces = [];
  container.pass({
    keep: keep ?? { has: () => true },
    through,
    crc: true,
    overviews,
    onPcm: (stream, bytes) => pieces.push(Buffer.from(bytes)),
    onStreamEnd: (stream, end) => {
      if (end.header) {
        const wav = Buffer.concat([end.header, ...pieces]);
        assert.equal(wav.length, end.size);
        result.set(stream.index, { stream, wav, crc: end.crc, frames: end.frames, peaks: end.peaks });
      } else if (end.peaks) {
        result.set(stream.index, { stream, frames: end.frames, peaks: end.peaks });
      }
      pieces = [];
    },
  });
  return result;
}

// The entries of a ZIP file, read by Python's zipfile (which checks every
// CRC): Map of name to bytes.
function unzip(zipPath) {
  const script = [
    'import sys, zipfile, json, base64',
    'z = zipfile.ZipFile(sys.argv[1])',
    'bad = z.testzip()',
    'assert bad is None, "bad CRC: " + bad',
    'print(json.dumps([[i.filename, base64.b64encode(z.read(i)).decode()] for i in z.infolist()]))',
  ].join('\n');
  const out = execFileSync('python3', ['-c', script, zipPath], { encoding: 'utf8', maxBuffer: 1 << 30 });
  return new Map(JSON.parse(out).map(([name, data]) => [name, Buffer.from(data, 'base64')]));
}

module.exports = {
  convert,
  core,
  download,
  durationsShown,
  launchBrowser,
  launchChromium,
  edgeContainer,
  loadModule,
  nativeFiles,
  openContainer,
  pageFiles,
  stream,
  paths,
  tempFolder,
  testContainers,
  unzip,
};
