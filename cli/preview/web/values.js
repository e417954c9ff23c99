// SPDX-License-Identifier: GPL-2.0-or-later
// The controls' values: as typed, as the server reads them, and as the page's address keeps them;
// the requests to the server, with the token.

import { token, $, defaults, state, view } from './state.js?token=__TOKEN__';

// A number as typed, with a decimal comma taken as a point.
export const typed = (id) => $(id).value.trim().replace(',', '.');
// Whether `text` is a whole number as typed so far, so that a value half typed is not sent.
export const complete = (text) => /^-?(\d+\.?\d*|\.\d+)%?$/.test(text);
// `value` rounded to a multiple of `step`, written with no more decimals than the step has.
const decimalsOf = (step) => (String(step).split('.')[1] ?? '').length;
export const roundTo = (value, decimals) => String(Number(value.toFixed(decimals)));
export const round = (value, step) => roundTo(Math.round(value / step) * step, decimalsOf(step));

function url(path, values = {}) {
  const query = new URLSearchParams(values);
  query.set('token', token);
  return `${path}?${query}`;
}

// A request that found no server: the preview has stopped.
export class Stopped extends Error {}

// A value refused (400), a render superseded (409) or failed (500), with the server's message.
export class Refused extends Error {
  constructor(message, status) {
    super(message);
    this.status = status;
  }
}

export async function request(path, values = {}, options = {}) {
  try {
    return await fetch(url(path, values), options);
  } catch {
    throw new Stopped();
  }
}

// The controls as the server reads them; the frame's too unless `withFrame` is false.
export function settings(withFrame = true) {
  const mode = $('threshold-mode').value;
  let threshold = mode;
  if (mode === 'manual')
    threshold = state.info.sequence && $('ramp').checked
      ? `${typed('threshold')}:${typed('threshold-last')}` : typed('threshold');
  else if (mode === 'auto:percentile') threshold = `auto:percentile:${typed('percentile')}`;
  const values = { threshold, channel: $('channel').value, invert: $('invert').checked ? '1' : '0',
                   blend: `${typed('blend').replace(/%$/, '')}%` };
  if (mode !== 'manual' && state.info.sequence)
    values.over = $('over').value === 'window' ? `window:${typed('window')}` : $('over').value;
  if (withFrame) values.frame = typed('frame');
  return values;
}

// Every control's value as the address keeps it.
export function controls() {
  return {
    mode: $('threshold-mode').value, threshold: $('threshold').value, ramp: $('ramp').checked,
    thresholdLast: $('threshold-last').value, percentile: $('percentile').value,
    over: $('over').value, window: $('window').value, channel: $('channel').value,
    invert: $('invert').checked, blend: $('blend').value, frame: $('frame').value,
    log: $('log-scale').checked, wipe: view.wipe,
  };
}

export function setControls(values) {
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

export function saveToAddress() {
  const query = new URLSearchParams({ token });
  for (const [name, value] of Object.entries(controls()))
    query.set(name, booleans.includes(name) ? (value ? '1' : '0') : String(value));
  history.replaceState(null, '', `?${query}`);
}

export function readFromAddress() {
  const query = new URLSearchParams(location.search);
  const values = { ...defaults, frame: String(state.info.first) };
  for (const name of Object.keys(values))
    if (query.has(name))
      values[name] = booleans.includes(name) ? query.get(name) === '1' : query.get(name);
  for (const [id, name] of [['threshold-mode', 'mode'], ['over', 'over'], ['channel', 'channel']])
    if (![...$(id).options].some((option) => option.value === values[name]))
      values[name] = defaults[name];
  return values;
}

// Shows only the controls that the threshold's mode and the input use.
export function showModes() {
  const mode = $('threshold-mode').value;
  $('manual-threshold').hidden = mode !== 'manual';
  $('auto-controls').hidden = mode === 'manual';
  $('percentile-controls').hidden = mode !== 'auto:percentile';
  $('ramp-controls').hidden = !state.info.sequence;
  $('ramp-end').hidden = !$('ramp').checked;
  $('over-controls').hidden = !state.info.sequence;
  $('window-controls').hidden = $('over').value !== 'window';
  $('levels').hidden = !state.info.sequence || mode === 'manual';
}
