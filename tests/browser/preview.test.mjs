// qz-threshold preview in a real browser: the page loads, every control re-renders the picture
// and changes the command, a refused value shows its message, and the picture shown is, pixel for
// pixel, what the command it shows renders. Saves a screenshot of the page.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { PNG } from 'pngjs';
import { nextPicture, openPreview, tool } from './harness.mjs';

const root = path.resolve(import.meta.dirname, '../..');
const folder = mkdtempSync(path.join(tmpdir(), 'qz-preview-test-'));
const sample = path.join(folder, 'colours.png');
copyFileSync(path.join(root, 'samples/colours-rgba8.png'), sample);
after(() => rmSync(folder, { recursive: true, force: true }));

// The PNG bytes of the picture the page shows in canvas `id`.
async function shownPng(page, id = 'after') {
  const bytes = await page.evaluate(async (canvas) => {
    const png = window.qzPreview.pictures[canvas];
    return Array.from(new Uint8Array(await png.arrayBuffer()));
  }, id);
  return Buffer.from(bytes);
}

// Clicks a slider at `fraction` of its width, as a user drags it there.
async function slide(page, selector, fraction) {
  const box = await page.locator(selector).boundingBox();
  await page.mouse.click(box.x + box.width * fraction, box.y + box.height / 2);
}

// Runs `change`, waits for the picture it causes and returns what the page then shows.
async function afterChange(page, change) {
  const count = await page.evaluate(() => window.qzPreview.updates);
  await change();
  await nextPicture(page, count);
  return { png: await shownPng(page), command: await page.textContent('#command') };
}

describe('one frame', () => {
  let preview, page;
  before(async () => {
    preview = await openPreview([sample]);
    page = preview.page;
  });
  after(async () => {
    assert.equal(await preview?.close(), 0, 'Ctrl-C stops the preview cleanly');
  });

  test('loads with the host\'s defaults', async () => {
    assert.equal(await page.inputValue('#threshold'), '0.5');
    assert.equal(await page.inputValue('#channel'), 'luminance');
    assert.equal(await page.isChecked('#invert'), false);
    assert.equal(await page.inputValue('#blend'), '0');
    assert.match(await page.textContent('#command'), new RegExp(
      '^qz-threshold render \\S+colours\\.png -o \\S+colours-threshold\\.png ' +
      '--threshold 0\\.5 --channel luminance --blend 0$'));
    assert.ok(await page.isHidden('#sequence'));
  });

  test('every control renders anew and changes the command', async () => {
    const moves = [
      ['Threshold', () => slide(page, '#threshold-slider', 0.25), /--threshold 0\.2\d*/],
      ['Channel', () => page.selectOption('#channel', 'rgb'), /--channel rgb/],
      ['Invert', () => page.check('#invert'), /--invert/],
      ['Blend w. Original', () => page.fill('#blend', '40'), /--blend 0\.4( |$)/],
    ];
    let shown = { png: await shownPng(page), command: await page.textContent('#command') };
    for (const [control, move, expected] of moves) {
      const next = await afterChange(page, move);
      assert.ok(!next.png.equals(shown.png), `${control}: the picture changes`);
      assert.notEqual(next.command, shown.command, `${control}: the command changes`);
      assert.match(next.command, expected, control);
      shown = next;
    }
  });

  test('the histogram marks Otsu and triangle, and a click on a mark takes its value', async () => {
    await page.waitForSelector('#histogram-panel:not([hidden])');
    const panel = await page.evaluate(() => window.qzPreview.histogram);
    assert.equal(panel.columns.length, 256);
    assert.equal(await page.textContent('#outside'), 'No values outside 0 to 1.');
    for (const mark of ['otsu', 'triangle']) {
      const { command } = await afterChange(page, () => page.click(`#${mark}`));
      assert.equal(Number(await page.inputValue('#threshold')), panel[mark]);
      assert.ok(command.includes(` --threshold ${panel[mark]} `), command);
    }
    const box = await page.locator('#histogram').boundingBox();
    await afterChange(page, () => page.mouse.click(box.x + box.width * panel.otsu, box.y + 10));
    assert.equal(Number(await page.inputValue('#threshold')), panel.otsu);
  });

  test('the wipe shows the frame as read, and zoom shows every pixel', async () => {
    await slide(page, '#wipe', 0.5);
    const clip = await page.$eval('#before', (image) => image.style.clipPath);
    assert.match(clip, /^inset\(0(px)? (49|50)\.?\d*% 0(px)? 0(px)?\)$/);
    const source = PNG.sync.read(await shownPng(page, 'before'));
    const original = PNG.sync.read(readFileSync(sample));
    assert.ok(source.data.equals(original.data), 'the before picture is the file\'s pixels');
    await page.check('#actual-size');
    const [natural, shownWidth] = await page.$eval('#after', (c) => [c.width, c.clientWidth]);
    assert.equal(shownWidth, natural);
    await page.uncheck('#actual-size');
  });

  test('"Copy command" copies the command shown', async () => {
    await page.context().grantPermissions(['clipboard-read', 'clipboard-write']);
    await page.click('#copy');
    await page.waitForFunction(() => document.querySelector('#status').textContent
                                     === 'command copied');
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()),
                 await page.textContent('#command'));
  });

  test('a value out of range is refused with the server\'s message', async () => {
    await page.fill('#threshold', '1.5');
    await page.waitForSelector('#error:not([hidden])');
    assert.equal(await page.textContent('#error'),
                 'Threshold: \'1.5\' is out of range; give a value from 0 to 1');
    await afterChange(page, () => page.fill('#threshold', '0.3'));
    assert.ok(await page.isHidden('#error'));
  });

  test('the picture is what the command shown renders', async () => {
    const { png, command } = await afterChange(page, () => slide(page, '#blend-slider', 0.3));
    execFileSync('sh', ['-c', command], {
      env: { ...process.env, PATH: `${path.dirname(tool)}:${process.env.PATH}` },
    });
    const rendered = PNG.sync.read(readFileSync(path.join(folder, 'colours-threshold.png')));
    const shown = PNG.sync.read(png);
    assert.deepEqual([shown.width, shown.height], [rendered.width, rendered.height]);
    assert.ok(shown.data.equals(rendered.data), 'the same pixels');
  });

  test('saves a screenshot', async () => {
    await afterChange(page, () => page.fill('#blend', '0'));
    await slide(page, '#wipe', 0.3);
    await page.$eval('#panel', (panel) => { panel.scrollTop = 0; });
    const file = process.env.QZ_SCREENSHOT ?? path.join(folder, 'preview.png');
    await page.screenshot({ path: file });
    assert.ok(readFileSync(file).length > 0);
  });
});

describe('a sequence', () => {
  let preview, page;
  before(async () => {
    // Three different frames: the sample rendered at three thresholds.
    for (const [frame, threshold] of [[1, '0.2'], [2, '0.5'], [3, '0.8']])
      execFileSync(tool, ['render', sample, '-o', path.join(folder, `seq.000${frame}.png`),
                          '--threshold', threshold, '--channel', 'rgb']);
    preview = await openPreview([path.join(folder, 'seq.####.png'), '--frames', '1-3']);
    page = preview.page;
  });
  after(async () => preview?.close());

  test('the scrubber renders each frame', async () => {
    assert.ok(await page.isVisible('#sequence'));
    const first = { png: await shownPng(page), source: await shownPng(page, 'before') };
    const last = await afterChange(page, () => slide(page, '#frame-slider', 0.97));
    assert.equal(await page.inputValue('#frame'), '3');
    assert.ok(!last.png.equals(first.png), 'the picture changes');
    assert.ok(!(await shownPng(page, 'before')).equals(first.source), 'the source changes');
    assert.match(last.command, /seq\.####\.png' -o '\S+seq\.####-threshold\.png' --frames 1-3 /);
  });
});
