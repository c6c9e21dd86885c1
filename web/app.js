// The page of `korvel serve`: the card's tracks in playback order, edited by dragging and
// dropping, and its albums drawn as timelines. Every change carries the session token and what
// the page last saw of the card, so the server refuses an edit made from a stale page.
import { renderAlbum } from '/timeline.js';

const state = { card: null, version: '', tracks: [], problems: new Map(), modes: [] };

// The session token comes in the address's fragment, which never reaches a server or a log;
// the page keeps it for this tab and takes it out of the address bar.
const token = (() => {
  const match = /token=([0-9a-f]+)/.exec(location.hash);
  if (match) {
    sessionStorage.setItem('korvel-token', match[1]);
    history.replaceState(null, '', location.pathname);
    return match[1];
  }
  return sessionStorage.getItem('korvel-token') || '';
})();

const $ = (id) => document.getElementById(id);

class ApiError extends Error {
  constructor(status, code, message) {
    super(message || `HTTP ${status}`);
    this.status = status;
    this.code = code;
  }
}

async function api(method, path, body, type = 'application/json') {
  const headers = {};
  if (method !== 'GET') headers['X-Korvel-Token'] = token;
  if (body !== undefined) headers['Content-Type'] = type;
  const payload = body === undefined || type !== 'application/json' ? body : JSON.stringify(body);
  const response = await fetch(path, { method, headers, body: payload });
  const data = await response.json().catch(() => ({}));
  if (!response.ok) throw new ApiError(response.status, data.error, data.message);
  return data;
}

function say(text, kind = 'info') {
  const box = document.createElement('div');
  box.className = `message ${kind}`;
  box.textContent = text;
  const close = document.createElement('button');
  close.type = 'button';
  close.className = 'close';
  close.setAttribute('aria-label', 'Dismiss');
  close.textContent = '×';
  close.addEventListener('click', () => box.remove());
  box.append(close);
  $('messages').replaceChildren(box);
  if (kind === 'info') setTimeout(() => box.remove(), 4000);
}

// An edit's failure: a conflict reloads the card, so the page shows what is there now.
async function failed(error) {
  if (error.code === 'conflict') {
    say(error.message, 'conflict');
    await loadTracks();
  } else {
    say(error.message, 'error');
  }
}

function formatBytes(bytes) {
  if (bytes == null) return '';
  const units = ['bytes', 'KB', 'MB', 'GB', 'TB'];
  let value = bytes;
  let unit = 0;
  while (value >= 1000 && unit < units.length - 1) {
    value /= 1000;
    unit += 1;
  }
  return `${unit === 0 ? value : value.toFixed(1)} ${units[unit]}`;
}

async function loadCard() {
  const card = await api('GET', '/api/card');
  state.card = card;
  state.modes = card.modes;
  $('card-name').textContent = card.name || '(no name)';
  document.title = `${card.name || 'Korvel card'} — korvel serve`;
  $('card-facts').textContent =
    `${card.directory} · ${card.tracks} track${card.tracks === 1 ? '' : 's'} · ` +
    `${formatBytes(card.free_bytes)} free`;
  if (!token) say('This page has no session key, so it cannot change the card: open the address that korvel serve printed.', 'error');
}

async function loadTracks() {
  const data = await api('GET', '/api/tracks');
  showTracks(data);
  loadCheck();
}

function showTracks(data) {
  state.version = data.version;
  state.tracks = data.tracks;
  if (state.card) {
    state.card.tracks = data.tracks.length;
    $('card-facts').textContent =
      `${state.card.directory} · ${data.tracks.length} track${data.tracks.length === 1 ? '' : 's'}` +
      ` · ${formatBytes(state.card.free_bytes)} free`;
  }
  renderTracks();
}

async function loadCheck() {
  const status = $('check-status');
  try {
    const report = await api('GET', '/api/check');
    state.problems = new Map();
    const cardProblems = [];
    for (const problem of report.problems) {
      if (problem.position > 0) {
        const list = state.problems.get(problem.position) || [];
        list.push(problem.message);
        state.problems.set(problem.position, list);
      } else {
        cardProblems.push(problem.message);
      }
    }
    $('card-problems').replaceChildren(...cardProblems.map((text) => {
      const item = document.createElement('li');
      item.textContent = text;
      return item;
    }));
    status.className = `check ${report.ok ? 'ok' : 'bad'}`;
    status.textContent = report.ok
      ? 'Check: no problems'
      : `Check: ${report.problems.length} problem${report.problems.length === 1 ? '' : 's'}`;
    renderTracks();
  } catch (error) {
    status.className = 'check bad';
    status.textContent = `Check failed: ${error.message}`;
  }
}

function thumbnailCell(track) {
  const cell = document.createElement('div');
  cell.className = 'thumb';
  cell.title = 'Drop a picture here, or click, to replace the thumbnail';
  if (track.thumbnail) {
    const image = document.createElement('img');
    image.src = `/api/tracks/${track.position}/thumbnail?stamp=${track.stamp}`;
    image.alt = `Thumbnail of ${track.title}`;
    image.loading = 'lazy';
    image.decoding = 'async';
    cell.append(image);
  } else {
    const none = document.createElement('span');
    none.className = 'no-thumb';
    none.textContent = 'no picture';
    cell.append(none);
  }
  cell.addEventListener('click', () => {
    const input = $('picture-input');
    input.onchange = () => input.files[0] && replaceThumbnail(track, input.files[0]);
    input.value = '';
    input.click();
  });
  return cell;
}

function titleCell(track) {
  const title = document.createElement('button');
  title.type = 'button';
  title.className = 'title';
  title.textContent = track.title || '(untitled)';
  title.title = 'Click to rename';
  title.addEventListener('click', () => startRename(track, title));
  return title;
}

function startRename(track, button) {
  const input = document.createElement('input');
  input.className = 'title-input';
  input.value = track.title || '';
  input.setAttribute('aria-label', `New title of track ${track.position}`);
  let done = false;
  const finish = async (save) => {
    if (done) return;
    done = true;
    if (!save || input.value === track.title) {
      input.replaceWith(button);
      return;
    }
    input.disabled = true;
    try {
      showTracks(await api('PUT', `/api/tracks/${track.position}/title`,
        { version: state.version, stamp: track.stamp, title: input.value }));
      say(`Track ${track.position} is now “${input.value}”.`);
    } catch (error) {
      input.replaceWith(button);
      await failed(error);
    }
  };
  input.addEventListener('keydown', (event) => {
    if (event.key === 'Enter') finish(true);
    if (event.key === 'Escape') finish(false);
  });
  input.addEventListener('blur', () => finish(true));
  button.replaceWith(input);
  input.focus();
  input.select();
}

function trackRow(track) {
  const row = document.createElement('li');
  row.className = 'track';
  row.dataset.position = track.position;
  row.draggable = true;

  const handle = document.createElement('span');
  handle.className = 'handle';
  handle.textContent = '⠿';
  handle.title = 'Drag to move';
  const position = document.createElement('span');
  position.className = 'position';
  position.textContent = track.position;

  const body = document.createElement('div');
  body.className = 'body';
  const meta = document.createElement('p');
  meta.className = 'meta';
  if (track.title !== undefined) {
    body.append(titleCell(track));
    meta.textContent = `mode ${track.mode} · ${track.codec} · ${track.units.toLocaleString('en')} units · ${track.file_name}`;
  } else {
    meta.textContent = track.file_name;
  }
  body.append(meta);
  const problems = [...(track.problem ? [track.problem] : []), ...(state.problems.get(track.position) || [])];
  for (const text of problems) {
    const line = document.createElement('p');
    line.className = 'problem';
    line.textContent = text;
    body.append(line);
  }

  const remove = document.createElement('button');
  remove.type = 'button';
  remove.className = 'delete';
  remove.textContent = 'Delete';
  remove.setAttribute('aria-label', `Delete track ${track.position}`);
  remove.addEventListener('click', () => confirmDelete(track));

  row.append(handle, position, thumbnailCell(track), body, remove);
  return row;
}

function renderTracks() {
  const list = $('track-list');
  list.replaceChildren(...state.tracks.map(trackRow));
  if (state.tracks.length === 0) {
    const empty = document.createElement('li');
    empty.className = 'empty';
    empty.textContent = 'The card holds no tracks yet.';
    list.append(empty);
  }
}

// Dragging a row: the drop point above or below a row's middle says where it goes.
let dragged = 0;

function dropTarget(event) {
  const row = event.target.closest('li.track');
  if (!row) return null;
  const box = row.getBoundingClientRect();
  const before = event.clientY < box.top + box.height / 2;
  return { row, position: Number(row.dataset.position), before };
}

function clearMarks() {
  for (const row of document.querySelectorAll('.drop-before, .drop-after, .drop-picture')) {
    row.classList.remove('drop-before', 'drop-after', 'drop-picture');
  }
}

function hasFiles(event) {
  return event.dataTransfer && [...event.dataTransfer.types].includes('Files');
}

function setUpDragging() {
  const list = $('track-list');
  list.addEventListener('dragstart', (event) => {
    const row = event.target.closest('li.track');
    if (!row) return;
    dragged = Number(row.dataset.position);
    event.dataTransfer.effectAllowed = 'move';
    event.dataTransfer.setData('text/plain', `track ${dragged}`);
    row.classList.add('dragging');
  });
  list.addEventListener('dragend', () => {
    dragged = 0;
    clearMarks();
    for (const row of document.querySelectorAll('.dragging')) row.classList.remove('dragging');
  });
  list.addEventListener('dragover', (event) => {
    const target = dropTarget(event);
    if (!target) return;
    event.preventDefault();
    event.stopPropagation();
    clearMarks();
    if (hasFiles(event)) {
      target.row.classList.add('drop-picture');
      event.dataTransfer.dropEffect = 'copy';
    } else if (dragged) {
      target.row.classList.add(target.before ? 'drop-before' : 'drop-after');
      event.dataTransfer.dropEffect = 'move';
    }
  });
  list.addEventListener('dragleave', (event) => {
    if (!list.contains(event.relatedTarget)) clearMarks();
  });
  list.addEventListener('drop', async (event) => {
    const target = dropTarget(event);
    clearMarks();
    if (!target) return;
    event.preventDefault();
    event.stopPropagation();
    if (hasFiles(event) && event.dataTransfer.files.length > 0) {
      const track = state.tracks.find((t) => t.position === target.position);
      await replaceThumbnail(track, event.dataTransfer.files[0]);
      return;
    }
    if (!dragged) return;
    const from = dragged;
    const slot = target.before ? target.position : target.position + 1;  // insert before slot
    const to = from < slot ? slot - 1 : slot;
    dragged = 0;
    if (to !== from) await moveTrack(from, to);
  });
}

async function moveTrack(from, to) {
  try {
    showTracks(await api('POST', '/api/tracks/move', { version: state.version, from, to }));
    say(`Moved track ${from} to position ${to}.`);
    loadCheck();
  } catch (error) {
    await failed(error);
  }
}

function isPicture(file) {
  return file.type.startsWith('image/') || /\.(jpe?g|gif|png|webp)$/i.test(file.name);
}

async function replaceThumbnail(track, file) {
  if (!isPicture(file)) {
    say(`${file.name} is not a picture: drop a JPEG or GIF file on a track.`, 'error');
    return;
  }
  try {
    const query = `version=${state.version}&stamp=${track.stamp}`;
    showTracks(await api('PUT', `/api/tracks/${track.position}/thumbnail?${query}`, file,
      file.type || 'application/octet-stream'));
    say(`New thumbnail for track ${track.position}, “${track.title}”.`);
  } catch (error) {
    await failed(error);
  }
}

function confirmDelete(track) {
  const dialog = $('delete-dialog');
  $('delete-text').textContent =
    `Track ${track.position}, “${track.title ?? track.file_name}”, leaves the list and its ` +
    `audio file ${track.file_name} is deleted from the card. This cannot be undone.`;
  dialog.returnValue = '';
  dialog.onclose = async () => {
    if (dialog.returnValue !== 'delete') return;
    try {
      const query = `version=${state.version}&stamp=${track.stamp}`;
      showTracks(await api('DELETE', `/api/tracks/${track.position}?${query}`));
      say(`Deleted track ${track.position}.`);
      loadCheck();
    } catch (error) {
      await failed(error);
    }
  };
  dialog.showModal();
}

// Adding a track: the units stream to the server, which writes them as they arrive, so the
// upload's progress is the write's progress.
function askToAdd(file) {
  const dialog = $('add-dialog');
  const select = $('add-mode');
  select.replaceChildren(...state.modes.map(({ mode, unit_size: size }) => {
    const option = document.createElement('option');
    option.value = mode;
    option.textContent = `mode ${mode} (${size}-byte units)`;
    return option;
  }));
  const fitting = state.modes.find(({ unit_size: size }) => file.size % size === 0);
  select.value = String(fitting ? fitting.mode : 4);
  const describe = () => {
    const size = state.modes[Number(select.value)].unit_size;
    const units = file.size / size;
    const whole = Number.isInteger(units) && units > 0;
    $('add-units').textContent = whole
      ? `${units.toLocaleString('en')} units of ${size} bytes`
      : `${formatBytes(file.size)} is not a whole number of ${size}-byte units`;
    $('add-units').className = whole ? 'facts' : 'facts problem';
    $('add-confirm').disabled = !whole;
  };
  select.onchange = describe;
  describe();
  $('add-file').textContent = `${file.name} · ${formatBytes(file.size)}`;
  $('add-title').value = file.name.replace(/\.[^.]*$/, '');
  dialog.returnValue = '';
  dialog.onclose = () => {
    if (dialog.returnValue === 'add') addTrack(file, Number(select.value), $('add-title').value);
  };
  dialog.showModal();
}

function addTrack(file, mode, title) {
  const panel = $('progress');
  const bar = $('progress-bar');
  const text = $('progress-text');
  panel.hidden = false;
  bar.value = 0;
  text.textContent = `Writing ${file.name}…`;
  const request = new XMLHttpRequest();
  const query = `mode=${mode}&title=${encodeURIComponent(title)}`;
  request.open('POST', `/api/tracks?${query}`);
  request.setRequestHeader('X-Korvel-Token', token);
  request.setRequestHeader('Content-Type', 'application/octet-stream');
  request.upload.onprogress = (event) => {
    if (!event.lengthComputable) return;
    bar.value = event.loaded / event.total;
    text.textContent = `Writing ${file.name}: ${Math.round(100 * bar.value)}% ` +
      `(${formatBytes(event.loaded)} of ${formatBytes(event.total)})`;
  };
  request.upload.onload = () => {
    bar.removeAttribute('value');
    text.textContent = `Finishing “${title}”…`;
  };
  request.onloadend = async () => {
    panel.hidden = true;
    let data = {};
    try {
      data = JSON.parse(request.responseText);
    } catch {
      data = { message: request.status ? `HTTP ${request.status}` : 'the server did not answer' };
    }
    if (request.status === 200) {
      showTracks(data);
      say(`Added “${title}” as track ${data.tracks.length}.`);
      loadCheck();
    } else {
      await failed(new ApiError(request.status, data.error, data.message));
    }
  };
  request.send(file);
}

function setUpFileDrops() {
  // A file dropped anywhere but on a track is a new track's units.
  document.addEventListener('dragover', (event) => {
    if (!hasFiles(event)) return;
    event.preventDefault();
    $('add-zone').classList.add('active');
  });
  document.addEventListener('dragleave', (event) => {
    if (!event.relatedTarget) $('add-zone').classList.remove('active');
  });
  document.addEventListener('drop', (event) => {
    $('add-zone').classList.remove('active');
    if (!hasFiles(event)) return;
    event.preventDefault();
    const file = event.dataTransfer.files[0];
    if (file) askToAdd(file);
  });
  $('choose-units').addEventListener('click', () => {
    const input = $('units-input');
    input.value = '';
    input.onchange = () => input.files[0] && askToAdd(input.files[0]);
    input.click();
  });
}

// Views: the tracks, and one tab per album.
async function loadAlbums() {
  const albums = await api('GET', '/api/albums');
  const nav = $('views');
  for (const album of albums) {
    const tab = document.createElement('button');
    tab.type = 'button';
    tab.className = 'view-tab';
    tab.dataset.view = album.file;
    tab.setAttribute('aria-selected', 'false');
    tab.textContent = album.title ? `${album.title} (${album.file})` : album.file;
    nav.append(tab);
  }
}

async function showView(name) {
  for (const tab of document.querySelectorAll('.view-tab')) {
    tab.setAttribute('aria-selected', String(tab.dataset.view === name));
  }
  const albumView = $('album-view');
  $('tracks-view').hidden = name !== 'tracks';
  albumView.hidden = name === 'tracks';
  if (name === 'tracks') return;
  albumView.replaceChildren();
  try {
    renderAlbum(albumView, await api('GET', `/api/albums/${encodeURIComponent(name)}`));
  } catch (error) {
    say(error.message, 'error');
  }
}

async function start() {
  setUpDragging();
  setUpFileDrops();
  $('views').addEventListener('click', (event) => {
    const tab = event.target.closest('.view-tab');
    if (tab) showView(tab.dataset.view);
  });
  document.addEventListener('visibilitychange', () => {
    if (document.visibilityState === 'visible') loadTracks().catch(() => {});
  });
  try {
    await loadCard();
    await loadTracks();
    await loadAlbums();
    document.body.dataset.ready = 'true';
  } catch (error) {
    say(`Cannot read the card: ${error.message}`, 'error');
  }
}

start();
