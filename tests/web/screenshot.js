// The README's picture of the page: the demo container chosen, the first
// stream's player loaded. Usage: node screenshot.js OUT.png [light|dark] [WIDTH]
'use strict';
const puppeteer = require('puppeteer-core');
const support = require('./support');

async function main() {
  const [out, scheme = 'light', width = '760'] = process.argv.slice(2);
  const browser = await puppeteer.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-dev-shm-usage', '--mute-audio', '--autoplay-policy=no-user-gesture-required'],
  });
  try {
    const page = await browser.newPage();
    await page.setViewport({ width: Number(width), height: 600, deviceScaleFactor: 1 });
    await page.emulateMediaFeatures([{ name: 'prefers-color-scheme', value: scheme }]);
    await page.goto(`file://${support.paths.page}`);
    await (await page.$('#file')).uploadFile(support.paths.demo);
    await page.waitForFunction(() =>
      [...document.querySelectorAll('.stream .duration')].every((d) => d.textContent !== '…'),
    );
    await page.click('.stream[data-index="0"] .cover');
    await page.waitForFunction(() => document.querySelector('.stream[data-index="0"] audio').readyState >= 1);
    await page.evaluate(() => {
      const audio = document.querySelector('.stream[data-index="0"] audio');
      audio.pause();
      audio.currentTime = 0;
      document.activeElement.blur();
    });
    await new Promise((resolve) => setTimeout(resolve, 300));
    await page.screenshot({ path: out, fullPage: true });
  } finally {
    await browser.close();
  }
}

main();
