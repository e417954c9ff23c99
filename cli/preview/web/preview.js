// The preview's page: sends the controls to the server on every change, one render at a time
// (a change made while one is on its way is sent when it returns, and only the latest), shows
// the picture, the command line and any message the server refuses a value with.
'use strict';

const token = new URLSearchParams(location.search).get('token');
const $ = (id) => document.getElementById(id);

// What the page shows and how fast; read by the browser test and the benchmark.
const preview = window.qzPreview = {
  info: null,
  updates: 0,          // pictures shown so far
  lastUpdateMs: null,  // from the change to the new picture decoded
  error: '',
};

let inFlight = false;
let pending = false;
let changedAt = 0;
let sourceFrame = null;

function url(path, values) {
  const query = new URLSearchParams(values);
  query.set('token', token);
  return `${path}?${query}`;
}

function settings() {
  return {
    threshold: $('threshold').value,
    channel: $('channel').value,
    invert: $('invert').checked ? '1' : '0',
    blend: `${$('blend').value}%`,
    frame: $('frame').value,
  };
}

function showError(message) {
  preview.error = message.trim();
  $('error').textContent = preview.error;
  $('error').hidden = !preview.error;
}

// Shows a PNG response in `image` once decoded, freeing the picture it replaces.
async function showPicture(image, response) {
  const old = image.src;
  image.src = URL.createObjectURL(await response.blob());
  await image.decode();
  if (old.startsWith('blob:')) URL.revokeObjectURL(old);
}

async function update() {
  inFlight = true;
  pending = false;
  const started = changedAt;
  const values = settings();
  try {
    const [picture, command] = await Promise.all([
      fetch(url('render', values)), fetch(url('command', values))]);
    // 409: a render from another page took this one's place; the next change renders anew.
    if (!picture.ok) {
      if (picture.status !== 409) showError(await picture.text());
    } else {
      await showPicture($('after'), picture);
      if (values.frame !== sourceFrame) {
        await showPicture($('before'), await fetch(url('source', { frame: values.frame })));
        sourceFrame = values.frame;
      }
      $('command').textContent = await command.text();
      preview.lastUpdateMs = performance.now() - started;
      preview.updates += 1;
      $('status').textContent = `updated in ${preview.lastUpdateMs.toFixed(0)} ms`;
      showError('');
    }
  } catch (error) {
    showError(`the preview server does not answer: ${error}`);
  } finally {
    inFlight = false;
    if (pending) update();
  }
}

function changed() {
  changedAt = performance.now();
  if (inFlight) pending = true;
  else update();
}

// A slider and its number field show one value; either one changing is a change.
function pair(sliderId, numberId) {
  $(sliderId).addEventListener('input', () => { $(numberId).value = $(sliderId).value; changed(); });
  $(numberId).addEventListener('input', () => { $(sliderId).value = $(numberId).value; changed(); });
}

function setUpView() {
  const wipe = () => {
    $('before').style.clipPath = `inset(0 ${100 - Number($('wipe').value)}% 0 0)`;
  };
  $('wipe').addEventListener('input', wipe);
  wipe();
  $('actual-size').addEventListener('change', () => {
    $('stage').classList.toggle('actual', $('actual-size').checked);
  });
  $('copy').addEventListener('click', async () => {
    const text = $('command').textContent;
    try {
      await navigator.clipboard.writeText(text);
      $('status').textContent = 'command copied';
    } catch {
      getSelection().selectAllChildren($('command'));
      $('status').textContent = 'command selected: press Ctrl-C to copy';
    }
  });
}

async function start() {
  const response = await fetch(url('info', {}));
  if (!response.ok) return showError(await response.text());
  const info = preview.info = await response.json();
  $('input-name').textContent = `${info.input}: ${info.width} × ${info.height}, ${info.depth}`;
  document.title = `${info.input} - QZ Threshold preview`;
  for (const id of ['frame', 'frame-slider']) {
    Object.assign($(id), { min: info.first, max: info.last, value: info.first });
  }
  $('sequence').hidden = !info.sequence;
  pair('threshold-slider', 'threshold');
  pair('blend-slider', 'blend');
  pair('frame-slider', 'frame');
  $('channel').addEventListener('change', changed);
  $('invert').addEventListener('change', changed);
  setUpView();
  changed();
}

start();
