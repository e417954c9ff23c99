// SPDX-License-Identifier: GPL-2.0-or-later
// The histogram of the measure with its marks, each frame's automatic level along the scrubber,
// and the threshold set by a click, a drag or the keys on the histogram.

import { $, preview, state } from './state.js?token=__TOKEN__';
import {
  typed, roundTo, round, request, saveToAddress, showModes
} from './values.js?token=__TOKEN__';
import { changed, released } from './pictures.js?token=__TOKEN__';

export async function loadHistogram(values) {
  const key = `${values.frame}/${values.channel}`;
  if (key === state.histogramKey) return;
  const response = await request('histogram', { frame: values.frame, channel: values.channel });
  if (!response.ok) return;  // the render of the same values shows the message
  state.histogram = preview.histogram = await response.json();
  state.histogramKey = key;
  $('histogram-panel').hidden = false;
  $('otsu').textContent = `Otsu ${state.histogram.otsu.value.toFixed(3)}`;
  $('triangle').textContent = `Triangle ${state.histogram.triangle.value.toFixed(3)}`;
  const clamped = ['otsu', 'triangle'].filter((name) => state.histogram[name].clamped)
    .map((name) => (name === 'otsu' ? 'Otsu' : 'Triangle'));
  $('clamped').hidden = clamped.length === 0;
  $('clamped').textContent = `${clamped.join(' and ')}: the level found lies above what the ` +
    'slider reaches, so the mark stands at 1, the nearest value.';
  $('outside').textContent = state.histogram.outside === 0 ? 'No values outside 0 to 1.'
    : `${state.histogram.outside.toLocaleString('en')} values outside 0 to 1, shown clipped.`;
  drawHistogram();
}

// Each frame's threshold, when it is chosen automatically.
export async function loadLevels(values) {
  if ($('threshold-mode').value === 'manual') {
    preview.levels = null;
    state.levelsKey = null;
    $('auto-value').textContent = '';
    return;
  }
  const { frame, ...rest } = values;
  const key = JSON.stringify(rest);
  if (key !== state.levelsKey) {
    const response = await request('levels', rest);
    if (!response.ok) return;
    preview.levels = await response.json();
    state.levelsKey = key;
  }
  drawLevels();
}

// The threshold the picture is rendered with at this frame, as the histogram marks it.
function thresholdShown() {
  if ($('threshold-mode').value === 'manual') return Number(typed('threshold'));
  return preview.levels ? preview.levels[Number(typed('frame')) - state.info.first] : null;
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
export function drawHistogram() {
  if (!state.histogram || $('histogram-panel').hidden) return;
  const { context, width, height } = fitCanvas($('histogram'));
  const colours = preview.colours;
  const bars = height - tickHeight;
  context.fillStyle = colours.background;
  context.fillRect(0, 0, width, height);
  const log = $('log-scale').checked;
  const scale = (count) => (log ? Math.log1p(count) : count);
  const tallest = scale(Math.max(1, ...state.histogram.columns));
  const columnWidth = width / state.histogram.columns.length;
  context.fillStyle = colours.bars;
  state.histogram.columns.forEach((count, column) => {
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
  const marks = { otsu: state.histogram.otsu.value, triangle: state.histogram.triangle.value,
                  threshold: thresholdShown() };
  for (const [name, value] of Object.entries(marks)) {
    if (value === null || Number.isNaN(value)) continue;
    context.fillStyle = colours[name];
    context.fillRect(Math.min(width - 2, Math.max(0, Math.round(value * width) - 1)), 0, 2, bars);
  }
  $('histogram').setAttribute('aria-valuenow', String(marks.threshold ?? ''));
}

// Each frame's automatic threshold as a bar along the scrubber, the current frame's marked.
export function drawLevels() {
  const canvas = $('levels');
  const levels = preview.levels;
  if (levels && state.info) {
    const frame = Number(typed('frame')) - state.info.first;
    const value = levels[Math.min(levels.length - 1, Math.max(0, frame))];
    $('auto-value').textContent = value === undefined ? ''
      : `${state.info.sequence ? `Frame ${typed('frame')}: threshold` : 'Threshold'} ` +
        roundTo(value, 6);
  }
  if (canvas.hidden || !levels) return;
  const { context, width, height } = fitCanvas(canvas);
  context.fillStyle = preview.colours.background;
  context.fillRect(0, 0, width, height);
  const step = width / levels.length;
  levels.forEach((level, i) => {
    context.fillStyle = i === Number(typed('frame')) - state.info.first ? preview.colours.threshold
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
    (name) => Math.abs(state.histogram[name].value - x) * canvas.clientWidth <= 4);
  return near ? state.histogram[near].value : Math.min(1, Math.max(0, Number(round(x, 0.001))));
}

export function setUpHistogram() {
  const canvas = $('histogram');
  canvas.addEventListener('pointerdown', (event) => {
    canvas.setPointerCapture(event.pointerId);
    state.dragging = true;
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
    $(mark).addEventListener('click', () => setThreshold(state.histogram[mark].value));
}
