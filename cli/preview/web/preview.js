// SPDX-License-Identifier: GPL-2.0-or-later
// The preview's page. Every change of a control is sent to the server, one render at a time (a
// change made while one is on its way is sent when it returns, and only the latest): first at the
// size the viewer shows when the frame is larger, then, once the pointer lets go, at the frame's
// own size. A value the server refuses is shown beside its control, which returns to the last
// value accepted. The settings live in the page's address, so that a reload keeps them.

import { $, preview, defaults, state } from './state.js?token=__TOKEN__';
import { request, setControls, readFromAddress } from './values.js?token=__TOKEN__';
import { showError, stopped } from './messages.js?token=__TOKEN__';
import { changed } from './pictures.js?token=__TOKEN__';
import { setUpHistogram } from './histogram.js?token=__TOKEN__';
import { layout, setUpView } from './view.js?token=__TOKEN__';
import { setUpKeys } from './keys.js?token=__TOKEN__';
import { setUpControls } from './controls.js?token=__TOKEN__';

async function start() {
  let response;
  try {
    response = await request('info');
  } catch {
    return stopped();
  }
  if (!response.ok) return showError(await response.text());
  state.info = preview.info = await response.json();
  const { input, width, height, depth } = state.info;
  $('input-name').textContent = `${input}: ${width} × ${height}, ${depth}`;
  $('input-name').title = $('input-name').textContent;
  document.title = `${input} - QZ Threshold preview`;
  Object.assign($('frame-slider'), { min: state.info.first, max: state.info.last });
  $('sequence').hidden = !state.info.sequence;
  state.accepted = { ...defaults, frame: String(state.info.first) };
  setControls(readFromAddress());
  setUpControls();
  setUpHistogram();
  setUpView();
  setUpKeys();
  layout();
  changed();
}

start();
