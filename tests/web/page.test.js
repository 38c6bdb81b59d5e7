// The page in headless Chromium and Firefox, opened from file://:
// containers chosen together or dropped as a folder, their sections and
// rows, the players and overviews, every download and the ZIP file against
// the native converter's files, a container over 1 GiB, the keyboard, and
// axe-core. Every test runs in both browsers but the folder drop, which
// only Chromium's automation can do.
'use strict';
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { after, afterEach, before, beforeEach, describe, test } = require('node:test');
const support = require('./support');

describe('the page in Chromium', () => pageTests('chromium'));
describe('the page in Firefox', () => pageTests('firefox'));

// The tests, for browser `kind`.
function pageTests(kind) {
  let folder;
  let browser;
  let page;
  let edge;
  let markers;
  const requests = [];
  const pageErrors = [];

  before(async () => {
    folder = support.tempFolder('zor2wav-page-');
    edge = path.join(folder, 'edge_ZOR.DAT');
    fs.writeFileSync(edge, support.edgeContainer());
    fs.mkdirSync(path.join(folder, 'rounding'));
    execFileSync(support.paths.roundingMaker, [path.join(folder, 'rounding')], { stdio: 'ignore' });
    markers = path.join(folder, 'rounding/markers_ZOR.DAT');
    browser = await support.launchBrowser(kind, {
      args: kind === 'chromium' ? ['--autoplay-policy=no-user-gesture-required', '--mute-audio'] : [],
      downloads: path.join(folder, 'downloads'),
    });
  });

  // Each test gets a tab of its own: Chromium drops the eleventh download of a
  // tab (then allows more).
  beforeEach(async () => {
    page = await browser.newPage();
    await page.setViewport({ width: 800, height: 700 });
    page.on('request', (request) => requests.push(request.url()));
    page.on('pageerror', (error) => pageErrors.push(error.message));
    page.on('console', (message) => {
      if (message.type() === 'error') pageErrors.push(message.text());
    });
    await page.goto(`file://${support.paths.page}`);
  });

  afterEach(async () => {
    await page.close();
  });

  after(async () => {
    if (browser) await browser.close();
    fs.rmSync(folder, { recursive: true, force: true });
  });

  // Waits until `count` sections and every row's duration are shown; returns
  // the milliseconds since start until the rows, and until the durations.
  async function shown(count, start, timeout = 30000) {
    await page.waitForFunction((n) => document.querySelectorAll('.container').length === n, { timeout }, count);
    const rows = performance.now() - start;
    await support.durationsShown(page, timeout);
    return { rows, durations: performance.now() - start };
  }

  async function choose(files, timeout) {
    const start = performance.now();
    await (await page.$('#file')).uploadFile(...files);
    return shown(files.length, start, timeout);
  }

  // Drops the folder on the page as a file manager would (Chromium only).
  async function dropFolder(folderPath, count) {
    const start = performance.now();
    const data = { items: [], files: [folderPath], dragOperationsMask: 1 };
    const cdp = await page.createCDPSession();
    for (const type of ['dragEnter', 'dragOver', 'drop']) {
      await cdp.send('Input.dispatchDragEvent', { type, x: 200, y: 120, data });
    }
    await cdp.detach();
    return shown(count, start);
  }

  function download(start) {
    return support.download(page, start, folder);
  }

  // The suggested file name and the saved bytes.
  async function downloadBytes(selector) {
    const saved = await download(selector);
    return { name: saved.name, bytes: fs.readFileSync(saved.file) };
  }

  function durationText(frames, rate) {
    if (rate === 0) return '–';
    const ms = Math.round((frames * 1000) / rate);
    const pad = (value, digits) => String(value).padStart(digits, '0');
    const [hours, minutes, seconds] = [Math.floor(ms / 3600000), Math.floor(ms / 60000) % 60, Math.floor(ms / 1000) % 60];
    const head = hours > 0 ? `${hours}:${pad(minutes, 2)}` : String(minutes);
    return `${head}:${pad(seconds, 2)}.${pad(ms % 1000, 3)}`;
  }

  async function sections() {
    return page.$$eval('.container', (list) =>
      list.map((section) => ({
        index: section.dataset.containerIndex,
        name: section.dataset.containerName,
        label: section.querySelector('h2').textContent,
        rows: [...section.querySelectorAll('.stream')].map((row) => ({
          name: row.querySelector('.name').textContent,
          channels: row.querySelector('.channels').textContent,
          rate: row.querySelector('.rate').textContent,
          duration: row.querySelector('.duration').textContent,
          message: row.querySelector('.message').textContent,
          control: row.querySelector('[data-stream-index]') ? row.querySelector('[data-stream-index]').dataset.streamIndex : null,
          drawn: row.classList.contains('drawn'),
        })),
      })),
    );
  }

  // What the page must show for a container: its streams as the module
  // reads them, and the file each gives.
  let wasmModule = null; // compiled once, for every container's expectations

  async function expectationsOf(file) {
    wasmModule ??= support.loadModule();
    const wasm = await wasmModule;
    const container = support.openContainer(wasm, file);
    const { streams } = container.streams();
    container.close();
    return { streams, files: support.pageFiles(file, folder).files };
  }

  function checkRows(rows, { streams, files }, label) {
    assert.equal(rows.length, streams.length, label);
    streams.forEach((stream, i) => {
      const row = rows[i];
      assert.equal(row.name, stream.outputName, label);
      assert.match(row.channels, new RegExp(`^${stream.channelCount}\\b`), label);
      assert.equal(row.rate, `${stream.sampleRate} Hz`, label);
      if (stream.error) {
        assert.deepEqual([row.message, row.control, row.duration], [stream.error, null, '–'], label);
      } else {
        const wav = files.get(stream.savedName);
        const frames = wav.readUInt32LE(40) / wav.readUInt16LE(32);
        assert.deepEqual([row.message, row.control], ['', String(stream.index)], label);
        assert.equal(row.duration, durationText(frames, stream.sampleRate), `${label}: ${stream.outputName}`);
      }
    });
  }

  // What a person sees of the element: whether it takes up room on screen.
  function seen(selector) {
    return page.$eval(selector, (e) => e.checkVisibility() && e.getBoundingClientRect().height > 0);
  }

  test('the download-all control cannot be seen before there is something to download', async () => {
    assert.equal(await seen('[data-download-all]'), false);
    const empty = path.join(folder, 'empty_ZOR.DAT');
    const text = path.join(folder, 'text_ZOR.DAT');
    fs.writeFileSync(empty, '');
    fs.writeFileSync(text, Buffer.alloc(5000, 'x'));
    await choose([empty]);
    assert.equal(await page.$eval('#status', (e) => e.textContent), 'empty_ZOR.DAT: no streams (the file is empty or not a container).');
    assert.equal(await seen('[data-download-all]'), false);
    await choose([empty, text]);
    assert.deepEqual(
      (await sections()).map((s) => [s.name, s.rows.length]),
      [['empty_ZOR.DAT', 0], ['text_ZOR.DAT', 0]],
    );
    assert.equal(await seen('[data-download-all]'), false);
    await choose([support.paths.demo]);
    assert.equal(await seen('[data-download-all]'), true);
  });

  test('several containers chosen together: a section each, rows and durations without decoding, the ZIP and the downloads', async () => {
    const files = [support.paths.demo, edge, markers];
    const expected = await Promise.all(files.map(expectationsOf));
    const time = await choose(files);
    console.log(`three small containers: rows after ${time.rows.toFixed(0)} ms, durations after ${time.durations.toFixed(0)} ms`);

    const shownSections = await sections();
    assert.deepEqual(
      shownSections.map((s) => [s.index, s.name, s.label]),
      files.map((file, i) => [String(i), path.basename(file), path.basename(file)]),
    );
    shownSections.forEach((section, i) => checkRows(section.rows, expected[i], section.name));
    // Rows below the window are not decoded (their overview waits for them),
    // yet they show their durations.
    assert.ok(shownSections[1].rows.some((row) => !row.drawn && row.duration !== '…'));

    // Every section folds away, and opens again.
    await page.click('.container[data-container-index="1"] summary');
    assert.equal(await seen('.container[data-container-index="1"] .stream'), false);
    await page.click('.container[data-container-index="1"] summary');
    assert.equal(await seen('.container[data-container-index="1"] .stream'), true);

    // One ZIP file of everything: a folder per container.
    const zip = await download('[data-download-all]');
    assert.equal(zip.name, 'zor2wav.zip');
    const unzipped = support.unzip(zip.file);
    const wanted = new Map();
    files.forEach((file, i) => {
      for (const [name, bytes] of expected[i].files) wanted.set(`${path.basename(file, '.DAT')}/${name}`, bytes);
    });
    assert.deepEqual([...unzipped.keys()].sort(), [...wanted.keys()].sort());
    for (const [name, bytes] of unzipped) assert.ok(bytes.equals(wanted.get(name)), `${name} in the ZIP differs`);

    // Each stream's own download, in the first section.
    for (const stream of expected[0].streams) {
      const saved = await downloadBytes(`.container[data-container-index="0"] [data-stream-index="${stream.index}"]`);
      assert.equal(saved.name, stream.savedName);
      assert.ok(saved.bytes.equals(expected[0].files.get(stream.savedName)), `${stream.savedName} differs`);
    }
  });

  // A file system allows almost any name; a folder of the ZIP file is named
  // after its container by the rule that file names follow, so that no
  // entry leads out of the folder the ZIP file is unpacked into.
  test("the ZIP file's folders are safe and distinct, whatever the containers are called", async () => {
    const named = fs.mkdtempSync(path.join(folder, 'named-'));
    const names = ['...DAT', '..\\..\\evil_ZOR.DAT', 'evil_ZOR.DAT', 'CON.DAT', 'tab\there_ZOR.DAT'];
    const files = names.map((name) => path.join(named, name));
    for (const file of files) fs.copyFileSync(support.paths.demo, file);
    const { files: demoFiles } = support.pageFiles(support.paths.demo, folder);
    await choose(files);
    const unzipped = support.unzip((await download('[data-download-all]')).file);
    const wanted = new Map();
    for (const folderName of ['__', 'evil_ZOR', 'evil_ZOR_1', '_CON', 'tab_here_ZOR']) {
      for (const [name, bytes] of demoFiles) wanted.set(`${folderName}/${name}`, bytes);
    }
    assert.deepEqual([...unzipped.keys()].sort(), [...wanted.keys()].sort());
    for (const [name, bytes] of unzipped) assert.ok(bytes.equals(wanted.get(name)), `${name} in the ZIP differs`);
  });

  // WebDriver BiDi can choose files for a file input but cannot drop a folder
  // or choose one, so this test runs in Chromium only.
  const chromiumOnly = kind === 'chromium' ? {} : { skip: 'a folder can be dropped or chosen only through Chromium\'s automation' };

  test('a folder dropped on the page: its containers at any depth, by path, and every download', chromiumOnly, async () => {
    const game = path.join(folder, 'game');
    for (const [from, to] of [
      [support.paths.demo, 'b/sub/demo_ZOR.DAT'],
      [edge, 'a/edge_ZOR.DAT'],
      [markers, 'c/markers_zor.dat'],
      [edge, 'a/edge_ZOR.DAT.txt'],
    ]) {
      fs.mkdirSync(path.dirname(path.join(game, to)), { recursive: true });
      fs.copyFileSync(from, path.join(game, to));
    }
    await dropFolder(game, 3);
    const shownSections = await sections();
    assert.deepEqual(
      shownSections.map((s) => [s.index, s.name, s.label]),
      [
        ['0', 'edge_ZOR.DAT', 'game/a/edge_ZOR.DAT'],
        ['1', 'demo_ZOR.DAT', 'game/b/sub/demo_ZOR.DAT'],
        ['2', 'markers_zor.dat', 'game/c/markers_zor.dat'],
      ],
    );
    const expected = await expectationsOf(edge);
    checkRows(shownSections[0].rows, expected, 'edge');
    for (const stream of expected.streams.filter((s) => !s.error)) {
      const saved = await downloadBytes(`.container[data-container-index="0"] [data-stream-index="${stream.index}"]`);
      assert.equal(saved.name, stream.savedName);
      assert.ok(saved.bytes.equals(expected.files.get(stream.savedName)), `${stream.savedName} differs`);
    }
  });

  test('playing a stream draws its overview and advances its time, and a click on the overview plays from that point', async () => {
    await page.setViewport({ width: 800, height: 400 });
    await choose([support.paths.demo]);
    const row = '.stream[data-index="2"]';
    assert.equal(await page.$eval(row, (e) => e.classList.contains('drawn')), false);
    await page.$eval(`${row} .cover`, (e) => e.scrollIntoView());
    await page.click(`${row} .cover`);
    await page.waitForFunction(
      (selector) => {
        const audio = document.querySelector(`${selector} audio`);
        const playing = audio.readyState >= 1 && !audio.paused && audio.currentTime > 0.25; // its time advances
        return document.querySelector(selector).classList.contains('drawn') && playing;
      },
      { timeout: 10000 },
      row,
    );
    const inked = await page.$eval(`${row} canvas`, (canvas) => {
      const { data } = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height);
      let count = 0;
      for (let i = 3; i < data.length; i += 4) if (data[i] > 0) ++count;
      return count / (canvas.width * canvas.height);
    });
    assert.ok(inked > 0.05 && inked < 1, `overview ink ${inked}`);

    await page.$eval(`${row} .wave`, (e) => e.scrollIntoView({ block: 'center' }));
    const box = await (await page.$(`${row} .wave`)).boundingBox();
    await page.mouse.click(box.x + box.width * 0.75, box.y + box.height / 2);
    await page.waitForFunction((selector) => document.querySelector(`${selector} audio`).currentTime >= 1.4, {}, row);
    const seconds = await page.$eval(`${row} audio`, (a) => [a.currentTime, a.duration]);
    assert.ok(Math.abs(seconds[1] - 2) < 0.01 && seconds[0] < 1.9, `time ${seconds}`);
  });

  test('the keyboard reaches and works every control, with a visible focus', async () => {
    await choose([support.paths.demo]);
    const focused = () =>
      page.evaluate(() => {
        const e = document.activeElement;
        return { what: e.dataset.streamIndex ?? e.tagName, outline: getComputedStyle(e).outlineStyle };
      });
    // From the start of the page: the two choosers, the download-all control,
    // then the first section's heading, the first overview, player, download.
    const order = [];
    for (let i = 0; i < 7; ++i) {
      await page.keyboard.press('Tab');
      order.push(await focused());
    }
    assert.deepEqual(
      order.map((f) => f.what),
      ['INPUT', 'INPUT', 'BUTTON', 'SUMMARY', 'BUTTON', 'BUTTON', '0'],
    );
    assert.ok(order.slice(2).every((f) => f.outline !== 'none'), JSON.stringify(order));

    // Enter on the download control saves the stream.
    assert.equal((await download(() => page.keyboard.press('Enter'))).name, '0000_MUSIC_STEREO.wav');

    // Space on the section's heading folds it away.
    await page.keyboard.down('Shift');
    for (let i = 0; i < 3; ++i) await page.keyboard.press('Tab');
    await page.keyboard.up('Shift');
    assert.equal((await focused()).what, 'SUMMARY');
    await page.keyboard.press(' ');
    await page.waitForFunction(() => !document.querySelector('.container details').open, { timeout: 5000 });
  });

  // A sparse container over 1 GiB: a small stream, a stereo stream of 1 GiB
  // of zero bytes, a small stream behind it, and a mono stream of zero bytes
  // too long for a WAV file (599187 blocks of 3584 frames: 2 bytes a frame
  // pass 4 GiB).
  function makeLargeContainer(file) {
    const blocks = 2 ** 18; // per channel: 1 GiB of payload
    const tooLongBlocks = 599187;
    const first = support.stream({ name: 'FIRST', channels: 1, rate: 22050, blocks: 3, seed: 11 });
    const large = support.stream({ name: 'LARGE', channels: 2, rate: 44100, blocks: 0, seed: 0 });
    large.writeUInt32LE(blocks * 2048, 8);
    const last = support.stream({ name: 'LAST', channels: 2, rate: 44100, blocks: 2, seed: 12 });
    const tooLong = support.stream({ name: 'TOO_LONG', channels: 1, rate: 44100, blocks: 0, seed: 0 });
    tooLong.writeUInt32LE(tooLongBlocks * 2048, 8);
    const fd = fs.openSync(file, 'w');
    fs.writeSync(fd, Buffer.concat([first, large]));
    const lastAt = first.length + large.length + blocks * 4096;
    fs.writeSync(fd, Buffer.concat([last, tooLong]), 0, last.length + tooLong.length, lastAt);
    fs.ftruncateSync(fd, lastAt + last.length + tooLong.length + tooLongBlocks * 2048);
    fs.closeSync(fd);
    // The same streams with 1 block of zero bytes in the middle: the same
    // history before the last stream, so the converter's file of it.
    const small = path.join(fs.mkdtempSync(path.join(folder, 'small-')), 'small_ZOR.DAT');
    large.writeUInt32LE(2048, 8);
    fs.writeFileSync(small, Buffer.concat([first, large, Buffer.alloc(4096), last]));
    return { frames: blocks * 3584, lastWav: support.nativeFiles(small, folder).files.get('0002_LAST.wav') };
  }

  test('a container over 1 GiB shows its rows at once, refuses a stream too long for a WAV file and saves the stream behind its large one', async () => {
    const file = path.join(folder, 'large_ZOR.DAT');
    const { frames, lastWav } = makeLargeContainer(file);
    try {
      const time = await choose([file], 120000);
      console.log(
        `container of ${fs.statSync(file).size} bytes: rows after ${time.rows.toFixed(0)} ms, durations after ${time.durations.toFixed(0)} ms`,
      );
      const [section] = await sections();
      assert.deepEqual(
        section.rows.map((r) => [r.name, r.duration, r.message]),
        [
          ['0000_FIRST.wav', durationText(3 * 3584, 22050), ''],
          ['0001_LARGE.wav', durationText(frames, 44100), ''],
          ['0002_LAST.wav', durationText(2 * 3584, 44100), ''],
          ['0003_TOO_LONG.wav', '–', 'error : wav file size limit reached. (4294967296 bytes)'],
        ],
      );
      assert.equal(section.rows[3].control, null);
      assert.equal(section.rows[1].drawn, false); // counted, not decoded
      const saved = await downloadBytes('[data-stream-index="2"]');
      assert.equal(saved.name, '0002_LAST.wav');
      assert.ok(saved.bytes.equals(lastWav), '0002_LAST.wav differs');
    } finally {
      fs.rmSync(file);
    }
  });

  test('axe-core finds no accessibility violations, before and after containers are chosen', async () => {
    await page.addScriptTag({ path: require.resolve('axe-core') });
    const violations = () =>
      page.evaluate(async () => {
        const result = await axe.run(document);
        return result.violations.map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`);
      });
    assert.deepEqual(await violations(), []);
    await choose([support.paths.demo, edge]);
    await page.waitForSelector('.stream.drawn');
    await page.click('.stream[data-index="0"] .cover');
    await page.waitForFunction(() => document.querySelector('.stream[data-index="0"] audio').readyState >= 1);
    assert.deepEqual(await violations(), []);
  });

  test('the pages made no request of their own and no script error', () => {
    const own = requests.filter((url) => !/^(file:|blob:|data:)/.test(url));
    assert.deepEqual(own, []);
    const pages = requests.filter((url) => url.startsWith('file:'));
    assert.ok(pages.every((url) => url === `file://${support.paths.page}`), pages.join('\n'));
    assert.deepEqual(pageErrors, []);
  });
}
