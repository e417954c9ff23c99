// SPDX-License-Identifier: GPL-2.0-or-later
// The page's keyboard shortcuts, which work anywhere but in a field.

import { $, state } from './state.js?token=__TOKEN__';
import { displayScale, zoomTo } from './view.js?token=__TOKEN__';
import { goToFrame, stepFrame, togglePlay } from './frames.js?token=__TOKEN__';

// Keys that work anywhere but in a field: the original while B is held, zoom, frames, play.
export function setUpKeys() {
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
    else if (!state.info.sequence) return;
    else if (key === ',') stepFrame(-1);
    else if (key === '.') stepFrame(1);
    else if (key === 'Home' && !ranged) goToFrame(state.info.first);
    else if (key === 'End' && !ranged) goToFrame(state.info.last);
    else if (key === 'k' || key === 'K') togglePlay();
    else return;
    event.preventDefault();
  });
  addEventListener('keyup', (event) => {
    if (event.key === 'b' || event.key === 'B') showOriginal(false);
  });
  addEventListener('blur', () => showOriginal(false));
}
