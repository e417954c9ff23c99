// SPDX-License-Identifier: GPL-2.0-or-later
// The preview's speed, in Debian's headless chromium with a 1920x1080 window:
// - change: from a change of the Threshold control to the first picture that shows it, on 1080p
//   and 4K frames at 8-bit, 16-bit and float, with Blend w. Original at 0% and at 40%; "full" is
//   to the picture at the frame's own size, where the first one was at the viewer's size;
// - scrub: from a change of frame to its picture, on a 1080p sequence, each frame first seen
//   ("cold") and seen again ("warm");
// - first: from opening the page to its first picture, at 1080p.
// Run by hand: node tests/browser/bench.mjs (QZ_TOOL names the tool, QZ_BENCH_UPDATES the count).
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { nextPicture, openBrowser, startPreview } from './harness.mjs';

const updates = Number(process.env.QZ_BENCH_UPDATES ?? 15);
const viewport = { width: 1920, height: 1080 };
const sizes = [['1080p', '1920x1080'], ['4K', '3840x2160']];
const depths = [['8-bit', 'uint8', 'png'], ['16-bit', 'uint16', 'tif'], ['float', 'float', 'exr']];
const sequenceFrames = 8;

// An opaque frame of a colour gradient with noise, as footage is: every measure spreads, and the
// result's edges are ragged. `seed` makes each frame of a sequence its own.
function makeFrame(file, size, type, seed = 0) {
  execFileSync('oiiotool', [
    '--pattern', 'fill:topleft=0,0,0:topright=1,0,0:bottomleft=0,1,0:bottomright=0,0,1', size, '3',
    '--pattern', `noise:type=uniform:min=0:max=0.15:seed=${seed}`, size, '3', '--add',
    '--ch', 'R,G,B,A=1.0', '-d', type, '-o', file]);
}

// The preview of ARGS in a new browser; resolves once its first picture shows, with the time
// from the page's opening to that picture.
async function open(args) {
  const server = await startPreview(args);
  const browser = await openBrowser({ viewport });
  const opened = performance.now();
  await browser.page.goto(server.address);
  await nextPicture(browser.page, 0);
  const first = performance.now() - opened;
  return {
    page: browser.page, first,
    close: async () => { await browser.close(); await server.stop(); },
  };
}

// Runs `change` and resolves to [ms to the first picture, ms to the full-size one].
async function timeChange(page, change) {
  const count = await page.evaluate(() => window.qzPreview.updates);
  await change();
  const first = await nextPicture(page, count);
  await page.waitForFunction(() => !window.qzPreview.busy, null, { timeout: 30000 });
  const full = await page.evaluate(() => window.qzPreview.lastFullMs);
  return [first, full ?? first];
}

const median = (times) => [...times].sort((a, b) => a - b)[Math.floor(times.length / 2)];
const cell = (value, width = 8) => value.toFixed(1).padStart(width);

function row(name, times, fulls) {
  console.log(`${name.padEnd(30)}${cell(median(times))}${cell(Math.max(...times))}` +
              `${cell(median(fulls))}${cell(Math.max(...fulls))}`);
}

const folder = mkdtempSync(path.join(tmpdir(), 'qz-preview-bench-'));
process.once('exit', () => rmSync(folder, { recursive: true, force: true }));
console.log(`ms; change: over ${updates} Threshold changes each; window ${viewport.width}x` +
            `${viewport.height}`);
console.log(`${'case'.padEnd(30)}  median     max  median     max`);
console.log(`${''.padEnd(30)}   (first picture)  (full size)`);
const firsts = [];
for (const [sizeName, size] of sizes) {
  for (const [depthName, type, extension] of depths) {
    const file = path.join(folder, `${sizeName}-${depthName}.${extension}`);
    makeFrame(file, size, type);
    const preview = await open([file]);
    if (sizeName === '1080p') firsts.push([depthName, preview.first]);
    for (const blend of ['0', '40']) {
      if (blend !== '0')
        await timeChange(preview.page, () => preview.page.fill('#blend', blend));
      const times = [], fulls = [];
      for (let i = 0; i < updates; ++i) {
        const value = String(0.3 + 0.4 * (i % 2) + i / 1000);
        const [first, full] = await timeChange(preview.page,
                                               () => preview.page.fill('#threshold', value));
        times.push(first);
        fulls.push(full);
      }
      row(`change ${sizeName} ${depthName} blend ${blend}%`, times, fulls);
    }
    await preview.close();
  }
}
for (const [depthName, type, extension] of depths) {
  const pattern = path.join(folder, `seq-${depthName}.####.${extension}`);
  for (let frame = 1; frame <= sequenceFrames; ++frame)
    makeFrame(pattern.replace('####', String(frame).padStart(4, '0')), '1920x1080', type, frame);
  const preview = await open([pattern, '--frames', `1-${sequenceFrames}`]);
  for (const [name, order] of [['cold', [2, 3, 4, 5, 6, 7, 8]], ['warm', [7, 6, 5, 4, 3, 2, 1]]]) {
    const times = [], fulls = [];
    for (const frame of order) {
      const [first, full] = await timeChange(preview.page,
                                             () => preview.page.fill('#frame', String(frame)));
      times.push(first);
      fulls.push(full);
    }
    row(`scrub 1080p ${depthName} ${name}`, times, fulls);
  }
  await preview.close();
}
for (const [depthName, first] of firsts)
  console.log(`${`first picture 1080p ${depthName}`.padEnd(30)}${cell(first)}`);
