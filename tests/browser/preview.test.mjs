// SPDX-License-Identifier: GPL-2.0-or-later
// qz-threshold preview in a real browser: the page loads, every control re-renders the picture
// and changes the command, a refused value shows its message beside its field, and the picture
// shown is, pixel for pixel, what the command it shows renders; the layout at three window sizes
// (saving a screenshot of each), the wipe, zoom and pan, the histogram, the settings kept in the
// address, a stopped server, a sequence's automatic thresholds, ramp, frame keys and the Render
// button, axe-core's accessibility rules, and a page of another port or site that holds the token
// but can neither render nor write.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import http from 'node:http';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, describe, test } from 'node:test';
import { PNG } from 'pngjs';
import { nextPicture, openBrowser, openPreview, startPreview, tool } from './harness.mjs';

const root = fileURLToPath(new URL('../..', import.meta.url));
const folder = mkdtempSync(path.join(tmpdir(), 'qz-preview-test-'));
const sample = path.join(folder, 'colours.png');
copyFileSync(path.join(root, 'samples/colours-rgba8.png'), sample);
after(() => rmSync(folder, { recursive: true, force: true }));
// Where the screenshots go: QZ_SCREENSHOTS names a folder to keep them in.
const screenshots = process.env.QZ_SCREENSHOTS ?? path.join(folder, 'screenshots');
mkdirSync(screenshots, { recursive: true });
const axeSource = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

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

const settled = (page) => page.waitForFunction(() => !window.qzPreview.busy, null,
                                               { timeout: 30000 });

// Runs `change`, waits for the picture it causes, at the frame's own size, and returns what the
// page then shows.
async function afterChange(page, change) {
  const count = await page.evaluate(() => window.qzPreview.updates);
  await change();
  await nextPicture(page, count);
  await settled(page);
  return { png: await shownPng(page), command: await page.textContent('#command') };
}

// The contrast ratio of two colours #rrggbb, as WCAG defines it.
function contrast(a, b) {
  const luminance = (hex) => {
    const [r, g, b] = [1, 3, 5].map((i) => {
      const c = parseInt(hex.slice(i, i + 2), 16) / 255;
      return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
  };
  const [high, low] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (high + 0.05) / (low + 0.05);
}

// axe-core's findings that are serious or critical, as "rule: element" lines.
async function seriousFindings(page) {
  await page.evaluate(axeSource);  // evaluated by the browser's devtools, past the page's policy
  const results = await page.evaluate(() => window.axe.run(document));
  return results.violations.filter((v) => v.impact === 'serious' || v.impact === 'critical')
    .flatMap((v) => v.nodes.map((node) => `${v.id}: ${node.target.join(' ')}`));
}

const stageTransform = (page) => page.$eval('#stage', (stage) => stage.style.transform);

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
    assert.match(await page.textContent('#input-name'), /240 × 150, 8-bit$/);
  });

  test('every control renders anew and changes the command', async () => {
    const moves = [
      ['Threshold', () => slide(page, '#threshold-slider', 0.25), /--threshold 0\.2\d*/],
      ['Channel', () => page.selectOption('#channel', 'rgb'), /--channel rgb/],
      ['Invert', () => page.check('#invert'), /--invert/],
      ['Blend w. Original', () => page.fill('#blend', '40'), /--blend 0\.4( |$)/],
      ['Automatic threshold', () => page.selectOption('#threshold-mode', 'auto:triangle'),
       /--threshold auto:triangle /],
      ['Percentile', async () => {
        await page.selectOption('#threshold-mode', 'auto:percentile');
        await page.fill('#percentile', '30');
      }, /--threshold auto:percentile:30 /],
    ];
    let shown = { png: await shownPng(page), command: await page.textContent('#command') };
    for (const [control, move, expected] of moves) {
      const next = await afterChange(page, move);
      assert.ok(!next.png.equals(shown.png), `${control}: the picture changes`);
      assert.notEqual(next.command, shown.command, `${control}: the command changes`);
      assert.match(next.command, expected, control);
      shown = next;
    }
    assert.match(await page.textContent('#auto-value'), /^Threshold 0\.\d+$/);
    assert.ok(!(await page.textContent('#command')).includes('--auto-over'),
              'an image is thresholded per frame, the default');
    await afterChange(page, () => page.selectOption('#threshold-mode', 'manual'));
  });

  test('values written into fields keep to the step, and a decimal comma is a point', async () => {
    await slide(page, '#threshold-slider', 0.337);
    assert.match(await page.inputValue('#threshold'), /^0\.\d{1,3}$/);
    await slide(page, '#blend-slider', 0.4321);
    assert.match(await page.inputValue('#blend'), /^\d+(\.\d)?$/);
    const { command } = await afterChange(page, () => page.fill('#threshold', '0,25'));
    assert.match(command, / --threshold 0\.25 /);
  });

  test('the histogram is the panel\'s width, marks Otsu and triangle in colours that stand out, ' +
       'and a click or a drag on it sets the threshold', async () => {
    await page.waitForSelector('#histogram-panel:not([hidden])');
    const panel = await page.evaluate(() => window.qzPreview.histogram);
    assert.equal(panel.columns.length, 256);
    assert.equal(await page.textContent('#outside'), 'No values outside 0 to 1.');
    assert.ok(await page.isHidden('#clamped'), 'no 8-bit level lies beyond the slider');
    const [canvasWidth, fieldsetWidth] = await page.$eval('#histogram', (canvas) => [
      canvas.clientWidth, canvas.parentElement.clientWidth]);
    assert.ok(canvasWidth >= fieldsetWidth - 30, `${canvasWidth} of ${fieldsetWidth} px wide`);
    const colours = await page.evaluate(() => window.qzPreview.colours);
    for (const mark of ['threshold', 'otsu', 'triangle'])
      assert.ok(contrast(colours[mark], colours.bars) >= 3, `${mark} against the bars`);
    for (const mark of ['otsu', 'triangle']) {
      const { command } = await afterChange(page, () => page.click(`#${mark}`));
      assert.equal(Number(await page.inputValue('#threshold')), panel[mark].value);
      assert.ok(command.includes(` --threshold ${panel[mark].value} `), command);
    }
    const box = await page.locator('#histogram').boundingBox();
    await afterChange(page, () => page.mouse.click(box.x + box.width * panel.otsu.value,
                                                   box.y + 10));
    assert.equal(Number(await page.inputValue('#threshold')), panel.otsu.value);
    // A drag renders while it moves, not only where it ends, which is away from the marks, where
    // the drag would take a mark's value.
    const target = [0.85, 0.62, 0.35].find((x) => ['otsu', 'triangle'].every(
      (mark) => Math.abs(panel[mark].value - x) > 0.05));
    await page.mouse.move(box.x + box.width * 0.2, box.y + 10);
    await page.mouse.down();
    const count = await page.evaluate(() => window.qzPreview.updates);
    await page.mouse.move(box.x + box.width * target, box.y + 10, { steps: 4 });
    await nextPicture(page, count);
    await page.mouse.up();
    await settled(page);
    const dropped = Number(await page.inputValue('#threshold'));
    assert.ok(Math.abs(dropped - target) < 0.01, `dropped at ${dropped}, not ${target}`);
    // Linear and logarithmic counts draw differently; the choice is kept.
    const drawn = () => page.$eval('#histogram', (canvas) => canvas.toDataURL());
    const logarithmic = await drawn();
    await page.uncheck('#log-scale');
    assert.notEqual(await drawn(), logarithmic);
    await page.check('#log-scale');
    // From the keyboard: the histogram takes focus and its arrows move the threshold.
    await page.focus('#histogram');
    const from = Number(await page.inputValue('#threshold'));
    await afterChange(page, () => page.keyboard.press('Shift+ArrowRight'));
    assert.equal(Number(await page.inputValue('#threshold')), Number((from + 0.01).toFixed(3)));
  });

  test('the wipe divider shows the frame as read, B shows it while held', async () => {
    const stage = await page.locator('#stage').boundingBox();
    const wipe = await page.locator('#wipe').boundingBox();
    await page.mouse.move(wipe.x + wipe.width / 2, stage.y + stage.height / 2);
    await page.mouse.down();
    await page.mouse.move(stage.x + stage.width * 0.25, stage.y + stage.height / 2, { steps: 3 });
    await page.mouse.up();
    const clip = await page.$eval('#before', (canvas) => canvas.style.clipPath);
    assert.match(clip, /^inset\(0(px)? 7[45]\.?\d*% 0(px)? 0(px)?\)$/);
    assert.ok(await page.isVisible('#after-label'));
    const source = PNG.sync.read(await shownPng(page, 'before'));
    const original = PNG.sync.read(readFileSync(sample));
    assert.ok(source.data.equals(original.data), 'the before picture is the file\'s pixels');
    await page.focus('#viewer');
    await page.keyboard.down('b');
    assert.ok(await page.$eval('#stage', (s) => s.classList.contains('original')));
    assert.ok(await page.isVisible('#showing-original'));
    await page.keyboard.up('b');
    assert.ok(!await page.$eval('#stage', (s) => s.classList.contains('original')));
    await page.focus('#wipe');
    await page.keyboard.press('End');
    assert.match(await page.$eval('#before', (c) => c.style.clipPath), /^inset\(0(px)? 0% /);
    await page.keyboard.press('Home');
  });

  test('zoom by keys and wheel about the pointer, and pan by dragging and arrows', async () => {
    await page.click('text=100%');
    const [natural, shownWidth] = await page.$eval('#after', (c) => [c.width, c.clientWidth]);
    assert.equal(shownWidth, natural, 'at 100% every pixel shows');
    await page.focus('#viewer');
    await page.keyboard.press('4');
    assert.equal(await page.$eval('#after', (c) => c.clientWidth), natural * 4);
    assert.match(await page.textContent('#zoom-level'), /^Zoom 400%$/);
    // The picture's point under the pointer stays under it.
    const viewer = await page.locator('#viewer').boundingBox();
    const x = viewer.x + viewer.width * 0.3, y = viewer.y + viewer.height * 0.6;
    const pointAt = () => page.$eval('#stage', (stage, [px, py]) => {
      const box = stage.getBoundingClientRect();
      return [(px - box.left) / box.width, (py - box.top) / box.height];
    }, [x, y]);
    const under = await pointAt();
    await page.mouse.move(x, y);
    await page.mouse.wheel(0, -200);
    await page.waitForFunction(() => !document.querySelector('#zoom-level')
      .textContent.startsWith('Zoom 400%'));
    const still = await pointAt();
    assert.ok(Math.abs(still[0] - under[0]) < 0.01 && Math.abs(still[1] - under[1]) < 0.01,
              `${under} then ${still}`);
    await page.keyboard.press('4');
    const placed = await stageTransform(page);
    await page.mouse.move(x, y);
    await page.mouse.down();
    await page.mouse.move(x + 60, y + 30, { steps: 3 });
    await page.mouse.up();
    const dragged = await stageTransform(page);
    assert.notEqual(dragged, placed, 'a drag pans');
    await page.focus('#viewer');
    await page.keyboard.press('ArrowRight');
    assert.notEqual(await stageTransform(page), dragged, 'an arrow key pans');
    await page.keyboard.press('f');
    assert.match(await page.textContent('#zoom-level'), /\(fit\)$/);
  });

  test('"Copy command" copies the command shown', async () => {
    await page.context().grantPermissions(['clipboard-read', 'clipboard-write']);
    await page.click('#copy');
    await page.waitForFunction(() => document.querySelector('#status').textContent
                                     === 'command copied');
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()),
                 await page.textContent('#command'));
  });

  test('a refused value is shown beside its field, which returns to the last accepted', async () => {
    const picture = await shownPng(page);
    const rendered = await page.evaluate(() => window.qzPreview.updates);
    for (const [field, typed, message] of [
      ['#threshold', '7', 'Threshold: \'7\' is out of range; give a value from 0 to 1'],
      ['#threshold', '1.5', 'Threshold: \'1.5\' is out of range; give a value from 0 to 1'],
      ['#blend', '120', 'Blend w. Original: \'120%\' is out of range'],
    ]) {
      const box = field === '#threshold' ? '#threshold-error' : '#blend-error';
      const accepted = await page.inputValue(field);
      await page.fill(field, typed);
      await page.waitForSelector(`${box}:not([hidden])`);
      assert.ok((await page.textContent(box)).startsWith(message), await page.textContent(box));
      assert.equal(await page.getAttribute(field, 'aria-invalid'), 'true');
      assert.doesNotMatch(await page.textContent('#status'), /^(rendered|shown)|updated/);
      assert.ok(await page.isHidden('#error'), 'the message is by its field, not elsewhere');
      await page.press(field, 'Enter');
      await page.locator(field).blur();
      assert.equal(await page.inputValue(field), accepted);
    }
    assert.equal(await page.evaluate(() => window.qzPreview.updates), rendered);
    assert.ok((await shownPng(page)).equals(picture), 'the picture stays the last rendered');
    await afterChange(page, () => page.fill('#threshold', '0.3'));
    assert.ok(await page.isHidden('#threshold-error'));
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

  test('the settings survive a reload, and Reset restores the defaults', async () => {
    await afterChange(page, () => page.fill('#threshold', '0.65'));
    await afterChange(page, () => page.selectOption('#channel', 'saturation'));
    const command = await page.textContent('#command');
    const count = await page.evaluate(() => window.qzPreview.updates);
    await page.reload();
    await nextPicture(page, 0);
    await settled(page);
    assert.equal(await page.inputValue('#threshold'), '0.65');
    assert.equal(await page.inputValue('#channel'), 'saturation');
    assert.equal(await page.textContent('#command'), command);
    assert.ok(count > 0);
    const { command: reset } = await afterChange(page, () => page.click('#reset'));
    assert.match(reset, /--threshold 0\.5 --channel luminance --blend 0$/);
    assert.equal(await page.inputValue('#blend'), '0');
  });

  test('every control is labelled, Tab reaches the viewer and the histogram, and axe-core ' +
       'finds nothing serious', async () => {
    await page.focus('#threshold-mode');
    const reached = new Set();
    for (let i = 0; i < 60; ++i) {
      await page.keyboard.press('Tab');
      reached.add(await page.evaluate(() => document.activeElement.id));
    }
    for (const id of ['viewer', 'wipe', 'histogram', 'threshold', 'render-files'])
      assert.ok(reached.has(id), `Tab reaches #${id}`);
    assert.deepEqual(await seriousFindings(page), []);
  });

  test('saves screenshots at 1920x1080, 1280x720 and 390x844, with the controls under the ' +
       'picture when narrow', async () => {
    await afterChange(page, () => page.fill('#threshold', '0.55'));
    for (const [width, height] of [[1920, 1080], [1280, 720], [390, 844]]) {
      await page.setViewportSize({ width, height });
      await page.evaluate(() => new Promise(requestAnimationFrame));
      const picture = await page.locator('#stage').boundingBox();
      const panel = await page.locator('#panel').boundingBox();
      const status = await page.locator('#status').boundingBox();
      assert.ok(status.x + status.width <= width, `${width}: the status stays on the screen`);
      if (width < 800) {
        assert.ok(panel.y >= picture.y + picture.height - 1, `${width}: controls under the picture`);
        assert.ok(picture.width >= width * 0.9, `${width}: the picture ${picture.width} px wide`);
      } else {
        assert.ok(panel.x >= picture.x + picture.width - 1, `${width}: controls beside it`);
      }
      const file = path.join(screenshots, `preview-${width}x${height}.png`);
      await page.screenshot({ path: file, fullPage: width < 800 });
      assert.ok(readFileSync(file).length > 0);
      assert.deepEqual(await seriousFindings(page), [], `${width}x${height}`);
    }
    await page.setViewportSize({ width: 1120, height: 720 });
  });
});

describe('a stopped server', () => {
  test('is said plainly', async () => {
    const server = await startPreview([sample]);
    const browser = await openBrowser();
    try {
      await browser.page.goto(server.address);
      await nextPicture(browser.page, 0);
      assert.equal(await server.stop(), 0);
      await browser.page.fill('#threshold', '0.3');
      await browser.page.waitForSelector('#error:not([hidden])');
      assert.equal(await browser.page.textContent('#error'),
                   'The preview has stopped: run the command again.');
      assert.doesNotMatch(await browser.page.textContent('#status'), /^rendered|Error/);
    } finally {
      await browser.close();
    }
  });
});

describe('a half-float EXR', () => {
  test('is labelled 16-bit half', async () => {
    const half = path.join(folder, 'half.exr');
    execFileSync('oiiotool', [path.join(root, 'samples/colours-hdr.exr'), '-d', 'half', '-o', half]);
    const preview = await openPreview([half]);
    try {
      assert.equal((await preview.page.evaluate(() => window.qzPreview.info)).depth, '16-bit half');
      assert.match(await preview.page.textContent('#input-name'), /16-bit half$/);
    } finally {
      await preview.close();
    }
  });
});

describe('a sequence', () => {
  let preview, page;
  const outputs = [1, 2, 3].map((frame) => path.join(folder, `seq.000${frame}-threshold.png`));
  before(async () => {
    // Three different frames: the sample rendered at three thresholds.
    for (const [frame, threshold] of [[1, '0.2'], [2, '0.5'], [3, '0.8']])
      execFileSync(tool, ['render', sample, '-o', path.join(folder, `seq.000${frame}.png`),
                          '--threshold', threshold, '--channel', 'rgb', '--blend', '0.5']);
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

  test('keys and buttons step, play and go to the first and last frame', async () => {
    await page.focus('#viewer');
    for (const [key, frame] of [['Home', '1'], ['.', '2'], ['.', '3'], ['.', '1'], [',', '3'],
                                ['End', '3'], [',', '2']]) {
      await page.keyboard.press(key);
      assert.equal(await page.inputValue('#frame'), frame, key);
    }
    await page.click('#first-frame');
    await page.click('#play');
    await page.waitForFunction(() => document.querySelector('#frame').value !== '1');
    await page.click('#play');
    await settled(page);
    await page.click('#last-frame');
    await settled(page);
    assert.equal(await page.inputValue('#frame'), '3');
  });

  test('an automatic threshold over a window, each frame\'s level along the scrubber, and a ' +
       'ramp reach the command', async () => {
    await page.selectOption('#threshold-mode', 'auto:otsu');
    await page.selectOption('#over', 'window');
    const { command } = await afterChange(page, () => page.fill('#window', '3'));
    assert.match(command, / --threshold auto:otsu --auto-over window:3 /);
    await page.waitForFunction(() => window.qzPreview.levels?.length === 3);
    assert.ok(await page.isVisible('#levels'));
    assert.match(await page.textContent('#auto-value'), /^Frame 3: threshold 0\.\d+$/);
    const over = await afterChange(page, () => page.selectOption('#over', 'sequence'));
    assert.ok(!over.command.includes('--auto-over'), 'over the sequence, the default');
    await page.selectOption('#threshold-mode', 'manual');
    await page.check('#ramp');
    const ramp = await afterChange(page, () => page.fill('#threshold-last', '0.8'));
    assert.match(ramp.command, / --threshold 0\.5:0\.8 /);
  });

  test('"Render" runs the command and says where the files went', async () => {
    for (const file of outputs) rmSync(file, { force: true });
    await page.click('#render-files');
    await page.waitForFunction(() => document.querySelector('#render-result').textContent
      .startsWith('Rendered'), null, { timeout: 30000 });
    assert.match(await page.textContent('#render-result'),
                 /^Rendered 3 files to \S+seq\.####-threshold\.png$/);
    assert.equal(await page.$eval('#render-progress', (bar) => bar.value), 3);
    for (const file of outputs) assert.ok(existsSync(file), file);
  });
});

// The page another local server serves, which has learnt the preview's token at `address` and
// tries what a page can do without reading answers: a beacon, a no-cors fetch and a form, each a
// POST of the Render button's, and a picture of a render. Sets window.attempted to whether the
// picture loaded once every attempt has been answered.
function hostilePage(address) {
  const render = (path) => JSON.stringify(`${address.origin}${path}?token=` +
                                          `${address.searchParams.get('token')}&threshold=0.3`);
  return `<!doctype html>
<iframe name="sink" title="sink"></iframe>
<form method="post" target="sink" action=${render('/render-files')}></form>
<script>
  const answered = (element, start) => new Promise((done) => {
    element.onload = () => done(true);
    element.onerror = () => done(false);
    start();
  });
  (async () => {
    navigator.sendBeacon(${render('/render-files')});
    await fetch(${render('/render-files')}, { method: 'POST', mode: 'no-cors' }).catch(() => {});
    await answered(document.querySelector('iframe'), () => document.forms[0].submit());
    const picture = new Image();
    window.attempted = { pictureLoaded: await answered(picture, () => {
      picture.src = ${render('/render')};
    }) };
  })();
</script>`;
}

// What the preview says of its Render button's render, asked as no browser asks.
const renderStatus = (address) => new Promise((done, failed) => {
  http.get(`${address.origin}/render-files${address.search}`, (response) => {
    let body = '';
    response.on('data', (chunk) => { body += chunk; });
    response.on('end', () => done(JSON.parse(body)));
  }).on('error', failed);
});

describe('a page of another port or site', () => {
  test('that holds the token renders nothing and writes nothing', async () => {
    const shared = mkdtempSync(path.join(folder, 'hostile-'));
    const input = path.join(shared, 'colours.png');
    copyFileSync(sample, input);
    const preview = await startPreview([input]);
    const address = new URL(preview.address);
    const server = http.createServer((request, response) => {
      response.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
      response.end(hostilePage(address));
    });
    await new Promise((listening) => server.listen(0, '127.0.0.1', listening));
    const browser = await openBrowser();
    try {
      // Another port of 127.0.0.1 is the same site; localhost is another.
      for (const host of ['127.0.0.1', 'localhost']) {
        const origin = `http://${host}:${server.address().port}/`;
        await browser.page.goto(origin);
        await browser.page.waitForFunction(() => window.attempted, null, { timeout: 30000 });
        const attempted = await browser.page.evaluate(() => window.attempted);
        assert.equal(attempted.pictureLoaded, false, `${origin}: a picture rendered for it`);
      }
      const status = await renderStatus(address);
      assert.equal(status.total, 0, `a render started: ${JSON.stringify(status)}`);
      assert.equal(status.exit_status, null);
      assert.ok(!existsSync(path.join(shared, 'colours-threshold.png')), 'a file written');
    } finally {
      await browser.close();
      server.close();
      assert.equal(await preview.stop(), 0);
    }
  });
});
