// The preview's page: sends the controls to the server on every change, one render at a time
// (a change made while one is on its way is sent when it returns, and only the latest), shows
// the picture, the command line and any message the server refuses a value with.
'use strict';

const token = new URLSearchParams(location.search).get('token');
const $ = (id) => document.getElementById(id);

// What the page shows and how fast; read by the browser test and the benchmark.
const preview = window.qzPreview = {
  info: null,
  updates: 0,          // pictures shown so far
  lastUpdateMs: null,  // from the change to the new picture decoded
  error: '',
  histogram: null,     // the histogram panel's data
  pictures: {},        // the PNG shown in each picture's canvas, by the canvas's id
};

let inFlight = false;
let pending = false;
let changedAt = 0;
let sourceFrame = null;
let histogram = null;  // the panel's data for histogramKey
let histogramKey = null;

function url(path, values) {
  const query = new URLSearchParams(values);
  query.set('token', token);
  return `${path}?${query}`;
}

function settings() {
  return {
    threshold: $('threshold').value,
    channel: $('channel').value,
    invert: $('invert').checked ? '1' : '0',
    blend: `${$('blend').value}%`,
    frame: $('frame').value,
  };
}

function showError(message) {
  preview.error = message.trim();
  $('error').textContent = preview.error;
  $('error').hidden = !preview.error;
}

// Fetches the histogram of the frame and channel of `values` unless it is the one shown.
async function loadHistogram(values) {
  const key = `${values.frame}/${values.channel}`;
  if (key === histogramKey) return;
  const response = await fetch(url('histogram', { frame: values.frame, channel: values.channel }));
  if (!response.ok) return;  // the render of the same values shows the message
  histogram = preview.histogram = await response.json();
  histogramKey = key;
  $('histogram-panel').hidden = false;
  $('otsu').textContent = `Otsu ${histogram.otsu.toFixed(3)}`;
  $('triangle').textContent = `Triangle ${histogram.triangle.toFixed(3)}`;
  $('outside').textContent = histogram.outside === 0 ? 'No values outside 0 to 1.'
    : `${histogram.outside.toLocaleString('en')} values outside 0 to 1, shown clipped.`;
  drawHistogram();
}

const markColours = { threshold: '#ffffff', otsu: '#ffb74d', triangle: '#81c784' };

// The columns on a logarithmic scale, so that small counts still show, and the three marks.
function drawHistogram() {
  if (!histogram) return;
  const canvas = $('histogram');
  const context = canvas.getContext('2d');
  const { width, height } = canvas;
  context.clearRect(0, 0, width, height);
  const tallest = Math.log1p(Math.max(1, ...histogram.columns));
  const columnWidth = width / histogram.columns.length;
  context.fillStyle = '#8c9199';
  histogram.columns.forEach((count, column) => {
    const h = height * Math.log1p(count) / tallest;
    context.fillRect(column * columnWidth, height - h, Math.max(1, columnWidth), h);
  });
  const marks = { otsu: histogram.otsu, triangle: histogram.triangle,
                  threshold: Number($('threshold').value) };
  for (const [name, value] of Object.entries(marks)) {
    context.fillStyle = markColours[name];
    context.fillRect(Math.min(width - 2, Math.round(value * width)), 0, 2, height);
  }
}

// Sets the Threshold control to `value` as if the user had typed it.
function setThreshold(value) {
  $('threshold').value = $('threshold-slider').value = String(value);
  changed();
}

// A click on the histogram takes the mark under it (within a few pixels), else the value there.
function clickHistogram(event) {
  const canvas = $('histogram');
  const x = (event.clientX - canvas.getBoundingClientRect().left) / canvas.clientWidth;
  const near = ['otsu', 'triangle'].find(
    (name) => Math.abs(histogram[name] - x) * canvas.clientWidth <= 4);
  setThreshold(near ? histogram[near] : Math.min(1, Math.max(0, Math.round(x * 1000) / 1000)));
}

// Draws a PNG response into `canvas` once decoded (a bitmap decodes off the page's thread,
// faster than an image element does).
async function showPicture(canvas, response) {
  const png = await response.blob();
  const bitmap = await createImageBitmap(png);
  const resized = canvas.width !== bitmap.width || canvas.height !== bitmap.height;
  canvas.width = bitmap.width;
  canvas.height = bitmap.height;
  canvas.getContext('2d').drawImage(bitmap, 0, 0);
  bitmap.close();
  preview.pictures[canvas.id] = png;
  if (resized) fitPicture();
}

async function update() {
  inFlight = true;
  pending = false;
  const started = changedAt;
  const values = settings();
  try {
    const [picture, command] = await Promise.all([
      fetch(url('render', values)), fetch(url('command', values)), loadHistogram(values)]);
    // 409: a render from another page took this one's place; the next change renders anew.
    if (!picture.ok) {
      if (picture.status !== 409) showError(await picture.text());
    } else {
      await showPicture($('after'), picture);
      if (values.frame !== sourceFrame) {
        await showPicture($('before'), await fetch(url('source', { frame: values.frame })));
        sourceFrame = values.frame;
      }
      $('command').textContent = await command.text();
      preview.lastUpdateMs = performance.now() - started;
      preview.updates += 1;
      $('status').textContent = `updated in ${preview.lastUpdateMs.toFixed(0)} ms`;
      showError('');
    }
  } catch (error) {
    showError(`the preview server does not answer: ${error}`);
  } finally {
    inFlight = false;
    if (pending) update();
  }
}

function changed() {
  changedAt = performance.now();
  drawHistogram();
  if (inFlight) pending = true;
  else update();
}

// A slider and its number field show one value; either one changing is a change.
function pair(sliderId, numberId) {
  const follow = (from, to) => $(from).addEventListener('input', () => {
    $(to).value = $(from).value;
    changed();
  });
  follow(sliderId, numberId);
  follow(numberId, sliderId);
}

// Fits the picture to the viewer, larger or smaller, unless zoomed to 100%.
function fitPicture() {
  const picture = $('after');
  const viewer = $('viewer');
  const scale = $('actual-size').checked ? 1
    : Math.min((viewer.clientWidth - 32) / picture.width,
               (viewer.clientHeight - 32) / picture.height);
  picture.style.width = `${Math.max(1, Math.floor(picture.width * scale))}px`;
  // Enlarged, a two-level picture keeps its hard edges.
  $('stage').classList.toggle('enlarged', scale > 1);
}

function setUpView() {
  addEventListener('resize', fitPicture);
  const wipe = () => {
    $('before').style.clipPath = `inset(0 ${100 - Number($('wipe').value)}% 0 0)`;
  };
  $('wipe').addEventListener('input', wipe);
  wipe();
  $('actual-size').addEventListener('change', () => {
    $('stage').classList.toggle('actual', $('actual-size').checked);
    fitPicture();
  });
  $('histogram').addEventListener('click', clickHistogram);
  $('otsu').addEventListener('click', () => setThreshold(histogram.otsu));
  $('triangle').addEventListener('click', () => setThreshold(histogram.triangle));
  $('copy').addEventListener('click', async () => {
    const text = $('command').textContent;
    try {
      await navigator.clipboard.writeText(text);
      $('status').textContent = 'command copied';
    } catch {
      getSelection().selectAllChildren($('command'));
      $('status').textContent = 'command selected: press Ctrl-C to copy';
    }
  });
}

async function start() {
  const response = await fetch(url('info', {}));
  if (!response.ok) return showError(await response.text());
  const info = preview.info = await response.json();
  $('input-name').textContent = `${info.input}: ${info.width} × ${info.height}, ${info.depth}`;
  document.title = `${info.input} - QZ Threshold preview`;
  for (const id of ['frame', 'frame-slider']) {
    Object.assign($(id), { min: info.first, max: info.last, value: info.first });
  }
  $('sequence').hidden = !info.sequence;
  pair('threshold-slider', 'threshold');
  pair('blend-slider', 'blend');
  pair('frame-slider', 'frame');
  $('channel').addEventListener('change', changed);
  $('invert').addEventListener('change', changed);
  setUpView();
  changed();
}

start();
