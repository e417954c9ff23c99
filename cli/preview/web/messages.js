// SPDX-License-Identifier: GPL-2.0-or-later
// What the page says: the status line, an error, and a refused value beside its field.

import { $, preview, state } from './state.js?token=__TOKEN__';
import { settings, setControls, saveToAddress } from './values.js?token=__TOKEN__';
import { changed } from './pictures.js?token=__TOKEN__';
import { drawHistogram, drawLevels } from './histogram.js?token=__TOKEN__';

export function setStatus(text, failed = false) {
  $('status').textContent = text;
  $('status').title = text;
  $('status').classList.toggle('failed', failed);
}

export function showError(message) {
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

export function clearFieldErrors() {
  for (const box of new Set(Object.values(errorBoxes))) {
    $(box).textContent = '';
    $(box).hidden = true;
  }
  for (const id of Object.keys(errorBoxes)) $(id).removeAttribute('aria-invalid');
}

// A value refused: its message beside its field, which returns to the value last accepted unless
// the user is still typing in it.
export function refuse(message) {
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
export function restoreAccepted() {
  setControls(state.accepted);
  if (JSON.stringify(settings()) !== state.shown.key) return changed();
  drawHistogram();
  drawLevels();
  saveToAddress();
}

export function stopped() {
  showError('The preview has stopped: run the command again.');
  setStatus('the preview has stopped', true);
}
