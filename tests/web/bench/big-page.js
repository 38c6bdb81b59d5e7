// A large container in the page, in headless Chromium: the time until its
// rows and its durations are shown, the download of its first stream and
// (with "zip") of the ZIP file, each compared with the native converter's
// files, and the peak memory of Chromium's processes meanwhile.
//
// Usage: node big-page.js CONTAINER FOLDER [zip]
'use strict';
const { execFileSync } = require('node:child_process');
const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');
const support = require('../support');

// Resident memory of the browser's processes, in KiB: the peak of each kind
// (browser, renderer, gpu-process, ...) and of their sum, sampled until
// stopped.
function watchMemory(rootPid) {
  const peak = { total: 0, kinds: {} };
  const sample = () => {
    let out = '';
    try {
      out = execFileSync('ps', ['-e', '-o', 'pid=,ppid=,rss=,args='], { encoding: 'utf8' });
    } catch {
      return;
    }
    const rows = out
      .trim()
      .split('\n')
      .map((line) => {
        const [pid, ppid, rss, ...args] = line.trim().split(/\s+/);
        const type = args.find((a) => a.startsWith('--type='));
        return [Number(pid), Number(ppid), Number(rss), type ? type.slice(7) : 'browser'];
      });
    const family = new Set([rootPid]);
    for (let grew = true; grew; ) {
      grew = false;
      for (const [pid, ppid] of rows) {
        if (family.has(ppid) && !family.has(pid)) {
          family.add(pid);
          grew = true;
        }
      }
    }
    const mine = rows.filter(([pid]) => family.has(pid));
    for (const [, , rss, kind] of mine) peak.kinds[kind] = Math.max(peak.kinds[kind] || 0, rss);
    peak.total = Math.max(peak.total, mine.reduce((sum, [, , rss]) => sum + rss, 0));
  };
  const timer = setInterval(sample, 100);
  return { peak, stop: () => clearInterval(timer) };
}

function digest(file) {
  const hash = crypto.createHash('sha256');
  const fd = fs.openSync(file, 'r');
  const buffer = Buffer.alloc(16 << 20);
  let n;
  while ((n = fs.readSync(fd, buffer, 0, buffer.length, null)) > 0) hash.update(buffer.subarray(0, n));
  fs.closeSync(fd);
  return hash.digest('hex');
}

async function main() {
  const [container, folder, zipToo] = process.argv.slice(2);
  fs.mkdirSync(folder, { recursive: true });
  const native = fs.mkdtempSync(path.join(folder, 'native-'));
  execFileSync(support.paths.converter, [path.resolve(container), native + path.sep], { stdio: 'ignore' });
  const expected = new Map(fs.readdirSync(native).map((name) => [name, path.join(native, name)]));

  const browser = await support.launchChromium();
  const memory = watchMemory(browser.process().pid);
  try {
    const page = await browser.newPage();
    await page.goto(`file://${support.paths.page}`);
    const start = performance.now();
    await (await page.$('#file')).uploadFile(container);
    await page.waitForSelector('.container', { timeout: 120000 });
    const shown = performance.now() - start;
    await support.durationsShown(page, 600000, 200);
    const measured = performance.now() - start;
    console.log(`rows shown after ${shown.toFixed(0)} ms, durations after ${measured.toFixed(0)} ms`);

    const download = async (selector) => {
      const t0 = performance.now();
      const saved = await support.download(page, selector, folder);
      console.log(`${saved.name}: saved after ${((performance.now() - t0) / 1000).toFixed(1)} s`);
      return saved;
    };

    // The row's progress bar, seen while the stream decodes (a small stream
    // in view may be decoded before it is asked for).
    let progressSeen = 0;
    const watchProgress = setInterval(async () => {
      const value = await page
        .$eval('.stream[data-index="0"] .progress', (bar) => (bar.hidden ? 0 : bar.value))
        .catch(() => 0);
      progressSeen = Math.max(progressSeen, value);
    }, 100);
    const first = await download('[data-stream-index="0"]');
    clearInterval(watchProgress);
    console.log(`progress bar seen up to ${(progressSeen * 100).toFixed(0)} %`);
    const same = digest(first.file) === digest(expected.get(first.name));
    console.log(`${first.name}: ${fs.statSync(first.file).size} bytes, ${same ? 'same as' : 'DIFFERENT FROM'} the converter's`);
    fs.rmSync(first.file);
    if (zipToo !== 'zip') return;
    const zip = await download('[data-download-all]');
    console.log(`${zip.name}: ${fs.statSync(zip.file).size} bytes`);
    const listing = execFileSync('python3', ['-c', [
      'import sys, zipfile, hashlib',
      'z = zipfile.ZipFile(sys.argv[1])',
      'for i in z.infolist():',
      '    h = hashlib.sha256()',
      '    with z.open(i) as f:',
      '        for b in iter(lambda: f.read(1 << 24), b""): h.update(b)',
      '    print(i.filename, h.hexdigest())',
    ].join('\n'), zip.file], { encoding: 'utf8' });
    for (const line of listing.trim().split('\n')) {
      const [name, hash] = line.split(' ');
      const same = hash === digest(expected.get(path.basename(name)));
      console.log(`  ${name} in the ZIP: ${same ? 'same as' : 'DIFFERENT FROM'} the converter's`);
    }
  } finally {
    memory.stop();
    await browser.close();
    const mib = (kib) => `${(kib / 1024).toFixed(0)} MiB`;
    const kinds = Object.entries(memory.peak.kinds).map(([kind, kib]) => `${kind} ${mib(kib)}`);
    console.log(`peak resident memory of Chromium: ${kinds.join(', ')}; all processes ${mib(memory.peak.total)}`);
  }
}

main();
