// The page of `korvel serve` as a person meets it: the tool serves a fresh demo card, Debian's
// Chromium (headless, driven by playwright-core) opens the address the tool printed, and every
// edit made in the page is checked with `korvel ls` on the card itself.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';

const tool = process.env.KORVEL_TOOL;
const artifacts = process.env.KORVEL_ARTIFACTS || path.join(tmpdir(), 'korvel-page-artifacts');
mkdirSync(artifacts, { recursive: true });
assert.ok(tool, 'KORVEL_TOOL names the korvel binary');

const scratch = mkdtempSync(path.join(tmpdir(), 'korvel-page-'));
let browser;

// Debian's chromium, from CHROMIUM or the PATH.
function chromiumPath() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const dir of (process.env.PATH || '').split(':')) {
    const candidate = path.join(dir, 'chromium');
    if (dir && existsSync(candidate)) return candidate;
  }
  throw new Error('no chromium on the PATH (scripts/install-deps.sh installs it)');
}

function korvel(...args) {
  return execFileSync(tool, args, { encoding: 'utf8' });
}

function listedTitles(card) {
  return JSON.parse(korvel('ls', '--json', card)).tracks.map((track) => track.title);
}

// Servers still running; a test that failed part-way leaves its own, stopped after the tests
// so that the runner can end.
const running = new Set();

// A fresh demo card served on a free port; resolves once the tool printed its address.
async function serveDemo(name, prepare) {
  const card = path.join(scratch, name);
  korvel('demo', card);
  if (prepare) prepare(card);
  const server = spawn(tool, ['serve', card, '--port', '0'], { stdio: ['ignore', 'pipe', 'inherit'] });
  running.add(server);
  server.on('exit', () => running.delete(server));
  const url = await new Promise((resolve, reject) => {
    let text = '';
    server.stdout.on('data', (chunk) => {
      text += chunk;
      const match = /open (http:\/\/127\.0\.0\.1:\d+\/#token=[0-9a-f]+)/.exec(text);
      if (match) resolve(match[1]);
    });
    server.on('exit', (code) => reject(new Error(`korvel serve exited with ${code}`)));
  });
  const stop = () => new Promise((resolve) => {
    server.removeAllListeners('exit');
    server.on('exit', (code) => {
      running.delete(server);
      resolve(code);
    });
    server.kill('SIGTERM');
  });
  return { card, url, stop };
}

async function openPage(url) {
  const page = await browser.newPage({ viewport: { width: 1100, height: 720 } });
  page.on('pageerror', (error) => assert.fail(`page error: ${error.message}`));
  await page.goto(url);
  await page.waitForSelector('body[data-ready="true"]');
  return page;
}

function rowTitles(page) {
  return page.locator('#track-list li.track .title').allTextContents();
}

// Drops a file (bytes from Node) on the element `selector`, as a file dragged in from the desktop.
async function dropFile(page, selector, name, type, bytes) {
  const data = await page.evaluateHandle(({ name: fileName, type: fileType, content }) => {
    const transfer = new DataTransfer();
    const raw = Uint8Array.from(atob(content), (c) => c.charCodeAt(0));
    transfer.items.add(new File([raw], fileName, { type: fileType }));
    return transfer;
  }, { name, type, content: Buffer.from(bytes).toString('base64') });
  for (const event of ['dragenter', 'dragover', 'drop']) {
    await page.dispatchEvent(selector, event, { dataTransfer: data });
  }
}

before(async () => {
  browser = await chromium.launch({
    executablePath: chromiumPath(),
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  });
});

after(async () => {
  for (const server of running) server.kill('SIGKILL');
  await browser?.close();
  rmSync(scratch, { recursive: true, force: true });
});

describe('the track list', () => {
  test('shows the card and its three tracks with their thumbnails', async () => {
    const { url, stop } = await serveDemo('shows');
    const page = await openPage(url);
    assert.equal(await page.textContent('#card-name'), 'KORVEL DEMO');
    assert.match(await page.textContent('#card-facts'), /3 tracks · .* free/);
    assert.deepEqual(await rowTitles(page), ['Morning Walk', 'Harbour Lights', 'Night Train']);
    assert.match(await page.textContent('li.track[data-position="1"] .meta'), /mode 4 · codec 1 · 500 units/);
    await page.waitForSelector('#check-status.ok');
    // Tracks 1 and 3 have pictures, decoded by the browser; track 2 has none.
    const widths = await page.$$eval('li.track', (rows) => rows.map((row) => {
      const image = row.querySelector('.thumb img');
      return image ? image.complete && image.naturalWidth : null;
    }));
    await page.waitForFunction(() => [...document.querySelectorAll('.thumb img')].every((i) => i.complete && i.naturalWidth > 0));
    assert.equal(widths[1], null);
    assert.equal(await page.locator('.thumb img').count(), 2);
    await page.screenshot({ path: path.join(artifacts, 'tracks.png'), fullPage: true });
    await page.close();
    assert.equal(await stop(), 0);
  });

  test('dragging track 3 to position 1 moves it on the card', async () => {
    const { card, url, stop } = await serveDemo('drag');
    const page = await openPage(url);
    await page.dragAndDrop('li.track[data-position="3"] .handle', 'li.track[data-position="1"]',
      { targetPosition: { x: 300, y: 4 } });
    await page.waitForFunction(() => document.querySelector('li.track .title')?.textContent === 'Night Train');
    assert.deepEqual(await rowTitles(page), ['Night Train', 'Morning Walk', 'Harbour Lights']);
    assert.deepEqual(listedTitles(card), ['Night Train', 'Morning Walk', 'Harbour Lights']);
    await page.close();
    await stop();
  });

  test('a title is renamed in place; Escape keeps the old one', async () => {
    const { card, url, stop } = await serveDemo('rename');
    const page = await openPage(url);
    await page.click('li.track[data-position="2"] .title');
    await page.fill('.title-input', 'Will Not Stay');
    await page.keyboard.press('Escape');
    assert.equal(await page.textContent('li.track[data-position="2"] .title'), 'Harbour Lights');
    await page.click('li.track[data-position="2"] .title');
    await page.fill('.title-input', 'Harbour at Dawn');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => document.querySelector('li.track[data-position="2"] .title')?.textContent === 'Harbour at Dawn');
    assert.equal(listedTitles(card)[1], 'Harbour at Dawn');
    await page.close();
    await stop();
  });

  test('a picture dropped on a track becomes its thumbnail', async () => {
    const { card, url, stop } = await serveDemo('thumb');
    const picture = path.join(scratch, 'thumb-cover.gif');
    korvel('thumb', 'get', card, '1', picture);
    const page = await openPage(url);
    assert.equal(await page.locator('li.track[data-position="2"] .thumb img').count(), 0);
    await dropFile(page, 'li.track[data-position="2"]', 'cover.gif', 'image/gif', readFileSync(picture));
    await page.waitForSelector('li.track[data-position="2"] .thumb img');
    await page.waitForFunction(() => document.querySelector('li.track[data-position="2"] .thumb img').naturalWidth === 16);
    const stored = path.join(scratch, 'thumb-stored.gif');
    korvel('thumb', 'get', card, '2', stored);
    assert.deepEqual(readFileSync(stored), readFileSync(picture));
    // A file that is no picture is refused with a message, the track unchanged.
    await dropFile(page, 'li.track[data-position="3"]', 'notes.txt', 'text/plain', Buffer.from('hello'));
    await page.waitForSelector('.message.error');
    assert.match(await page.textContent('.message.error'), /not a picture/);
    await page.close();
    await stop();
  });

  test('deleting asks first, and only a confirmed delete removes the track', async () => {
    const { card, url, stop } = await serveDemo('delete');
    const page = await openPage(url);
    await page.click('li.track[data-position="2"] .delete');
    assert.match(await page.textContent('#delete-text'), /Harbour Lights.*QPD00002\.KVA/);
    await page.click('#delete-dialog button[value="cancel"]');
    assert.equal(listedTitles(card).length, 3);
    await page.click('li.track[data-position="2"] .delete');
    await page.click('#delete-confirm');
    await page.waitForFunction(() => document.querySelectorAll('li.track').length === 2);
    assert.deepEqual(listedTitles(card), ['Morning Walk', 'Night Train']);
    await page.close();
    await stop();
  });

  test('a units file dropped on the page becomes a new track, with progress shown', async () => {
    const { card, url, stop } = await serveDemo('add');
    const page = await openPage(url);
    // Long enough that the progress panel is seen: 6000 units of 304 bytes (mode 4).
    const units = Buffer.alloc(6000 * 304, 7);
    await dropFile(page, '#add-zone', 'Evening Tide.units', 'application/octet-stream', units);
    await page.waitForSelector('#add-dialog[open]');
    assert.equal(await page.inputValue('#add-title'), 'Evening Tide');
    await page.selectOption('#add-mode', '4');
    assert.match(await page.textContent('#add-units'), /6,000 units of 304 bytes/);
    // The panel may come and go between two polls: an observer notes that it was shown.
    await page.evaluate(() => {
      const panel = document.querySelector('#progress');
      window.progressSeen = false;
      new MutationObserver(() => {
        if (!panel.hidden) window.progressSeen = true;
      }).observe(panel, { attributes: true });
    });
    await page.click('#add-confirm');
    await page.waitForFunction(() => document.querySelectorAll('li.track').length === 4);
    assert.equal(await page.evaluate(() => window.progressSeen), true);
    assert.equal(await page.locator('#progress').isHidden(), true);
    const listed = JSON.parse(korvel('ls', '--json', card)).tracks;
    assert.equal(listed[3].title, 'Evening Tide');
    assert.equal(listed[3].units, 6000);
    await page.close();
    await stop();
  });

  test('an edit from a stale tab gets a conflict message and is not made', async () => {
    const { card, url, stop } = await serveDemo('conflict');
    const first = await openPage(url);
    const second = await openPage(url);
    await first.dragAndDrop('li.track[data-position="3"] .handle', 'li.track[data-position="1"]',
      { targetPosition: { x: 300, y: 4 } });
    await first.waitForFunction(() => document.querySelector('li.track .title')?.textContent === 'Night Train');
    // The second tab still shows the old order; its rename of "track 1" must not land.
    await second.click('li.track[data-position="1"] .title');
    await second.fill('.title-input', 'Renamed From A Stale Tab');
    await second.keyboard.press('Enter');
    await second.waitForSelector('.message.conflict');
    assert.match(await second.textContent('.message.conflict'), /changed since this page read it/);
    assert.deepEqual(listedTitles(card), ['Night Train', 'Morning Walk', 'Harbour Lights']);
    // The conflict reloaded the second tab: it now shows the card as it is.
    assert.deepEqual(await rowTitles(second), ['Night Train', 'Morning Walk', 'Harbour Lights']);
    await second.screenshot({ path: path.join(artifacts, 'conflict.png') });
    await first.close();
    await second.close();
    await stop();
  });
});

describe('album timelines', () => {
  test('the demo album is drawn with bars, clip ranges and a tempo mark', async () => {
    const { url, stop } = await serveDemo('album');
    const page = await openPage(url);
    await page.click('.view-tab[data-view="ALBUM1.KAL"]');
    await page.waitForSelector('.tl-media');
    assert.deepEqual(await page.locator('.tl-lane .tl-title').allTextContents(), ['Morning Walk', 'Harbour and Train']);
    const bars = await page.locator('.tl-media').allTextContents();
    assert.deepEqual(bars, ['Morning Walk · clip 0–4000', 'Harbour Lights · clip 0–2500', 'Night Train · clip 0–6500']);
    assert.equal(await page.textContent('.tl-tempo'), '♩ = 120');
    // Sequences run left to right: Night Train starts where Harbour Lights ends.
    const [harbour, train] = await Promise.all([1, 2].map((i) => page.locator('.tl-media').nth(i).boundingBox()));
    assert.ok(Math.abs(harbour.x + harbour.width - train.x) < 1.5);
    assert.ok(train.width > harbour.width * 2);
    await page.screenshot({ path: path.join(artifacts, 'timeline.png') });
    await page.close();
    await stop();
  });

  test('an album of 400 track lists stays readable', async () => {
    const { url, stop } = await serveDemo('album400', (card) => {
      const file = path.join(card, 'BIG.KAL');
      korvel('album', 'new', file, '--number', '2', '--title', 'Four Hundred');
      for (let i = 1; i <= 400; i += 1) {
        const media = ['QPD00001.KVA', 'QPD00002.KVA', 'QPD00003.KVA'].slice(0, 1 + (i % 3));
        korvel('album', 'add', file, '--title', `Track list ${i}`, '--duration', String(500 + (i % 7) * 250),
          '--tempo', String(90 + (i % 5) * 10), ...media.flatMap((m) => ['--media', m]));
      }
    });
    const page = await openPage(url);
    await page.click('.view-tab[data-view="BIG.KAL"]');
    await page.waitForSelector('.tl-lane');
    assert.equal(await page.locator('.tl-lane').count(), 400);
    // Each lane is tall enough for its bars and label, and no two lanes overlap.
    const boxes = await page.$$eval('.tl-lane', (lanes) => lanes.slice(0, 40).map((lane) => {
      const box = lane.getBoundingClientRect();
      return { top: box.top, bottom: box.bottom, font: parseFloat(getComputedStyle(lane.querySelector('.tl-title')).fontSize) };
    }));
    for (let i = 1; i < boxes.length; i += 1) {
      assert.ok(boxes[i].top >= boxes[i - 1].bottom - 0.5, `lanes ${i} and ${i + 1} overlap`);
      assert.ok(boxes[i].bottom - boxes[i].top >= 24);
      assert.ok(boxes[i].font >= 11);
    }
    // The last lane is reached by scrolling, its label still beside it.
    await page.locator('.tl-lane[data-list="400"]').scrollIntoViewIfNeeded();
    assert.equal(await page.locator('.tl-lane[data-list="400"] .tl-title').isVisible(), true);
    await page.locator('.tl-lane[data-list="1"]').scrollIntoViewIfNeeded();
    await page.screenshot({ path: path.join(artifacts, 'timeline-400.png') });
    await page.close();
    await stop();
  });
});
