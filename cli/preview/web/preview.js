// The preview's page. Every change of a control is sent to the server, one render at a time (a
// change made while one is on its way is sent when it returns, and only the latest): first at the
// size the viewer shows when the frame is larger, then, once the pointer lets go, at the frame's
// own size. A value the server refuses is shown beside its control, which returns to the last
// value accepted. The settings live in the page's address, so that a reload keeps them.
'use strict';

const token = new URLSearchParams(location.search).get('token');
const $ = (id) => document.getElementById(id);

// What the page shows and how fast; read by the browser test and the benchmark.
const preview = window.qzPreview = {
  info: null,
  updates: 0,          // pictures shown so far, at the viewer's size or the frame's
  lastUpdateMs: null,  // from the latest change to the first picture that showed it
  lastFullMs: null,    // from the latest change to its picture at the frame's own size
  busy: false,         // whether a render is on its way or waiting
  error: '',
  histogram: null,     // the histogram panel's data
  levels: null,        // each frame's threshold under the automatic threshold
  pictures: {},        // the PNG shown in each picture's canvas, by the canvas's id
  colours: { bars: '#5a6068', background: '#111111', threshold: '#ffffff', otsu: '#ffb74d',
             triangle: '#7fdbff' },
};

const defaults = {
  mode: 'manual', threshold: '0.5', ramp: false, thresholdLast: '0.5', percentile: '50',
  over: 'sequence', window: '9', channel: 'luminance', invert: false, blend: '0', log: true,
  wipe: 0.5,
};

let info = null;
let dragging = false;      // a pointer holds a control, or the sequence plays: renders stay small
let changedAt = 0;
let inFlight = false;
let pending = false;
let shown = { key: null, full: false };  // the settings of the picture shown, and its size
let accepted = null;       // the controls' values of the latest render the server accepted
let histogram = null;
let histogramKey = null;
let levelsKey = null;
const view = { zoom: null, x: 0, y: 0, wipe: defaults.wipe };  // zoom null: fit the viewer
const sources = new Map();  // recent frames as read, by frame and size, most recent last

// --- values -------------------------------------------------------------------------------------

// A number as typed, with a decimal comma taken as a point.
const typed = (id) => $(id).value.trim().replace(',', '.');
// Whether `text` is a whole number as typed so far, so that a value half typed is not sent.
const complete = (text) => /^-?(\d+\.?\d*|\.\d+)%?$/.test(text);
// `value` rounded to a multiple of `step`, written with no more decimals than the step has.
const decimalsOf = (step) => (String(step).split('.')[1] ?? '').length;
const roundTo = (value, decimals) => String(Number(value.toFixed(decimals)));
const round = (value, step) => roundTo(Math.round(value / step) * step, decimalsOf(step));

function url(path, values = {}) {
  const query = new URLSearchParams(values);
  query.set('token', token);
  return `${path}?${query}`;
}

// A request that found no server: the preview has stopped.
class Stopped extends Error {}

// A value refused (400), a render superseded (409) or failed (500), with the server's message.
class Refused extends Error {
  constructor(message, status) {
    super(message);
    this.status = status;
  }
}

async function request(path, values = {}, options = {}) {
  try {
    return await fetch(url(path, values), options);
  } catch {
    throw new Stopped();
  }
}

// The controls as the server reads them; the frame's too unless `withFrame` is false.
function settings(withFrame = true) {
  const mode = $('threshold-mode').value;
  let threshold = mode;
  if (mode === 'manual')
    threshold = info.sequence && $('ramp').checked
      ? `${typed('threshold')}:${typed('threshold-last')}` : typed('threshold');
  else if (mode === 'auto:percentile') threshold = `auto:percentile:${typed('percentile')}`;
  const values = { threshold, channel: $('channel').value, invert: $('invert').checked ? '1' : '0',
                   blend: `${typed('blend').replace(/%$/, '')}%` };
  if (mode !== 'manual' && info.sequence)
    values.over = $('over').value === 'window' ? `window:${typed('window')}` : $('over').value;
  if (withFrame) values.frame = typed('frame');
  return values;
}

// Every control's value as the address keeps it.
function controls() {
  return {
    mode: $('threshold-mode').value, threshold: $('threshold').value, ramp: $('ramp').checked,
    thresholdLast: $('threshold-last').value, percentile: $('percentile').value,
    over: $('over').value, window: $('window').value, channel: $('channel').value,
    invert: $('invert').checked, blend: $('blend').value, frame: $('frame').value,
    log: $('log-scale').checked, wipe: view.wipe,
  };
}

function setControls(values) {
  $('threshold-mode').value = values.mode;
  $('threshold').value = $('threshold-slider').value = values.threshold;
  $('ramp').checked = values.ramp;
  $('threshold-last').value = values.thresholdLast;
  $('percentile').value = values.percentile;
  $('over').value = values.over;
  $('window').value = values.window;
  $('channel').value = values.channel;
  $('invert').checked = values.invert;
  $('blend').value = $('blend-slider').value = values.blend;
  if (values.frame !== undefined) $('frame').value = $('frame-slider').value = values.frame;
  $('log-scale').checked = values.log;
  view.wipe = Math.min(1, Math.max(0, Number(values.wipe) || 0));
  showModes();
}

const booleans = ['ramp', 'invert', 'log'];

function saveToAddress() {
  const query = new URLSearchParams({ token });
  for (const [name, value] of Object.entries(controls()))
    query.set(name, booleans.includes(name) ? (value ? '1' : '0') : String(value));
  history.replaceState(null, '', `?${query}`);
}

function readFromAddress() {
  const query = new URLSearchParams(location.search);
  const values = { ...defaults, frame: String(info.first) };
  for (const name of Object.keys(values))
    if (query.has(name))
      values[name] = booleans.includes(name) ? query.get(name) === '1' : query.get(name);
  for (const [id, name] of [['threshold-mode', 'mode'], ['over', 'over'], ['channel', 'channel']])
    if (![...$(id).options].some((option) => option.value === values[name]))
      values[name] = defaults[name];
  return values;
}

// Shows only the controls that the threshold's mode and the input use.
function showModes() {
  const mode = $('threshold-mode').value;
  $('manual-threshold').hidden = mode !== 'manual';
  $('auto-controls').hidden = mode === 'manual';
  $('percentile-controls').hidden = mode !== 'auto:percentile';
  $('ramp-controls').hidden = !info.sequence;
  $('ramp-end').hidden = !$('ramp').checked;
  $('over-controls').hidden = !info.sequence;
  $('window-controls').hidden = $('over').value !== 'window';
  $('levels').hidden = !info.sequence || mode === 'manual';
}

// --- messages -----------------------------------------------------------------------------------

function setStatus(text, failed = false) {
  $('status').textContent = text;
  $('status').title = text;
  $('status').classList.toggle('failed', failed);
}

function showError(message) {
  preview.error = message.trim();
  $('error').textContent = preview.error;
  $('error').hidden = !preview.error;
}

// The field a refusal names, by the control's name at the start of the server's message.
function fieldOf(message) {
  if (message.startsWith('Threshold:'))
    return $('threshold-mode').value === 'auto:percentile' ? 'percentile' : 'threshold';
  if (message.startsWith('Blend w. Original:')) return 'blend';
  if (message.startsWith('Frame:')) return 'frame';
  if (message.startsWith('Automatic over:')) return 'window';
  return null;
}

// Where each field's message is shown.
const errorBoxes = { threshold: 'threshold-error', percentile: 'threshold-error',
                     blend: 'blend-error', frame: 'frame-error', window: 'threshold-error' };

function clearFieldErrors() {
  for (const box of new Set(Object.values(errorBoxes))) {
    $(box).textContent = '';
    $(box).hidden = true;
  }
  for (const id of Object.keys(errorBoxes)) $(id).removeAttribute('aria-invalid');
}

// A value refused: its message beside its field, which returns to the value last accepted unless
// the user is still typing in it.
function refuse(message) {
  const field = fieldOf(message);
  setStatus('not rendered: a value was refused', true);
  if (!field) return showError(message);
  const box = $(errorBoxes[field]);
  box.textContent = message.trim();
  box.hidden = false;
  $(field).setAttribute('aria-invalid', 'true');
  $(field).setAttribute('aria-describedby', errorBoxes[field]);
  if (!$(field).matches(':focus')) restoreAccepted();
}

// The controls as they were for the picture shown; rendered anew when no picture shows them yet
// (a refused value in the address at the first load).
function restoreAccepted() {
  setControls(accepted);
  if (JSON.stringify(settings()) !== shown.key) return changed();
  drawHistogram();
  drawLevels();
  saveToAddress();
}

function stopped() {
  showError('The preview has stopped: run the command again.');
  setStatus('the preview has stopped', true);
}

// --- pictures -----------------------------------------------------------------------------------

// The size, in device pixels, at which the viewer shows the whole frame; nothing when that saves
// less than half the frame's pixels (a second render would cost more than it saves), or when
// zoomed to the frame's own size or more.
function fitSize() {
  const scale = displayScale() * devicePixelRatio;
  if (scale * scale > 0.5) return null;
  return `${Math.max(1, Math.round(info.width * scale))}x${Math.max(1, Math.round(info.height * scale))}`;
}

async function bitmapOf(response) {
  const png = await response.blob();
  return { png, bitmap: await createImageBitmap(png) };
}

// Draws a picture into `canvas` unless it shows it already; a canvas is resized only when the
// picture's size differs, since resizing clears and reallocates it.
function draw(canvas, { png, bitmap }) {
  if (preview.pictures[canvas.id] === png) return;
  if (canvas.width !== bitmap.width || canvas.height !== bitmap.height)
    Object.assign(canvas, { width: bitmap.width, height: bitmap.height });
  const context = canvas.getContext('2d');
  context.clearRect(0, 0, canvas.width, canvas.height);
  context.drawImage(bitmap, 0, 0);
  preview.pictures[canvas.id] = png;
}

// The frame as read at `fit` (or its own size), from the recent ones held or the server.
async function sourceOf(frame, fit) {
  const key = `${frame}/${fit}`;
  if (sources.has(key)) {
    const held = sources.get(key);
    sources.delete(key);
    sources.set(key, held);
    return held;
  }
  const response = await request('source', fit ? { frame, fit } : { frame });
  if (!response.ok) throw new Refused(await response.text(), response.status);
  const picture = await bitmapOf(response);
  sources.set(key, picture);
  for (const [old, { bitmap }] of sources) {
    if (sources.size <= 8) break;
    bitmap.close();
    sources.delete(old);
  }
  return picture;
}

// Renders `values` at `fit` with the frame as read beside it, and shows both.
async function renderOnce(values, fit) {
  const [picture, source, command] = await Promise.all([
    request('render', fit ? { ...values, fit } : values),
    sourceOf(values.frame, fit).catch((error) => error),
    request('command', values),
    loadHistogram(values).catch(() => {}),
    loadLevels(values).catch(() => {}),
  ]);
  if (!picture.ok) throw new Refused(await picture.text(), picture.status);
  if (source instanceof Error) throw source;
  const after = await bitmapOf(picture);
  draw($('after'), after);
  after.bitmap.close();
  draw($('before'), source);
  $('command').textContent = await command.text();
  layout();
}

async function update() {
  inFlight = preview.busy = true;
  pending = false;
  const started = changedAt;
  const values = settings();
  const asked = controls();
  const key = JSON.stringify(values);
  const fit = fitSize();
  let firstShown = shown.key === key;
  try {
    if (fit && !firstShown) {
      await renderOnce(values, fit);
      shownPicture(key, asked, false, started, firstShown);
      firstShown = true;
    }
    // Held by a pointer, a frame larger than the viewer waits for the release to render whole.
    if (!pending && !(dragging && fit) && !(shown.key === key && shown.full)) {
      await renderOnce(values, null);
      shownPicture(key, asked, true, started, firstShown);
    }
    readAhead(Number(values.frame), fit);
  } catch (error) {
    if (error instanceof Stopped) stopped();
    else if (!(error instanceof Refused)) showError(`the page failed: ${error}`);
    else if (error.status === 400) refuse(error.message);
    // 409: a render from another page took this one's place; the next change renders anew.
    else if (error.status !== 409) {
      showError(error.message);
      setStatus('not rendered: the render failed', true);
    }
  } finally {
    inFlight = false;
    preview.busy = pending;
    if (pending) update();
  }
}

// Reads the next frames of a sequence ahead, one at a time, so that the server holds them and a
// scrub forward finds them read: a frame the viewer asks for next comes without reading its file.
let readingAhead = false;
async function readAhead(frame, fit) {
  if (!info.sequence || readingAhead) return;
  readingAhead = true;
  try {
    for (const next of [frame + 1, frame + 2])
      if (next <= info.last && !pending) await sourceOf(String(next), fit);
  } catch {
    // the render of that frame, when asked for, shows the message
  } finally {
    readingAhead = false;
  }
}

function shownPicture(key, asked, full, started, firstShown) {
  const ms = performance.now() - started;
  shown = { key, full };
  accepted = asked;
  if (!firstShown) preview.lastUpdateMs = ms;
  if (full) preview.lastFullMs = ms;
  preview.updates += 1;
  clearFieldErrors();
  showError('');
  setStatus(full ? `rendered in ${ms.toFixed(0)} ms`
                 : `shown at the viewer's size in ${ms.toFixed(0)} ms`);
}

function changed() {
  changedAt = performance.now();
  preview.busy = true;
  drawHistogram();
  drawLevels();
  saveToAddress();
  if (inFlight) pending = true;
  else update();
}

// A pointer let go of a control: the picture at the frame's own size follows.
function released() {
  dragging = false;
  if (inFlight) pending = true;
  else if (!shown.full || shown.key !== JSON.stringify(settings())) update();
}

// --- histogram and levels -----------------------------------------------------------------------

async function loadHistogram(values) {
  const key = `${values.frame}/${values.channel}`;
  if (key === histogramKey) return;
  const response = await request('histogram', { frame: values.frame, channel: values.channel });
  if (!response.ok) return;  // the render of the same values shows the message
  histogram = preview.histogram = await response.json();
  histogramKey = key;
  $('histogram-panel').hidden = false;
  $('otsu').textContent = `Otsu ${histogram.otsu.value.toFixed(3)}`;
  $('triangle').textContent = `Triangle ${histogram.triangle.value.toFixed(3)}`;
  const clamped = ['otsu', 'triangle'].filter((name) => histogram[name].clamped)
    .map((name) => (name === 'otsu' ? 'Otsu' : 'Triangle'));
  $('clamped').hidden = clamped.length === 0;
  $('clamped').textContent = `${clamped.join(' and ')}: the level found lies above what the ` +
    'slider reaches, so the mark stands at 1, the nearest value.';
  $('outside').textContent = histogram.outside === 0 ? 'No values outside 0 to 1.'
    : `${histogram.outside.toLocaleString('en')} values outside 0 to 1, shown clipped.`;
  drawHistogram();
}

// Each frame's threshold, when it is chosen automatically.
async function loadLevels(values) {
  if ($('threshold-mode').value === 'manual') {
    preview.levels = null;
    levelsKey = null;
    $('auto-value').textContent = '';
    return;
  }
  const { frame, ...rest } = values;
  const key = JSON.stringify(rest);
  if (key !== levelsKey) {
    const response = await request('levels', rest);
    if (!response.ok) return;
    preview.levels = await response.json();
    levelsKey = key;
  }
  drawLevels();
}

// The threshold the picture is rendered with at this frame, as the histogram marks it.
function thresholdShown() {
  if ($('threshold-mode').value === 'manual') return Number(typed('threshold'));
  return preview.levels ? preview.levels[Number(typed('frame')) - info.first] : null;
}

// Sizes a canvas to its box in device pixels; its context then draws in CSS pixels.
function fitCanvas(canvas) {
  const width = Math.max(1, Math.round(canvas.clientWidth * devicePixelRatio));
  const height = Math.max(1, Math.round(canvas.clientHeight * devicePixelRatio));
  if (canvas.width !== width || canvas.height !== height) Object.assign(canvas, { width, height });
  const context = canvas.getContext('2d');
  context.setTransform(devicePixelRatio, 0, 0, devicePixelRatio, 0, 0);
  return { context, width: canvas.clientWidth, height: canvas.clientHeight };
}

const tickHeight = 16;

// The columns, on a logarithmic or linear scale, ticks at quarters, and the three marks.
function drawHistogram() {
  if (!histogram || $('histogram-panel').hidden) return;
  const { context, width, height } = fitCanvas($('histogram'));
  const colours = preview.colours;
  const bars = height - tickHeight;
  context.fillStyle = colours.background;
  context.fillRect(0, 0, width, height);
  const log = $('log-scale').checked;
  const scale = (count) => (log ? Math.log1p(count) : count);
  const tallest = scale(Math.max(1, ...histogram.columns));
  const columnWidth = width / histogram.columns.length;
  context.fillStyle = colours.bars;
  histogram.columns.forEach((count, column) => {
    const h = bars * scale(count) / tallest;
    context.fillRect(column * columnWidth, bars - h, Math.max(1, columnWidth), h);
  });
  context.fillStyle = colours.threshold;
  context.font = '10px system-ui, sans-serif';
  for (const tick of [0, 0.25, 0.5, 0.75, 1]) {
    const x = Math.min(width - 1, tick * width);
    context.fillRect(x, bars, 1, 4);
    context.textAlign = tick === 0 ? 'left' : tick === 1 ? 'right' : 'center';
    context.fillText(String(tick), x, height - 2);
  }
  const marks = { otsu: histogram.otsu.value, triangle: histogram.triangle.value,
                  threshold: thresholdShown() };
  for (const [name, value] of Object.entries(marks)) {
    if (value === null || Number.isNaN(value)) continue;
    context.fillStyle = colours[name];
    context.fillRect(Math.min(width - 2, Math.max(0, Math.round(value * width) - 1)), 0, 2, bars);
  }
  $('histogram').setAttribute('aria-valuenow', String(marks.threshold ?? ''));
}

// Each frame's automatic threshold as a bar along the scrubber, the current frame's marked.
function drawLevels() {
  const canvas = $('levels');
  const levels = preview.levels;
  if (levels && info) {
    const frame = Number(typed('frame')) - info.first;
    const value = levels[Math.min(levels.length - 1, Math.max(0, frame))];
    $('auto-value').textContent = value === undefined ? ''
      : `${info.sequence ? `Frame ${typed('frame')}: threshold` : 'Threshold'} ${roundTo(value, 6)}`;
  }
  if (canvas.hidden || !levels) return;
  const { context, width, height } = fitCanvas(canvas);
  context.fillStyle = preview.colours.background;
  context.fillRect(0, 0, width, height);
  const step = width / levels.length;
  levels.forEach((level, i) => {
    context.fillStyle = i === Number(typed('frame')) - info.first ? preview.colours.threshold
      : preview.colours.otsu;
    const h = Math.max(1, level * height);
    context.fillRect(i * step, height - h, Math.max(1, step - (step > 3 ? 1 : 0)), h);
  });
}

// The Threshold control set to `value` as if typed, the slider's mode chosen.
function setThreshold(value) {
  $('threshold-mode').value = 'manual';
  showModes();
  $('threshold').value = $('threshold-slider').value = String(value);
  changed();
}

function histogramValueAt(event) {
  const canvas = $('histogram');
  const x = (event.clientX - canvas.getBoundingClientRect().left) / canvas.clientWidth;
  const near = ['otsu', 'triangle'].find(
    (name) => Math.abs(histogram[name].value - x) * canvas.clientWidth <= 4);
  return near ? histogram[near].value : Math.min(1, Math.max(0, Number(round(x, 0.001))));
}

function setUpHistogram() {
  const canvas = $('histogram');
  canvas.addEventListener('pointerdown', (event) => {
    canvas.setPointerCapture(event.pointerId);
    dragging = true;
    setThreshold(histogramValueAt(event));
  });
  canvas.addEventListener('pointermove', (event) => {
    if (canvas.hasPointerCapture(event.pointerId)) setThreshold(histogramValueAt(event));
  });
  canvas.addEventListener('pointerup', released);
  canvas.addEventListener('pointercancel', released);
  canvas.addEventListener('keydown', (event) => {
    const steps = { ArrowLeft: -0.001, ArrowDown: -0.001, ArrowRight: 0.001, ArrowUp: 0.001,
                    PageDown: -0.05, PageUp: 0.05 };
    if (!(event.key in steps)) return;
    event.preventDefault();
    const step = steps[event.key] * (event.shiftKey ? 10 : 1);
    const from = thresholdShown() ?? 0.5;
    setThreshold(Math.min(1, Math.max(0, Number(round(from + step, 0.001)))));
  });
  $('log-scale').addEventListener('change', () => {
    drawHistogram();
    saveToAddress();
  });
  for (const mark of ['otsu', 'triangle'])
    $(mark).addEventListener('click', () => setThreshold(histogram[mark].value));
}

// --- the view: zoom, pan, wipe ------------------------------------------------------------------

function fitScale() {
  const viewer = $('viewer');
  return Math.min(viewer.clientWidth / info.width, viewer.clientHeight / info.height);
}

const displayScale = () => view.zoom ?? fitScale();

// Places the picture and the wipe: centred when it fits the viewer, else kept over it.
function layout() {
  if (!info) return;
  const viewer = $('viewer');
  const scale = displayScale();
  const width = info.width * scale, height = info.height * scale;
  const place = (offset, size, room) => (size <= room ? (room - size) / 2
    : Math.min(0, Math.max(room - size, offset)));
  view.x = view.zoom === null ? (viewer.clientWidth - width) / 2 : place(view.x, width, viewer.clientWidth);
  view.y = view.zoom === null ? (viewer.clientHeight - height) / 2
    : place(view.y, height, viewer.clientHeight);
  const stage = $('stage');
  Object.assign(stage.style, { width: `${width}px`, height: `${height}px`,
                               transform: `translate(${view.x}px, ${view.y}px)` });
  // Enlarged, a two-level picture keeps its hard edges.
  stage.classList.toggle('pixelated', scale * devicePixelRatio > 1);
  $('before').style.clipPath = `inset(0 ${(1 - view.wipe) * 100}% 0 0)`;
  const wipeX = Math.min(viewer.clientWidth, Math.max(0, view.x + view.wipe * width));
  $('wipe').style.left = `${wipeX}px`;
  $('wipe').setAttribute('aria-valuenow', (view.wipe * 100).toFixed(0));
  $('before-label').hidden = wipeX < 70;
  $('after-label').hidden = wipeX > viewer.clientWidth - 60;
  const percent = (scale * devicePixelRatio * 100).toFixed(0);
  $('zoom-level').textContent = `Zoom ${percent}%${view.zoom === null ? ' (fit)' : ''}`;
}

// Zooms to `scale` (null: fit) keeping the picture's point under (x, y) of the viewer in place.
function zoomTo(scale, x = $('viewer').clientWidth / 2, y = $('viewer').clientHeight / 2) {
  const before = displayScale();
  if (scale !== null) {
    scale = Math.min(32, Math.max(Math.min(fitScale(), 0.05), scale));
    view.x = x - (x - view.x) * scale / before;
    view.y = y - (y - view.y) * scale / before;
  }
  view.zoom = scale;
  layout();
  // Closer in, the frame's own pixels are needed.
  if (shown.key && !shown.full && !fitSize()) released();
}

function setWipe(fraction) {
  view.wipe = Math.min(1, Math.max(0, fraction));
  layout();
  saveToAddress();
}

function setUpView() {
  const viewer = $('viewer');
  addEventListener('resize', () => {
    layout();
    drawHistogram();
    drawLevels();
  });
  viewer.addEventListener('wheel', (event) => {
    event.preventDefault();
    const box = viewer.getBoundingClientRect();
    zoomTo(displayScale() * Math.exp(-event.deltaY * 0.002), event.clientX - box.left,
           event.clientY - box.top);
  }, { passive: false });
  let panFrom = null;
  viewer.addEventListener('pointerdown', (event) => {
    if (event.target.closest('#wipe')) return;
    viewer.setPointerCapture(event.pointerId);
    viewer.classList.add('panning');
    panFrom = { x: event.clientX - view.x, y: event.clientY - view.y };
  });
  viewer.addEventListener('pointermove', (event) => {
    if (!panFrom || !viewer.hasPointerCapture(event.pointerId)) return;
    if (view.zoom === null) view.zoom = fitScale();
    view.x = event.clientX - panFrom.x;
    view.y = event.clientY - panFrom.y;
    layout();
  });
  const endPan = () => {
    panFrom = null;
    viewer.classList.remove('panning');
  };
  viewer.addEventListener('pointerup', endPan);
  viewer.addEventListener('pointercancel', endPan);
  viewer.addEventListener('keydown', (event) => {
    if (event.target !== viewer) return;
    const distance = event.shiftKey ? 200 : 40;
    const moves = { ArrowLeft: [distance, 0], ArrowRight: [-distance, 0], ArrowUp: [0, distance],
                    ArrowDown: [0, -distance] };
    if (!(event.key in moves)) return;
    event.preventDefault();
    if (view.zoom === null) view.zoom = fitScale();
    view.x += moves[event.key][0];
    view.y += moves[event.key][1];
    layout();
  });
  const wipe = $('wipe');
  wipe.addEventListener('pointerdown', (event) => {
    wipe.setPointerCapture(event.pointerId);
    event.stopPropagation();
  });
  wipe.addEventListener('pointermove', (event) => {
    if (!wipe.hasPointerCapture(event.pointerId)) return;
    const box = viewer.getBoundingClientRect();
    setWipe((event.clientX - box.left - view.x) / (info.width * displayScale()));
  });
  wipe.addEventListener('keydown', (event) => {
    const step = event.shiftKey ? 0.1 : 0.02;
    const moves = { ArrowLeft: -step, ArrowDown: -step, ArrowRight: step, ArrowUp: step };
    if (event.key === 'Home') setWipe(0);
    else if (event.key === 'End') setWipe(1);
    else if (event.key in moves) setWipe(view.wipe + moves[event.key]);
    else return;
    event.preventDefault();
  });
  for (const button of document.querySelectorAll('[data-zoom]'))
    button.addEventListener('click', () => zoomTo(
      button.dataset.zoom === 'fit' ? null : Number(button.dataset.zoom) / devicePixelRatio));
}

// Keys that work anywhere but in a field: the original while B is held, zoom, frames, play.
function setUpKeys() {
  const inField = (target) => target.matches('input[type=text], select');
  const showOriginal = (on) => {
    $('stage').classList.toggle('original', on);
    $('showing-original').hidden = !on;
  };
  addEventListener('keydown', (event) => {
    if (inField(event.target) || event.ctrlKey || event.metaKey || event.altKey) return;
    const ranged = event.target.matches('input[type=range], [role=slider]');
    const zooms = { 1: 1, 2: 2, 4: 4 };
    const key = event.key;
    if (key === 'b' || key === 'B') showOriginal(true);
    else if (key === 'f' || key === 'F' || key === '0') zoomTo(null);
    else if (key in zooms) zoomTo(zooms[key] / devicePixelRatio);
    else if (key === '+' || key === '=') zoomTo(displayScale() * 1.25);
    else if (key === '-') zoomTo(displayScale() / 1.25);
    else if (!info.sequence) return;
    else if (key === ',') stepFrame(-1);
    else if (key === '.') stepFrame(1);
    else if (key === 'Home' && !ranged) goToFrame(info.first);
    else if (key === 'End' && !ranged) goToFrame(info.last);
    else if (key === 'k' || key === 'K') togglePlay();
    else return;
    event.preventDefault();
  });
  addEventListener('keyup', (event) => {
    if (event.key === 'b' || event.key === 'B') showOriginal(false);
  });
  addEventListener('blur', () => showOriginal(false));
}

// --- frames -------------------------------------------------------------------------------------

let playing = false;

function goToFrame(frame) {
  $('frame').value = $('frame-slider').value = String(frame);
  changed();
}

function stepFrame(by) {
  const frame = Number(typed('frame')) + by;
  const count = info.last - info.first + 1;
  goToFrame(info.first + (((frame - info.first) % count) + count) % count);
}

// Plays the frames in turn, each shown as soon as its picture at the viewer's size comes.
async function togglePlay() {
  playing = !playing;
  $('play').textContent = playing ? 'Pause' : 'Play';
  $('play').setAttribute('aria-label', playing ? 'Pause' : 'Play');
  if (!playing) return released();
  dragging = true;
  while (playing) {
    const count = preview.updates;
    stepFrame(1);
    while (playing && preview.busy && preview.updates === count)
      await new Promise((done) => setTimeout(done, 5));
    await new Promise((done) => setTimeout(done, 1000 / 30));
  }
}

// --- controls -----------------------------------------------------------------------------------

// A slider and its field show one value. Moving the slider renders at once; the field renders once
// what is typed is a whole number, and when left it shows the value last accepted if its own was
// refused.
function pair(sliderId, fieldId) {
  const slider = $(sliderId), field = $(fieldId);
  slider.addEventListener('pointerdown', () => { dragging = true; });
  slider.addEventListener('input', () => {
    field.value = round(Number(slider.value), Number(slider.step));
    changed();
  });
  slider.addEventListener('change', released);
  slider.addEventListener('pointerup', released);
  typedField(fieldId, () => { slider.value = typed(fieldId); });
}

function typedField(id, follow = () => {}) {
  $(id).addEventListener('input', () => {
    if (!complete(typed(id))) return;
    follow();
    changed();
  });
  $(id).addEventListener('change', () => {
    if ($(id).getAttribute('aria-invalid') === 'true' || !complete(typed(id))) restoreAccepted();
  });
}

function setUpControls() {
  pair('threshold-slider', 'threshold');
  pair('blend-slider', 'blend');
  pair('frame-slider', 'frame');
  for (const id of ['threshold-last', 'percentile', 'window']) typedField(id);
  for (const id of ['threshold-mode', 'over', 'ramp', 'channel', 'invert'])
    $(id).addEventListener('change', () => {
      showModes();
      changed();
    });
  $('reset').addEventListener('click', () => {
    setControls({ ...defaults, frame: String(info.first) });
    view.zoom = null;
    layout();
    changed();
  });
  $('first-frame').addEventListener('click', () => goToFrame(info.first));
  $('last-frame').addEventListener('click', () => goToFrame(info.last));
  $('previous-frame').addEventListener('click', () => stepFrame(-1));
  $('next-frame').addEventListener('click', () => stepFrame(1));
  $('play').addEventListener('click', togglePlay);
  $('copy').addEventListener('click', async () => {
    const text = $('command').textContent;
    try {
      await navigator.clipboard.writeText(text);
      setStatus('command copied');
    } catch {
      getSelection().selectAllChildren($('command'));
      setStatus('command selected: press Ctrl-C to copy');
    }
  });
  $('render-files').addEventListener('click', renderFiles);
}

// Runs the command shown in the server, with its progress, and says where the files went.
async function renderFiles() {
  const progress = $('render-progress');
  const result = $('render-result');
  try {
    const started = await request('render-files', settings(false), { method: 'POST' });
    if (!started.ok) {
      result.textContent = (await started.text()).trim();
      return;
    }
    $('render-files').disabled = true;
    progress.hidden = false;
    let status = await started.json();
    while (status.running) {
      progress.max = Math.max(1, status.total);
      progress.value = status.done;
      result.textContent = `Rendering: ${status.done} of ${status.total} files written`;
      await new Promise((done) => setTimeout(done, 250));
      status = await (await request('render-files')).json();
    }
    progress.value = status.done;
    const files = status.total === 1 ? '1 file' : `${status.total} files`;
    result.textContent = status.exit_status === 0 ? `Rendered ${files} to ${status.output}`
      : `The render stopped with status ${status.exit_status}: ${status.messages.trim()}`;
  } catch (error) {
    if (error instanceof Stopped) stopped();
    else result.textContent = `The render's progress cannot be read: ${error}`;
  } finally {
    $('render-files').disabled = false;
  }
}

async function start() {
  let response;
  try {
    response = await request('info');
  } catch {
    return stopped();
  }
  if (!response.ok) return showError(await response.text());
  info = preview.info = await response.json();
  $('input-name').textContent = `${info.input}: ${info.width} × ${info.height}, ${info.depth}`;
  $('input-name').title = $('input-name').textContent;
  document.title = `${info.input} - QZ Threshold preview`;
  Object.assign($('frame-slider'), { min: info.first, max: info.last });
  $('sequence').hidden = !info.sequence;
  accepted = { ...defaults, frame: String(info.first) };
  setControls(readFromAddress());
  setUpControls();
  setUpHistogram();
  setUpView();
  setUpKeys();
  layout();
  changed();
}

start();
