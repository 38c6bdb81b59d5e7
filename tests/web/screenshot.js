// The README's picture of the page: three containers chosen together, their
// streams' overviews drawn, the first stream's player loaded, the second
// section folded away. Usage: node screenshot.js OUT.png [light|dark] [WIDTH]
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const support = require('./support');

async function main() {
  const [out, scheme = 'light', width = '760'] = process.argv.slice(2);
  const folder = support.tempFolder('zor2wav-screenshot-');
  const browser = await support.launchChromium(['--mute-audio', '--autoplay-policy=no-user-gesture-required']);
  try {
    const made = support.testContainers(folder);
    const files = [support.paths.demo, ...['stereo', 'markers'].map((n) => made.find((f) => path.basename(f) === `${n}_ZOR.DAT`))];
    const page = await browser.newPage();
    await page.setViewport({ width: Number(width), height: 3000, deviceScaleFactor: 1 });
    await page.emulateMediaFeatures([{ name: 'prefers-color-scheme', value: scheme }]);
    await page.goto(`file://${support.paths.page}`);
    await (await page.$('#file')).uploadFile(...files);
    await page.waitForFunction(
      (count) =>
        document.querySelectorAll('.container').length === count &&
        [...document.querySelectorAll('.stream:not(.refused)')].every((row) => row.classList.contains('drawn')),
      { timeout: 60000 },
      files.length,
    );
    await page.click('.stream[data-index="0"] .cover');
    await page.waitForFunction(() => document.querySelector('.stream[data-index="0"] audio').readyState >= 1);
    await page.evaluate(() => {
      const audio = document.querySelector('.stream[data-index="0"] audio');
      audio.pause();
      audio.currentTime = 0;
      document.activeElement.blur();
      document.querySelector('.container[data-container-index="1"] details').open = false;
    });
    await new Promise((resolve) => setTimeout(resolve, 300));
    const height = await page.evaluate(() => Math.ceil(document.querySelector('footer').getBoundingClientRect().bottom) + 20);
    await page.setViewport({ width: Number(width), height, deviceScaleFactor: 1 });
    await page.screenshot({ path: out, fullPage: true });
  } finally {
    await browser.close();
    fs.rmSync(folder, { recursive: true, force: true });
  }
}

main();
