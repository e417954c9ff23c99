// SPDX-License-Identifier: GPL-2.0-or-later
// The controls wired to the renders: sliders with their fields, the choices, Reset, Copy command
// and Render.

import { $, defaults, state, view } from './state.js?token=__TOKEN__';
import {
  typed, complete, round, Stopped, request, settings, setControls, showModes
} from './values.js?token=__TOKEN__';
import { setStatus, restoreAccepted, stopped } from './messages.js?token=__TOKEN__';
import { changed, released } from './pictures.js?token=__TOKEN__';
import { layout } from './view.js?token=__TOKEN__';
import { goToFrame, stepFrame, togglePlay } from './frames.js?token=__TOKEN__';

// A slider and its field show one value. Moving the slider renders at once; the field renders once
// what is typed is a whole number, and when left it shows the value last accepted if its own was
// refused.
function pair(sliderId, fieldId) {
  const slider = $(sliderId), field = $(fieldId);
  slider.addEventListener('pointerdown', () => { state.dragging = true; });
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

export function setUpControls() {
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
    setControls({ ...defaults, frame: String(state.info.first) });
    view.zoom = null;
    layout();
    changed();
  });
  $('first-frame').addEventListener('click', () => goToFrame(state.info.first));
  $('last-frame').addEventListener('click', () => goToFrame(state.info.last));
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
