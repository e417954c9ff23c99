// The preview's update time: from a change of the Threshold control to the new picture decoded in
// the page, on 1080p and 4K frames at 8-bit, 16-bit and float, in Debian's headless chromium.
// Run by hand: node tests/browser/bench.mjs (QZ_TOOL names the tool, QZ_BENCH_UPDATES the count).
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { nextPicture, openPreview } from './harness.mjs';

const updates = Number(process.env.QZ_BENCH_UPDATES ?? 15);
const sizes = [['1080p', '1920x1080'], ['4K', '3840x2160']];
const depths = [['8-bit', 'uint8', 'png'], ['16-bit', 'uint16', 'tif'], ['float', 'float', 'exr']];

// An opaque frame of a colour gradient with noise, as footage is: every measure spreads, and the
// result's edges are ragged.
function makeFrame(file, size, type) {
  execFileSync('oiiotool', [
    '--pattern', 'fill:topleft=0,0,0:topright=1,0,0:bottomleft=0,1,0:bottomright=0,0,1', size, '3',
    '--pattern', 'noise:type=uniform:min=0:max=0.15', size, '3', '--add', '--ch', 'R,G,B,A=1.0',
    '-d', type, '-o', file]);
}

const folder = mkdtempSync(path.join(tmpdir(), 'qz-preview-bench-'));
process.once('exit', () => rmSync(folder, { recursive: true, force: true }));
console.log(`update time, ms, over ${updates} Threshold changes each`);
console.log('frame   depth    median   min     max');
for (const [sizeName, size] of sizes) {
  for (const [depthName, type, extension] of depths) {
    const file = path.join(folder, `${sizeName}-${depthName}.${extension}`);
    makeFrame(file, size, type);
    const preview = await openPreview([file]);
    const times = [];
    for (let i = 0; i < updates; ++i) {
      const count = await preview.page.evaluate(() => window.qzPreview.updates);
      await preview.page.fill('#threshold', String(0.3 + 0.4 * (i % 2) + i / 1000));
      times.push(await nextPicture(preview.page, count));
    }
    await preview.close();
    times.sort((a, b) => a - b);
    const median = times[Math.floor(times.length / 2)];
    console.log(`${sizeName.padEnd(8)}${depthName.padEnd(9)}${median.toFixed(1).padStart(6)}` +
                `${times[0].toFixed(1).padStart(8)}${times.at(-1).toFixed(1).padStart(8)}`);
  }
}
