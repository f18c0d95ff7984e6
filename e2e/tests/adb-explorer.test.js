// The ADB explorer in the real window, against the project's scripted ADB server: the
// device's files are a scratch folder, so every action is checked where it lands. Only the
// page's own controls are used. Screenshots go to test-output/e2e/.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { Button, By, Key } from 'selenium-webdriver';
import { adbStandIn, startAdbServer } from '../lib/adb.js';
import { env, startApp } from '../lib/app.js';
import * as page from '../lib/page.js';

const scratch = join(env.testDir ?? '', 'adb-explorer');
const device = join(scratch, 'device');
const onDevice = (path) => join(device, path);
const settingsDir = join(env.home ?? '', '.quorvane');
const settingsFile = join(settingsDir, 'settings.json');

let app = null;
let adb = null;
// Where the application looks for its ADB server: nothing answers there until the first case
// starts the server behind it.
let standIn = null;
let storedSettings = null;

/** Puts the device's files as every case starts with them. */
function seedDevice() {
  rmSync(device, { recursive: true, force: true });
  mkdirSync(onDevice('sdcard/Music'), { recursive: true });
  mkdirSync(onDevice('data'));
  writeFileSync(onDevice('sdcard/notes.txt'), 'first line\n');
  writeFileSync(onDevice('sdcard/photo.JPG'), Buffer.from([0xff, 0xd8, 0xff, 0xe0, 0, 0x10]));
  writeFileSync(onDevice('sdcard/Music/song.mp3'), 'ID3');
}

before(async () => {
  rmSync(scratch, { recursive: true, force: true });
  seedDevice();

  // The explorer's texts are checked in en-US; whatever settings were there come back afterwards.
  storedSettings = existsSync(settingsFile) ? readFileSync(settingsFile, 'utf8') : null;
  mkdirSync(settingsDir, { recursive: true });
  writeFileSync(settingsFile, JSON.stringify({ language: 'en-US', themeMode: 'dark' }, null, 2));
});

after(async () => {
  await app?.quit();
  await adb?.stop();
  if (env.dialogAnswer) rmSync(env.dialogAnswer, { force: true });
  if (storedSettings === null) rmSync(settingsFile, { force: true });
  else writeFileSync(settingsFile, storedSettings);
  rmSync(scratch, { recursive: true, force: true });
});

const $ = (css) => app.driver.findElement(By.css(css));
const $$ = (css) => app.driver.findElements(By.css(css));
const script = (body, ...args) => app.driver.executeScript(body, ...args);
const text = (css) => script('return document.querySelector(arguments[0])?.textContent ?? null', css);

/** Waits until `probe` answers `expected` (compared as JSON), then asserts it. */
const until = (probe, expected, ms) => page.untilEqual(app, probe, expected, ms);

const tileNames = () => script("return [...document.querySelectorAll('.nautilus-file-item .nautilus-file-name')].map((e) => e.textContent)");
const tile = (name) =>
  script("return [...document.querySelectorAll('.nautilus-file-item')].find((e) => e.querySelector('.nautilus-file-name')?.textContent === arguments[0])", name);
const errorBar = () => text('.nautilus-error-bar span');
const onDisk = (path) => (existsSync(onDevice(path)) ? readFileSync(onDevice(path), 'utf8') : null);

/**
 * Double-clicks a tile until `done` answers something. On a loaded machine the engine can see
 * the driver's two clicks too far apart to count as one double click; a user would click again.
 */
async function doubleClick(name, done) {
  for (let attempt = 0; attempt < 3; attempt++) {
    await app.driver.actions().doubleClick(await tile(name)).perform();
    if (await app.until(done, 5000)) return;
  }
}

async function openFolder(name, expected) {
  const path = await (await tile(name)).getAttribute('data-path');
  const listings = () => adb.requests().filter((line) => line === `R1 sync:LIST ${path}`).length;
  const before = listings();
  await doubleClick(name, () => listings() > before);
  await until(tileNames, expected);
}

/**
 * Right-clicks `target` (a pointer-move origin) and picks `action` from the menu that opens.
 * The driver reports a right button's release as a left click, which would close the menu at
 * once; so the button is held while the entry is clicked, and released only after that, when
 * the stray click falls on the page's frame and closes nothing but a menu already gone.
 */
async function menuAction(target, action) {
  await app.driver.actions().move(target).press(Button.RIGHT).perform();
  const entry = await app.until(async () => (await $$(`.nautilus-context-menu [data-action="${action}"]`))[0]);
  assert.ok(entry, `menu entry ${action}`);
  await entry.click();
  await app.driver.actions().release(Button.RIGHT).perform();
}

const fileMenu = async (name, action) => menuAction({ origin: await tile(name) }, action);

async function backgroundMenu(action) {
  // The bottom of the content area holds no tile.
  const content = await $('.nautilus-content');
  const { height } = await content.getRect();
  await menuAction({ origin: content, x: 0, y: Math.floor(height / 2) - 4 }, action);
}

/** Types into the focused control, replacing all its text, as a user does. */
async function typeReplacing(...keys) {
  let actions = app.driver.actions().keyDown(Key.CONTROL).sendKeys('a').keyUp(Key.CONTROL);
  for (const key of keys) actions = actions.sendKeys(key);
  await actions.perform();
}

/** The control matching `css`, once the page lets it be used. */
function enabled(css) {
  return app.until(async () => {
    const [control] = await $$(css);
    return control && (await control.isEnabled()) && control;
  });
}

/** Waits until a tile's name field has the focus. */
async function nameFieldFocused() {
  await app.until(() => script("return document.activeElement?.classList.contains('nautilus-rename-input') === true"));
}

/** The computed colour of `variable`, as the engine writes a computed background. */
function themeColour(variable) {
  return script(
    `const probe = document.createElement('div');
     probe.style.background = 'var(' + arguments[0] + ')';
     document.body.appendChild(probe);
     const colour = getComputedStyle(probe).backgroundColor;
     probe.remove();
     return colour;`,
    variable,
  );
}

const computed = (css, property) => script('const e = document.querySelector(arguments[0]); return e && getComputedStyle(e)[arguments[1]]', css, property);

const screenshot = (name) => page.screenshot(app, name);

const SDCARD = ['Music', 'notes.txt', 'photo.JPG'];

/** Opens the explorer from the sidebar once the shell lists it. */
async function showExplorer() {
  await until(() => text('.sidebar-item[data-tool-id="adb-explorer"] .sidebar-item-name'), 'ADB File Explorer', 30000);
  await (await $('.sidebar-item[data-tool-id="adb-explorer"]')).click();
}

/** Accepts a confirmation the page shows, if any; answers whether there was one. */
async function acceptAlert() {
  try {
    await (await app.driver.switchTo().alert()).accept();
    return true;
  } catch (error) {
    if (error.name === 'NoSuchAlertError') return false;
    throw error;
  }
}

/**
 * Brings the window to where each case after the first starts, whatever an earlier case left
 * behind: the device connected, no menu, dialog, name field or editor open, the device's files
 * as seeded, and the top folder listed.
 */
async function fromTop() {
  if (!standIn) standIn = await adbStandIn();
  app ??= await startApp(env.testApp, [], standIn.env);
  if (!adb) {
    adb = await startAdbServer({ root: device, denyRoot: true });
    standIn.serve(adb.port);
  }
  // A menu action that failed half-way may still hold the right button.
  await app.driver.actions().clear();
  await acceptAlert();
  await app.driver.actions().sendKeys(Key.ESCAPE).perform();
  for (const close of await $$('.nautilus-modal-close')) await close.click();
  if ((await $$('.nautilus-edit-indicator')).length > 0) {
    await (await enabled('.nautilus-close-btn')).click();
    // Unsaved text asks first.
    await app.until(async () => (await acceptAlert()) || (await $$('.nautilus-edit-indicator')).length === 0);
  }
  seedDevice();

  await showExplorer();
  const retry = await $$('.nautilus-retry');
  if (retry.length > 0) await retry[0].click();
  await until(() => text('.nautilus-device-name'), 'R1');
  // The top folder never changes, so its listing cannot be stale.
  await (await enabled('.nautilus-pathbar .nautilus-path-segment')).click();
  await until(tileNames, ['data', 'sdcard']);
}

test('without a server the explorer offers a styled Retry, which finds the device once the server runs', async () => {
  // The application looks for its server where nothing answers yet; the server comes up
  // behind that same port later.
  standIn = await adbStandIn();
  app = await startApp(env.testApp, [], standIn.env);
  await showExplorer();

  const retry = await app.until(async () => (await $$('.nautilus-retry'))[0]);
  assert.equal(await retry.getText(), 'Retry');
  assert.equal(await text('.nautilus-server-warning h3'), 'ADB Server Not Running');
  const style = await script(
    "const s = getComputedStyle(document.querySelector('.nautilus-retry')); return [s.backgroundImage, s.borderTopStyle, s.borderTopLeftRadius, s.color]",
  );

  adb = await startAdbServer({ root: device, denyRoot: true });
  standIn.serve(adb.port);
  await retry.click();
  await until(() => text('.nautilus-device-name'), 'R1');
  await until(tileNames, ['data', 'sdcard']);
  // Styled like the page's other main buttons, not the engine's native button.
  const [image, border, radius, colour] = style;
  assert.match(image, /gradient/);
  assert.deepEqual([border, radius, colour], ['none', '8px', await themeColour('--color-accent-text')]);
});

test('lists folders and navigates by tiles, path bar and back button', async () => {
  await fromTop();
  await openFolder('sdcard', SDCARD);
  assert.equal(await text('.nautilus-pathbar .nautilus-path-segment.active'), 'sdcard');
  assert.equal(await text('.nautilus-statusbar'), '1 folders, 2 files');
  assert.equal(await text('.nautilus-file-item:nth-child(2) .nautilus-file-size'), '11 B');
  await screenshot('adb-explorer-listing');

  await openFolder('Music', ['song.mp3']);
  const sdcard = await app.driver.findElement(By.xpath("//button[contains(@class,'nautilus-path-segment') and text()='sdcard']"));
  await sdcard.click();
  await until(tileNames, SDCARD);
  await (await $('.nautilus-back')).click();
  await until(tileNames, ['data', 'sdcard']);
  await openFolder('sdcard', SDCARD);
  assert.ok(adb.requests().includes('R1 sync:LIST /sdcard/Music'));
});

test('a text file opens in the editor, and saving it writes the new text to the device', async () => {
  await fromTop();
  await openFolder('sdcard', SDCARD);
  assert.equal(await computed('.nautilus-content', 'paddingTop'), '12px');
  await doubleClick('notes.txt', () => text('.nautilus-edit-indicator'));
  assert.equal(await text('.nautilus-edit-indicator'), '✏️ Edit: notes.txt');
  const lines = await app.until(async () => (await $$('.nautilus-text-editor .view-lines'))[0]);
  // The editor draws blanks as no-break spaces.
  const shown = async () => (await text('.nautilus-text-editor .view-lines'))?.replace(/\u00a0/g, ' ');
  await app.until(async () => (await shown()) || (await errorBar()));
  assert.equal(await errorBar(), null);
  assert.equal(await shown(), 'first line');
  // The editor's box takes the whole content area: no padding or clipping around it.
  assert.equal(await script("return document.querySelector('.nautilus-content').classList.contains('editing')"), true);
  assert.equal(await computed('.nautilus-content', 'paddingTop'), '0px');
  assert.equal(await computed('.nautilus-content', 'overflowY'), 'visible');

  await lines.click();
  await typeReplacing('edited in the window', Key.ENTER, 'second line');
  await until(() => text('.nautilus-edit-modified'), '*');
  await screenshot('adb-explorer-editor');
  await (await enabled('.nautilus-save-btn')).click();
  await until(() => onDisk('sdcard/notes.txt'), 'edited in the window\nsecond line');
  await until(() => text('.nautilus-edit-modified'), null);
  assert.equal(await errorBar(), null);

  // The save lists the folder again, and the editor's buttons wait for that.
  await (await enabled('.nautilus-close-btn')).click();
  await until(tileNames, SDCARD);
});

test('download, upload, new folder, rename and delete reach the device folder', async () => {
  await fromTop();
  await openFolder('sdcard', SDCARD);
  // Menus separate their groups with visible lines.
  await app.driver.actions().move({ origin: await tile('photo.JPG') }).press(Button.RIGHT).perform();
  await app.until(async () => (await $$('.nautilus-context-menu')).length > 0);
  const separators = await script(
    `return [...document.querySelectorAll('.nautilus-context-menu .nautilus-menu-separator')].map((e) => {
       const style = getComputedStyle(e);
       return [e.getBoundingClientRect().height, style.backgroundColor];
     });`,
  );
  assert.equal(separators.length, 3);
  const border = await themeColour('--color-border');
  for (const [height, colour] of separators) {
    assert.ok(height >= 1, `separator height ${height}`);
    assert.equal(colour, border);
  }
  // The save dialog of the test build answers with this path.
  const downloaded = join(scratch, 'photo-copy.JPG');
  writeFileSync(env.dialogAnswer, `${downloaded}\n`);
  await (await $('.nautilus-context-menu [data-action="download"]')).click();
  await app.driver.actions().release(Button.RIGHT).perform();
  await app.until(() => existsSync(downloaded));
  assert.deepEqual(readFileSync(downloaded), readFileSync(onDevice('sdcard/photo.JPG')));

  const local = join(scratch, 'report.log');
  writeFileSync(local, 'uploaded bytes\n');
  writeFileSync(env.dialogAnswer, `${local}\n`);
  await backgroundMenu('uploadFile');
  await until(tileNames, ['Music', 'notes.txt', 'photo.JPG', 'report.log']);
  assert.equal(onDisk('sdcard/report.log'), 'uploaded bytes\n');

  await backgroundMenu('newFolder');
  await nameFieldFocused();
  await typeReplacing('camera', Key.ENTER);
  await until(tileNames, ['Music', 'camera', 'notes.txt', 'photo.JPG', 'report.log']);
  assert.deepEqual(readdirSync(onDevice('sdcard')).sort(), ['Music', 'camera', 'notes.txt', 'photo.JPG', 'report.log']);
  assert.ok(adb.requests().includes("R1 shell:mkdir -p '/sdcard/New_Folder'"));

  await fileMenu('report.log', 'rename');
  await nameFieldFocused();
  await typeReplacing("it's a log.txt", Key.ENTER);
  await until(tileNames, ['Music', 'camera', "it's a log.txt", 'notes.txt', 'photo.JPG']);
  assert.equal(onDisk("sdcard/it's a log.txt"), 'uploaded bytes\n');

  await fileMenu("it's a log.txt", 'delete');
  await until(tileNames, ['Music', 'camera', 'notes.txt', 'photo.JPG']);
  await fileMenu('camera', 'delete');
  await until(tileNames, SDCARD);
  assert.deepEqual(readdirSync(onDevice('sdcard')).sort(), SDCARD);
  assert.equal(await errorBar(), null);
});

test('the properties dialog shows each label apart from its value', async () => {
  await fromTop();
  await openFolder('sdcard', SDCARD);
  await fileMenu('photo.JPG', 'properties');
  const rows = await app.until(async () => {
    const found = await script(
      `return [...document.querySelectorAll('.nautilus-modal .nautilus-property-row')].map((row) => {
         const [label, value] = row.children;
         return [label.textContent, value.textContent, value.getBoundingClientRect().left - label.getBoundingClientRect().right];
       });`,
    );
    return found.length > 0 && found;
  });
  assert.deepEqual(
    rows.map(([label, value]) => [label, value]).filter(([label]) => label !== 'Modified'),
    [
      ['Name', 'photo.JPG'],
      ['Path', '/sdcard/photo.JPG'],
      ['Type', 'File'],
      ['Size', '6 B'],
      ['Permissions', '644'],
    ],
  );
  // Labels stand in a column of their own: every value starts at the same place, clear of its label.
  const starts = await script(
    "return [...document.querySelectorAll('.nautilus-modal .nautilus-property-value')].map((e) => e.getBoundingClientRect().left)",
  );
  assert.equal(new Set(starts).size, 1);
  for (const [label, , gap] of rows) assert.ok(gap >= 8, `${label}: value ${gap}px after its label`);
  await screenshot('adb-explorer-properties');
  await (await $('.nautilus-modal-close')).click();
  await until(async () => (await $$('.nautilus-modal')).length, 0);
});

test('the root button shows its state in its own colours', async () => {
  await fromTop();
  // The explorer runs the shell command "root" and counts it as done whatever the
  // device's shell prints, a production build's refusal included.
  const button = '.nautilus-toolbar .nautilus-root';
  await until(() => text(button), '🔓 Root');
  assert.match(await script('return document.querySelector(arguments[0]).className', button), /root-yes/);
  assert.equal(await computed(button, 'backgroundColor'), await themeColour('--color-success-dim'));
  assert.equal(await computed(button, 'color'), await themeColour('--color-success'));
  assert.equal(await computed(button, 'borderTopColor'), await themeColour('--color-success-border'));
  assert.equal(await (await $(button)).isEnabled(), false);
  assert.ok(adb.requests().includes('R1 shell:root'));
});
