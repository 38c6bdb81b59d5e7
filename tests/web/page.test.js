// The page in headless Chromium, opened from file://: choose a container,
// check the rows, play one stream, click every download control and the
// download-all control, and compare what is saved with the native
// converter's files.
'use strict';
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { after, afterEach, before, beforeEach, test } = require('node:test');
const puppeteer = require('puppeteer-core');
const support = require('./support');

const CHROMIUM = process.env.CHROMIUM || '/usr/bin/chromium';
let folder;
let browser;
let page;
let cdp;
const requests = [];
const pageErrors = [];

before(async () => {
  folder = support.tempFolder('zor2wav-page-');
  fs.writeFileSync(path.join(folder, 'edge_ZOR.DAT'), support.edgeContainer());
  browser = await puppeteer.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: ['--no-sandbox', '--disable-dev-shm-usage', '--autoplay-policy=no-user-gesture-required', '--mute-audio'],
  });
});

// Each test gets a tab of its own: Chromium drops the eleventh download of a
// tab (then allows more), which a test clicking a dozen controls would hit.
beforeEach(async () => {
  page = await browser.newPage();
  page.on('request', (request) => requests.push(request.url()));
  page.on('pageerror', (error) => pageErrors.push(error.message));
  page.on('console', (message) => {
    if (message.type() === 'error') pageErrors.push(message.text());
  });
  cdp = await page.createCDPSession();
  await page.goto(`file://${support.paths.page}`);
});

afterEach(async () => {
  await page.close();
});

after(async () => {
  if (browser) await browser.close();
  fs.rmSync(folder, { recursive: true, force: true });
});

// Chooses the container in the file input and waits for every row, its
// duration included. Returns the milliseconds until the rows were shown.
async function choose(container) {
  const input = await page.$('#file');
  const start = performance.now();
  await input.uploadFile(container);
  await page.waitForFunction(
    (name) => document.querySelector('#status').textContent.startsWith(`${name}:`),
    { timeout: 30000 },
    path.basename(container),
  );
  const shown = performance.now() - start;
  await page.waitForFunction(
    () => [...document.querySelectorAll('.stream .duration')].every((d) => d.textContent !== '…'),
    { timeout: 60000 },
  );
  return { shown, measured: performance.now() - start };
}

// Clicks the element and waits for the download it starts; returns the
// suggested file name and the saved bytes.
async function download(selector) {
  const into = fs.mkdtempSync(path.join(folder, 'download-'));
  await cdp.send('Browser.setDownloadBehavior', { behavior: 'allowAndName', downloadPath: into, eventsEnabled: true });
  const begun = new Promise((resolve) => cdp.once('Browser.downloadWillBegin', resolve));
  const done = new Promise((resolve, reject) => {
    const listener = (event) => {
      if (event.state === 'completed') resolve(event);
      if (event.state === 'canceled') reject(new Error(`download of ${selector} canceled`));
      if (event.state !== 'inProgress') cdp.off('Browser.downloadProgress', listener);
    };
    cdp.on('Browser.downloadProgress', listener);
  });
  await page.click(selector);
  const { guid, suggestedFilename } = await begun;
  await done;
  return { name: suggestedFilename, bytes: fs.readFileSync(path.join(into, guid)) };
}

function duration(wav, rate) {
  if (rate === 0) return '–';
  const frames = wav.readUInt32LE(40) / wav.readUInt16LE(32);
  const ms = Math.round((frames * 1000) / rate);
  return `${Math.floor(ms / 60000)}:${String(Math.floor(ms / 1000) % 60).padStart(2, '0')}.${String(ms % 1000).padStart(3, '0')}`;
}

async function rowsOf() {
  return page.$$eval('.stream', (rows) =>
    rows.map((row) => ({
      name: row.querySelector('.name').textContent,
      channels: row.querySelector('.channels').textContent,
      rate: row.querySelector('.rate').textContent,
      duration: row.querySelector('.duration').textContent,
      message: row.querySelector('.message') ? row.querySelector('.message').textContent : '',
      control: row.querySelector('[data-stream-index]')
        ? row.querySelector('[data-stream-index]').dataset.streamIndex
        : null,
      audio: row.querySelectorAll('audio[controls]').length,
    })),
  );
}

for (const which of ['demo', 'edge']) {
  test(`${which}: rows, every download and the ZIP match the converter`, async () => {
    const container = which === 'demo' ? support.paths.demo : path.join(folder, 'edge_ZOR.DAT');
    const native = support.nativeFiles(container, folder);
    const wasm = await support.loadModule();
    const opened = support.openContainer(wasm, fs.readFileSync(container));
    const streams = opened.streams();
    opened.close();

    const time = await choose(container);
    if (which === 'demo') {
      console.log(`demo container: rows shown after ${time.shown.toFixed(0)} ms, durations after ${time.measured.toFixed(0)} ms`);
    }

    // The rows: the converter's names, the header's facts, the duration of
    // the converter's file; a refused stream shows its message instead of
    // the player and the download control.
    const rows = await rowsOf();
    assert.equal(rows.length, streams.length);
    streams.forEach((stream, i) => {
      const row = rows[i];
      assert.equal(row.name, stream.outputName);
      assert.match(row.channels, new RegExp(`^${stream.channelCount}\\b`));
      assert.equal(row.rate, `${stream.sampleRate} Hz`);
      if (stream.error) {
        assert.ok(native.console.includes(stream.error));
        assert.deepEqual([row.message, row.control, row.audio, row.duration], [stream.error, null, 0, '–']);
      } else {
        assert.deepEqual([row.message, row.control, row.audio], ['', String(stream.index), 1]);
        // The converter refuses a stream whose file name an earlier one took.
        const refused = streams.some((s) => s.index < stream.index && s.fileName === stream.fileName);
        if (!refused) assert.equal(row.duration, duration(native.files.get(stream.fileName), stream.sampleRate));
      }
    });

    // Every download control saves the converter's bytes under its name.
    for (const stream of streams.filter((s) => !s.error)) {
      const saved = await download(`[data-stream-index="${stream.index}"]`);
      assert.equal(saved.name, stream.fileName);
      const refused = streams.some((s) => s.index < stream.index && s.fileName === stream.fileName);
      if (!refused) assert.ok(saved.bytes.equals(native.files.get(stream.fileName)), `${stream.fileName} differs`);
      else assert.equal(saved.bytes.subarray(0, 4).toString('latin1'), 'RIFF');
    }

    // The ZIP holds exactly the files the converter leaves.
    const zip = await download('[data-download-all]');
    assert.equal(zip.name, `${path.basename(container, '.DAT')}.zip`);
    const zipPath = path.join(folder, `${which}.zip`);
    fs.writeFileSync(zipPath, zip.bytes);
    const unzipped = support.unzip(zipPath);
    assert.deepEqual([...unzipped.keys()].sort(), [...native.files.keys()]);
    for (const [name, bytes] of unzipped) assert.ok(bytes.equals(native.files.get(name)), `${name} in the ZIP differs`);
  });
}

test('the player decodes its stream when it is first played', async () => {
  await choose(support.paths.demo);
  const audio = await page.$('.stream[data-index="2"] audio');
  assert.equal(await audio.evaluate((a) => a.getAttribute('src')), null);
  await audio.scrollIntoView();
  const box = await audio.boundingBox();
  await page.mouse.click(box.x + 20, box.y + box.height / 2); // the play button
  await page.waitForFunction(
    () => {
      const a = document.querySelector('.stream[data-index="2"] audio');
      return a.src.startsWith('blob:') && a.readyState >= 1 && !a.paused;
    },
    { timeout: 10000 },
  );
  const seconds = await audio.evaluate((a) => a.duration);
  assert.ok(Math.abs(seconds - 2) < 0.01, `duration ${seconds}`);
});

test('an empty file, a file that is no container and one over 1 GiB each get a message', async () => {
  const cases = [
    ['empty_ZOR.DAT', 0, 'empty_ZOR.DAT: no streams (the file is empty or not a container).'],
    ['text_ZOR.DAT', 5000, 'text_ZOR.DAT: no streams (the file is empty or not a container).'],
    ['huge_ZOR.DAT', 2 ** 30 + 1, /^This container is 1073741825 bytes; the page takes containers of up to 1 GiB/],
  ];
  for (const [name, size, expected] of cases) {
    const file = path.join(folder, name);
    fs.writeFileSync(file, Buffer.alloc(Math.min(size, 5000), 'x'));
    fs.truncateSync(file, size); // the large one sparse
    await (await page.$('#file')).uploadFile(file);
    await page.waitForFunction(
      (previous) => !document.querySelector('#status').textContent.startsWith(previous),
      { timeout: 10000 },
      'Reading',
    );
    const status = await page.$eval('#status', (e) => e.textContent);
    if (typeof expected === 'string') assert.equal(status, expected);
    else assert.match(status, expected);
    assert.equal(await page.$$eval('.stream', (rows) => rows.length), 0);
    assert.equal(await page.$eval('.all', (e) => e.hidden), true);
  }
});

test('a container dropped on the page opens like a chosen one', async () => {
  const bytes = fs.readFileSync(support.paths.demo).toString('base64');
  await page.evaluate((base64) => {
    const data = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
    const transfer = new DataTransfer();
    transfer.items.add(new File([data], 'dropped_ZOR.DAT'));
    document.body.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
  }, bytes);
  await page.waitForFunction(() => document.querySelector('#status').textContent === 'dropped_ZOR.DAT: 4 streams.');
  assert.deepEqual(
    await page.$$eval('.stream .name', (names) => names.map((n) => n.textContent)),
    ['0000_MUSIC_STEREO.wav', '0001_MUSIC_MONO.wav', '0002_SWEEP.wav', '0003_HIT.wav'],
  );
});

test('the pages made no request of their own and no script error', () => {
  const own = requests.filter((url) => !/^(file:|blob:|data:)/.test(url));
  assert.deepEqual(own, []);
  const pages = requests.filter((url) => url.startsWith('file:'));
  assert.ok(pages.every((url) => url === `file://${support.paths.page}`), pages.join('\n'));
  assert.deepEqual(pageErrors, []);
});
