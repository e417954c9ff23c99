// SPDX-License-Identifier: GPL-2.0-or-later
// The view: zoom about the pointer, pan by dragging or the arrow keys, and the before/after wipe.

import { $, state, view } from './state.js?token=__TOKEN__';
import { saveToAddress } from './values.js?token=__TOKEN__';
import { fitSize, released } from './pictures.js?token=__TOKEN__';
import { drawHistogram, drawLevels } from './histogram.js?token=__TOKEN__';

function fitScale() {
  const viewer = $('viewer');
  return Math.min(viewer.clientWidth / state.info.width, viewer.clientHeight / state.info.height);
}

export const displayScale = () => view.zoom ?? fitScale();

// Places the picture and the wipe: centred when it fits the viewer, else kept over it.
export function layout() {
  if (!state.info) return;
  const viewer = $('viewer');
  const scale = displayScale();
  const width = state.info.width * scale, height = state.info.height * scale;
  const place = (offset, size, room) => (size <= room ? (room - size) / 2
    : Math.min(0, Math.max(room - size, offset)));
  view.x = view.zoom === null ? (viewer.clientWidth - width) / 2
    : place(view.x, width, viewer.clientWidth);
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
export function zoomTo(scale, x = $('viewer').clientWidth / 2, y = $('viewer').clientHeight / 2) {
  const before = displayScale();
  if (scale !== null) {
    scale = Math.min(32, Math.max(Math.min(fitScale(), 0.05), scale));
    view.x = x - (x - view.x) * scale / before;
    view.y = y - (y - view.y) * scale / before;
  }
  view.zoom = scale;
  layout();
  // Closer in, the frame's own pixels are needed.
  if (state.shown.key && !state.shown.full && !fitSize()) released();
}

function setWipe(fraction) {
  view.wipe = Math.min(1, Math.max(0, fraction));
  layout();
  saveToAddress();
}

export function setUpView() {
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
    setWipe((event.clientX - box.left - view.x) / (state.info.width * displayScale()));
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
