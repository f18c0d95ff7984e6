// What a user does and sees in the real page: the sidebar's tools, the settings dialog,
// the theme on the document root, screenshots. Every helper takes the running App.
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { By } from 'selenium-webdriver';
import { env } from './app.js';

export const repo = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
export const screenshots = join(repo, 'test-output', 'e2e');
export const settingsFile = join(env.home ?? '', '.quorvane', 'settings.json');

export const ZH_TOOLS = ['FEL固件烧写', '扇区固件烧写', '通用固件烧写', '固件解析提取', 'EFEL 工具箱', 'ADB 文件浏览'];
export const EN_TOOLS = ['Allwinner IMG Flash', 'Sector IMG Flash', 'Generic IMG Flash', 'Firmware Parser', 'EFEL Toolbox', 'ADB File Explorer'];
export const TOOL_IDS = ['firmware-flash', 'firmware-sector-flash', 'firmware-raw-flash', 'firmware-loader', 'efel-gui', 'adb-explorer'];

export function toolNames(app) {
  return app.driver.executeScript("return [...document.querySelectorAll('.sidebar-item-name')].map((e) => e.textContent)");
}

// Starts the application and waits for the shell to show its six tools.
export async function startShell(startApp, ...args) {
  const app = await startApp(...args);
  await app.until(async () => (await toolNames(app)).length === 6, 30000);
  return app;
}

export function rootStyle(app, name) {
  return app.driver.executeScript('return document.documentElement.style.getPropertyValue(arguments[0])', name);
}

export function dataTheme(app) {
  return app.driver.executeScript("return document.documentElement.getAttribute('data-theme')");
}

// Waits until `probe` answers `expected` (compared as JSON) and asserts it.
export async function untilEqual(app, probe, expected, ms = 15000, message = undefined) {
  // Wrapped, so that an expected null, 0 or empty text ends the wait as soon as it is seen.
  const seen = await app.until(async () => {
    const value = await probe();
    return JSON.stringify(value) === JSON.stringify(expected) ? { value } : null;
  }, ms);
  assert.deepEqual(seen ? seen.value : await probe(), expected, message);
}

// The elements matching `css`, once there is at least one.
export async function elements(app, css, ms = 15000) {
  const found = await app.until(async () => {
    // The engine can lose a node between finding it and handing it out while the page re-renders.
    const list = await app.driver.findElements(By.css(css)).catch((error) => {
      if (error.name === 'StaleElementReferenceError') return [];
      throw error;
    });
    return list.length > 0 ? list : null;
  }, ms);
  if (!found) throw new Error(`nothing in the page matches ${css}`);
  return found;
}

export async function element(app, css, ms) {
  return (await elements(app, css, ms))[0];
}

// Runs `act` again when a re-render (a language change rebuilds the sidebar and the
// settings dialog) replaced an element it had found.
async function fresh(act) {
  for (let tries = 3; ; tries--) {
    try {
      return await act();
    } catch (error) {
      if (error.name !== 'StaleElementReferenceError' || tries === 1) throw error;
    }
  }
}

export function click(app, css) {
  return fresh(async () => (await element(app, css)).click());
}

export function texts(app, css) {
  return app.driver.executeScript('return [...document.querySelectorAll(arguments[0])].map((e) => e.textContent)', css);
}

// The rectangle of the first element matching each selector (null where none matches).
export function geometry(app, ...selectors) {
  return app.driver.executeScript(
    `return arguments[0].map((css) => {
       const e = document.querySelector(css);
       if (!e) return null;
       const { left, top, right, bottom, width, height } = e.getBoundingClientRect();
       return { left, top, right, bottom, width, height };
     });`,
    selectors,
  );
}

export async function screenshot(app, name) {
  // The engine hands out its last composited frame: let the latest change reach the screen.
  await app.driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 500)));`);
  mkdirSync(screenshots, { recursive: true });
  writeFileSync(join(screenshots, `${name}.png`), Buffer.from(await app.driver.takeScreenshot(), 'base64'));
}

// Switches to a tool through its sidebar button and waits for its page's root element.
export async function openTool(app, id, pageRoot) {
  await click(app, `.sidebar-item[data-tool-id="${id}"]`);
  if (pageRoot) await element(app, pageRoot);
}

// Settings controls are found by their label text, the way a user finds them.
const settingItem = (label) => By.xpath(`//label[contains(@class,'settings-item')][span[normalize-space()='${label}']]`);

export function chooseSetting(app, label, value) {
  return fresh(async () => (await app.driver.findElement(settingItem(label))).findElement(By.css(`select option[value="${value}"]`)).click());
}

export function toggleSetting(app, label) {
  return fresh(async () => (await app.driver.findElement(settingItem(label))).findElement(By.css('input[type="checkbox"]')).click());
}

export function settingValue(app, label) {
  return app.driver.executeScript(
    `const item = [...document.querySelectorAll('label.settings-item')].find((l) => l.querySelector('span')?.textContent.trim() === arguments[0]);
     const control = item?.querySelector('select, input');
     return !control ? null : control.type === 'checkbox' ? control.checked : control.value;`,
    label,
  );
}

export async function openSettings(app) {
  await click(app, '.sidebar-settings-btn');
  await element(app, '.settings-panel');
}

export async function closeSettings(app, button = '.settings-close') {
  await click(app, button);
  await app.until(async () => (await app.driver.findElements(By.css('.settings-panel'))).length === 0);
}
