// An album's track lists drawn as timelines: one lane per track list, time running left to
// right on one scale for all lanes. In a sequence each child starts at its own begin or, when
// that is earlier, where the child before it ended; in a parallel group every child starts at
// its begin and the children are stacked. Media objects are bars labelled with the title of the
// track they name and their clip range; tempo settings are marks. Times are drawn as stored.

const ROW = 26;         // pixels per row of a lane
const LABEL = 240;      // the lane labels' column

function duration(item) {
  if (item.role === 'media') {
    if (item.end > item.begin) return item.end - item.begin;
    return Math.max(0, item.clip_end - item.clip_begin);
  }
  return Math.max(0, (item.end ?? 0) - (item.begin ?? 0));
}

// Places `items` (children of a group of kind `mode`) from time `start` and row `row`;
// appends what it draws to `out` and returns { end, rows }.
function place(items, mode, start, row, out, depth) {
  let cursor = start;
  let end = start;
  let rows = 0;
  let nextRow = row;
  for (const item of items) {
    const timed = ['sequence', 'parallel', 'media', 'tempo'].includes(item.role);
    if (!timed) continue;
    const offset = item.begin ?? 0;
    const at = mode === 'sequence' ? Math.max(start + offset, cursor) : start + offset;
    const itemRow = mode === 'sequence' ? row : nextRow;
    let itemEnd = at;
    let itemRows = 0;
    if (item.role === 'media') {
      itemEnd = at + duration(item);
      itemRows = 1;
      out.push({ kind: 'media', item, start: at, end: itemEnd, row: itemRow });
    } else if (item.role === 'tempo') {
      out.push({ kind: 'tempo', item, start: at, row: itemRow });
    } else {
      const group = { kind: item.role, item, start: at, end: at, row: itemRow, depth };
      out.push(group);
      const inner = place(item.children || [], item.role, at, itemRow + 1, out, depth + 1);
      itemEnd = Math.max(at + duration(item), inner.end);
      group.end = itemEnd;
      group.rows = inner.rows + 1;
      itemRows = inner.rows + 1;
    }
    cursor = itemEnd;
    end = Math.max(end, itemEnd);
    if (mode === 'sequence') {
      rows = Math.max(rows, itemRows);
    } else {
      rows += Math.max(itemRows, 1);
      nextRow += Math.max(itemRows, 1);
    }
  }
  return { end, rows };
}

export function layoutList(attributes) {
  const shapes = [];
  const { end, rows } = place(attributes, 'sequence', 0, 0, shapes, 0);
  return { shapes, end, rows: Math.max(rows, 1) };
}

// A round step for ruler ticks about `target` time units apart.
function tickStep(target) {
  const power = 10 ** Math.floor(Math.log10(Math.max(target, 1)));
  for (const factor of [1, 2, 5, 10]) {
    if (power * factor >= target) return power * factor;
  }
  return power * 10;
}

function element(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

function mediaLabel(item) {
  const name = item.track_title || item.uri || 'media';
  return `${name} · clip ${item.clip_begin}–${item.clip_end}`;
}

function shapeNode(shape, scale) {
  const left = shape.start * scale;
  const top = shape.row * ROW;
  if (shape.kind === 'tempo') {
    // On the header row of its group, where no bar is drawn.
    const mark = element('div', 'tl-tempo', `♩ = ${shape.item.tempo}`);
    mark.style.left = `${left}px`;
    mark.style.top = `${Math.max(0, shape.row - 1) * ROW}px`;
    mark.title = `tempo ${shape.item.tempo}, resolution ${shape.item.resolution}, at ${shape.start}`;
    return mark;
  }
  const width = Math.max(3, (shape.end - shape.start) * scale);
  if (shape.kind === 'media') {
    const bar = element('div', 'tl-media');
    bar.style.left = `${left}px`;
    bar.style.top = `${top + 2}px`;
    bar.style.width = `${width}px`;
    bar.append(element('span', 'tl-text', mediaLabel(shape.item)));
    const item = shape.item;
    bar.title = `${item.track_title || '(no listed track)'} — ${item.uri}\n` +
      `begin ${item.begin}, end ${item.end}, clip ${item.clip_begin}–${item.clip_end}` +
      (item.fill ? `, fill ${item.fill}` : '');
    return bar;
  }
  const group = element('div', `tl-group tl-${shape.kind}`);
  group.style.left = `${left}px`;
  group.style.top = `${top}px`;
  group.style.width = `${width}px`;
  group.style.height = `${shape.rows * ROW - 2}px`;
  const repeat = shape.item.repeat > 1 ? ` ×${shape.item.repeat}` : '';
  group.append(element('span', 'tl-group-label', `${shape.kind === 'sequence' ? 'seq' : 'par'}${repeat}`));
  group.title = `${shape.kind}: begin ${shape.item.begin}, end ${shape.item.end}` +
    (shape.item.repeat ? `, repeat ${shape.item.repeat}` : '');
  return group;
}

export function renderAlbum(container, album) {
  const lanes = album.lists.filter((list) => list.number > 0).map((list) => ({ list, ...layoutList(list.attributes) }));
  const longest = Math.max(1, ...lanes.map((lane) => lane.end));
  const heading = element('div', 'tl-heading');
  const albumTitle = album.lists.find((list) => list.number === 0)?.title;
  heading.append(element('h2', '', albumTitle || album.file));
  heading.append(element('p', 'facts',
    `${album.file} · album ${album.number} · ${album.tracks} track list${album.tracks === 1 ? '' : 's'} · longest ${longest.toLocaleString('en')} (times as stored)`));
  const zoom = element('div', 'tl-zoom');
  const zoomOut = element('button', '', '−');
  const zoomIn = element('button', '', '+');
  zoomOut.type = zoomIn.type = 'button';
  zoomOut.setAttribute('aria-label', 'Zoom out');
  zoomIn.setAttribute('aria-label', 'Zoom in');
  zoom.append(zoomOut, zoomIn);
  heading.append(zoom);

  const frame = element('div', 'timeline');
  frame.setAttribute('role', 'figure');
  frame.setAttribute('aria-label', `Timeline of ${albumTitle || album.file}`);
  container.replaceChildren(heading, frame);

  const available = Math.max(400, container.clientWidth - LABEL - 40);
  let scale = available / longest;

  const draw = () => {
    const width = Math.ceil(longest * scale) + 24;
    const ruler = element('div', 'tl-ruler');
    ruler.append(element('div', 'tl-corner', 'track list'));
    const ticks = element('div', 'tl-ticks');
    ticks.style.width = `${width}px`;
    const step = tickStep(90 / scale);
    for (let t = 0; t <= longest; t += step) {
      const tick = element('span', 'tl-tick', t.toLocaleString('en'));
      tick.style.left = `${t * scale}px`;
      ticks.append(tick);
    }
    ruler.append(ticks);
    const rows = [ruler];
    for (const lane of lanes) {
      const row = element('div', 'tl-lane');
      row.dataset.list = lane.list.number;
      const label = element('div', 'tl-label');
      label.append(element('span', 'tl-number', String(lane.list.number)));
      label.append(element('span', 'tl-title', lane.list.title || '(untitled)'));
      label.title = lane.list.problem || lane.list.title || '';
      if (lane.list.problem) label.classList.add('bad');
      const track = element('div', 'tl-track');
      track.style.width = `${width}px`;
      track.style.height = `${lane.rows * ROW + 4}px`;
      for (const shape of lane.shapes) track.append(shapeNode(shape, scale));
      row.append(label, track);
      rows.push(row);
    }
    if (lanes.length === 0) rows.push(element('p', 'empty', 'This album holds no track lists.'));
    frame.replaceChildren(...rows);
  };
  zoomIn.addEventListener('click', () => { scale *= 2; draw(); });
  zoomOut.addEventListener('click', () => { scale /= 2; draw(); });
  draw();
}
