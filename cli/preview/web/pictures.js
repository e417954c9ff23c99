// SPDX-License-Identifier: GPL-2.0-or-later
// The pictures: one render at a time, first at the viewer's size when the frame is larger, then
// at its own; the frame as read beside it, and frames read ahead while a sequence is scrubbed.

import { $, preview, state, sources } from './state.js?token=__TOKEN__';
import {
  Stopped, Refused, request, settings, controls, saveToAddress
} from './values.js?token=__TOKEN__';
import {
  setStatus, showError, clearFieldErrors, refuse, stopped
} from './messages.js?token=__TOKEN__';
import {
  loadHistogram, loadLevels, drawHistogram, drawLevels
} from './histogram.js?token=__TOKEN__';
import { displayScale, layout } from './view.js?token=__TOKEN__';

// The size, in device pixels, at which the viewer shows the whole frame; nothing when that saves
// less than half the frame's pixels (a second render would cost more than it saves), or when
// zoomed to the frame's own size or more.
export function fitSize() {
  const scale = displayScale() * devicePixelRatio;
  if (scale * scale > 0.5) return null;
  const { width, height } = state.info;
  return `${Math.max(1, Math.round(width * scale))}x${Math.max(1, Math.round(height * scale))}`;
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
  state.inFlight = preview.busy = true;
  state.pending = false;
  const started = state.changedAt;
  const values = settings();
  const asked = controls();
  const key = JSON.stringify(values);
  const fit = fitSize();
  let firstShown = state.shown.key === key;
  try {
    if (fit && !firstShown) {
      await renderOnce(values, fit);
      shownPicture(key, asked, false, started, firstShown);
      firstShown = true;
    }
    // Held by a pointer, a frame larger than the viewer waits for the release to render whole.
    const shownWhole = state.shown.key === key && state.shown.full;
    if (!state.pending && !(state.dragging && fit) && !shownWhole) {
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
    state.inFlight = false;
    preview.busy = state.pending;
    if (state.pending) update();
  }
}

// Reads the next frames of a sequence ahead, one at a time, so that the server holds them and a
// scrub forward finds them read: a frame the viewer asks for next comes without reading its file.
async function readAhead(frame, fit) {
  if (!state.info.sequence || state.readingAhead) return;
  state.readingAhead = true;
  try {
    for (const next of [frame + 1, frame + 2])
      if (next <= state.info.last && !state.pending) await sourceOf(String(next), fit);
  } catch {
    // the render of that frame, when asked for, shows the message
  } finally {
    state.readingAhead = false;
  }
}

function shownPicture(key, asked, full, started, firstShown) {
  const ms = performance.now() - started;
  state.shown = { key, full };
  state.accepted = asked;
  if (!firstShown) preview.lastUpdateMs = ms;
  if (full) preview.lastFullMs = ms;
  preview.updates += 1;
  clearFieldErrors();
  showError('');
  setStatus(full ? `rendered in ${ms.toFixed(0)} ms`
                 : `shown at the viewer's size in ${ms.toFixed(0)} ms`);
}

export function changed() {
  state.changedAt = performance.now();
  preview.busy = true;
  drawHistogram();
  drawLevels();
  saveToAddress();
  if (state.inFlight) state.pending = true;
  else update();
}

// A pointer let go of a control: the picture at the frame's own size follows.
export function released() {
  state.dragging = false;
  if (state.inFlight) state.pending = true;
  else if (!state.shown.full || state.shown.key !== JSON.stringify(settings())) update();
}
