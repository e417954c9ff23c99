// SPDX-License-Identifier: GPL-2.0-or-later
// A sequence's frames: going to one, stepping, and playing them in turn.

import { $, preview, state } from './state.js?token=__TOKEN__';
import { typed } from './values.js?token=__TOKEN__';
import { changed, released } from './pictures.js?token=__TOKEN__';

export function goToFrame(frame) {
  $('frame').value = $('frame-slider').value = String(frame);
  changed();
}

export function stepFrame(by) {
  const frame = Number(typed('frame')) + by;
  const count = state.info.last - state.info.first + 1;
  goToFrame(state.info.first + (((frame - state.info.first) % count) + count) % count);
}

// Plays the frames in turn, each shown as soon as its picture at the viewer's size comes.
export async function togglePlay() {
  state.playing = !state.playing;
  $('play').textContent = state.playing ? 'Pause' : 'Play';
  $('play').setAttribute('aria-label', state.playing ? 'Pause' : 'Play');
  if (!state.playing) return released();
  state.dragging = true;
  while (state.playing) {
    const count = preview.updates;
    stepFrame(1);
    while (state.playing && preview.busy && preview.updates === count)
      await new Promise((done) => setTimeout(done, 5));
    await new Promise((done) => setTimeout(done, 1000 / 30));
  }
}
