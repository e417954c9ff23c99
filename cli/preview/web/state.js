// SPDX-License-Identifier: GPL-2.0-or-later
// What the page's modules share: the access token, the page's element lookup, the figures the
// browser test and the benchmark read, the controls' defaults, and the state of the renders, the
// histogram, the view and the frames, each in one object that the modules change in place.

export const token = new URLSearchParams(location.search).get('token');
export const $ = (id) => document.getElementById(id);

// What the page shows and how fast; read by the browser test and the benchmark.
export const preview = window.qzPreview = {
  info: null,
  updates: 0,          // pictures shown so far, at the viewer's size or the frame's
  lastUpdateMs: null,  // from the latest change to the first picture that showed it
  lastFullMs: null,    // from the latest change to its picture at the frame's own size
  busy: false,         // whether a render is on its way or waiting
  error: '',
  histogram: null,     // the histogram panel's data
  levels: null,        // each frame's threshold under the automatic threshold
  pictures: {},        // the PNG shown in each picture's canvas, by the canvas's id
  colours: { bars: '#5a6068', background: '#111111', threshold: '#ffffff', otsu: '#ffb74d',
             triangle: '#7fdbff' },
};

export const defaults = {
  mode: 'manual', threshold: '0.5', ramp: false, thresholdLast: '0.5', percentile: '50',
  over: 'sequence', window: '9', channel: 'luminance', invert: false, blend: '0', log: true,
  wipe: 0.5,
};

export const state = {
  info: null,          // the input, as the server describes it
  dragging: false,     // a pointer holds a control, or the sequence plays: renders stay small
  changedAt: 0,
  inFlight: false,
  pending: false,
  shown: { key: null, full: false },  // the settings of the picture shown, and its size
  accepted: null,      // the controls' values of the latest render the server accepted
  histogram: null,
  histogramKey: null,
  levelsKey: null,
  readingAhead: false, // whether frames after the one shown are being read ahead
  playing: false,
};

export const view = { zoom: null, x: 0, y: 0, wipe: defaults.wipe };  // zoom null: fit the viewer
export const sources = new Map();  // recent frames as read, by frame and size, most recent last
