// Driving the flashing pages the way a user does (clicks, the scripted file dialog) and
// reading what the simulated boards received. Used by tests/flash*.test.js.
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { By } from 'selenium-webdriver';
import { adbStandIn } from './adb.js';
import { env, startApp } from './app.js';
import { screenshot } from './page.js';

export const SECTOR = 512;

// English texts make failures readable; every other setting keeps its default.
export function useEnglish() {
  const dir = join(env.home, '.quorvane');
  mkdirSync(dir, { recursive: true });
  writeFileSync(
    join(dir, 'settings.json'),
    JSON.stringify(
      {
        sidebarCollapsed: false,
        defaultFlashMode: 'keep_data',
        autoScanDevices: true,
        verifyDownload: true,
        postFlashAction: 'reboot',
        rememberLastImage: false,
        lastImagePath: null,
        usbBackend: 'libusb',
        language: 'en-US',
        themeMode: 'dark',
        themeIdDark: 'catppuccin-mocha',
        themeIdLight: 'catppuccin-latte',
      },
      null,
      2,
    ),
  );
}

// The test build with the given simulated boards (";"-separated specs).
export async function startWithBoards(boards, extraEnv = {}) {
  useEnglish();
  // Unless a test gives its own server, a scan finds none.
  if (!extraEnv.QUORVANE_TEST_ADB_PORT) extraEnv = { ...(await adbStandIn()).env, ...extraEnv };
  const app = await startApp(env.testApp, [], { QUORVANE_TEST_SIM: boards, ...extraEnv });
  await app.until(async () => (await app.driver.findElements(By.css('.sidebar-item'))).length === 6, 30000);
  return new Window(app);
}

export class Window {
  constructor(app) {
    this.app = app;
    this.driver = app.driver;
  }

  async quit() {
    await this.app.quit();
  }

  async until(probe, what, ms = 30000) {
    const value = await this.app.until(probe, ms);
    if (!value) assert.fail(`timed out waiting for ${what}\n--- log:\n${(await this.logLines()).join('\n')}`);
    return value;
  }

  $$(css) {
    return this.driver.findElements(By.css(css));
  }

  async $(css) {
    const found = await this.$$(css);
    assert.ok(found.length > 0, `no element ${css}`);
    return found[0];
  }

  async click(css) {
    await (await this.$(css)).click();
  }

  text(css) {
    return this.driver.executeScript(`return [...document.querySelectorAll(arguments[0])].map((e) => e.textContent)`, css);
  }

  async openTool(id) {
    await this.click(`.sidebar-item[data-tool-id="${id}"]`);
    await this.until(async () => (await this.$$(`.sidebar-item.active[data-tool-id="${id}"]`)).length === 1, `tool ${id}`);
    // Pages other than the default are fetched when first opened: wait until it is drawn.
    await this.until(() => this.driver.executeScript("return document.querySelector('.layout-main')?.childElementCount > 0"), `page of ${id}`);
  }

  // The next file dialog answers with this path (empty: cancelled).
  answerDialog(path) {
    writeFileSync(env.dialogAnswer, `${path ?? ''}\n`);
  }

  // Picks the image on the image-flash page, as a user does, and waits until it is loaded.
  async loadImage(path) {
    this.answerDialog(path);
    await this.click('.fd-section-firmware .fd-button-primary');
    await this.waitLog((l) => l === `log-success Image loaded: ${path}`, 'the image to load');
  }

  // "[level] message" of every log line of the page, oldest first.
  logLines() {
    return this.driver.executeScript(`
      return [...document.querySelectorAll('.log-entry, [class*="-log-entry"]')].map((e) => {
        const level = [...e.classList].find((c) => c.startsWith('log-') && c !== 'log-entry');
        const msg = e.querySelector('.log-message, .log-msg');
        return (level ?? '') + ' ' + (msg ? msg.textContent : e.textContent);
      });`);
  }

  // The log lines from the latest one that `start` matches on (the logs keep only their
  // newest lines, so counting lines does not find a run's beginning).
  async linesSince(start) {
    const lines = await this.logLines();
    const at = lines.findLastIndex((l) => start.test(l));
    return at < 0 ? [] : lines.slice(at);
  }

  async waitLog(predicate, what, ms = 30000) {
    return this.until(async () => (await this.logLines()).find(predicate), what, ms);
  }

  // Records every state the progress display of `prefix` ("fd", "sf", "gf") shows from now
  // on, as {percent, stage, completed: names of partitions marked done}; a board that
  // reboots at the end of a run leaves the bus, and the page then clears its progress,
  // so the end state must be caught as it is shown.
  recordProgress(prefix) {
    return this.driver.executeScript(`
      const prefix = arguments[0];
      window.__progressSeen = [];
      window.__progressObserver?.disconnect();
      const snapshot = () => {
        const text = (css) => document.querySelector(css)?.textContent ?? null;
        const state = {
          percent: text('.' + prefix + '-progress-percent'),
          stage: text('.' + prefix + '-progress-stage'),
          completed: [...document.querySelectorAll('.fd-partition-item, tr[data-partition]')]
            .filter((e) => e.querySelector('.fd-partition-size-completed, .sf-partition-completed'))
            .map((e) => e.querySelector('.fd-partition-name, .sf-partition-name').textContent),
        };
        const last = window.__progressSeen[window.__progressSeen.length - 1];
        if (JSON.stringify(last) !== JSON.stringify(state)) window.__progressSeen.push(state);
      };
      window.__progressObserver = new MutationObserver(snapshot);
      window.__progressObserver.observe(document.body, { subtree: true, childList: true, characterData: true });
      snapshot();`, prefix);
  }

  progressSeen() {
    return this.driver.executeScript('return window.__progressSeen ?? [];');
  }

  // The open popup {type, title, message}, or null.
  popup() {
    return this.driver.executeScript(`
      const p = document.querySelector('.popup');
      if (!p) return null;
      const type = [...p.classList].find((c) => c.startsWith('popup-') ) ?? '';
      return { type: type.replace('popup-', ''), title: p.querySelector('.popup-title')?.textContent ?? '',
               message: p.querySelector('.popup-message')?.textContent ?? '' };`);
  }

  async closePopup() {
    await this.click('.popup-close');
    await this.until(async () => (await this.$$('.popup')).length === 0, 'the popup to close');
  }

  invoke(cmd, args) {
    return this.app.invoke(cmd, args);
  }

  attach(spec) {
    return this.invoke('plugin:sim|attach', { spec });
  }

  detach(index) {
    return this.invoke('plugin:sim|detach', { index });
  }

  // Takes board `index` off the bus and plugs in one of `spec` in a single page script,
  // so that one pass of the hot-plug watcher (the bus is listed every 200 ms) sees both;
  // answers the new board's index.
  async replug(index, spec) {
    const answers = await this.driver.executeAsyncScript(
      `const [index, spec, done] = arguments;
       const post = (cmd, args) => window.webkit.messageHandlers.quorvane.postMessage(JSON.stringify({ cmd, args })).then(JSON.parse);
       Promise.all([post('plugin:sim|detach', { index }), post('plugin:sim|attach', { spec })]).then(done, (e) => done([{ ok: false, error: String(e) }]));`,
      index,
      spec,
    );
    for (const answer of answers) assert.ok(answer.ok, `re-plug: ${JSON.stringify(answer)}`);
    return answers[1].value;
  }

  // What board `index` holds: its storage, the byte-tag areas it received and its records.
  async dump(index) {
    const dir = join(env.testDir, 'dumps');
    mkdirSync(dir, { recursive: true });
    const path = join(dir, `board-${index}-${Date.now()}.bin`);
    const answer = await this.invoke('plugin:sim|dump', { index, path });
    const areas = {};
    for (const area of answer.areas) {
      areas[area] = readFileSync(`${path}.${area}`);
      rmSync(`${path}.${area}`);
    }
    const storage = readFileSync(path);
    rmSync(path);
    return { ...answer, areas_list: answer.areas, storage, areas };
  }

  screenshot(name) {
    return screenshot(this.app, name);
  }
}

// Storage as a flash of the fixture must leave it: the given partitions' bytes at their
// addresses (plus the board's logic offset), zero everywhere else.
export function expectedStorage(size, parts, read, logicOffset = 0) {
  const storage = Buffer.alloc(size);
  for (const p of parts) read(p.file).copy(storage, (p.address + logicOffset) * SECTOR);
  return storage;
}

// Byte-for-byte comparison that names the first place where the two differ.
export function assertStorage(actual, expected, parts, logicOffset = 0) {
  assert.equal(actual.length, expected.length, 'storage size');
  if (actual.equals(expected)) return;
  let at = 0;
  while (at < actual.length && actual[at] === expected[at]) at++;
  const sector = Math.floor(at / SECTOR) - logicOffset;
  const owner = parts.find((p) => sector >= p.address && sector < p.address + p.length);
  assert.fail(
    `storage differs first at byte ${at} (sector ${sector}${owner ? `, partition ${owner.name}` : ', outside every written partition'}): ` +
      `got ${actual.subarray(at, at + 8).toString('hex')}, expected ${expected.subarray(at, at + 8).toString('hex')}`,
  );
}
