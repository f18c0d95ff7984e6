// The settings dialog in the real window: choices that are set back to where they started
// must reach the file as they finally stand, and the next start must show what the file says.
import assert from 'node:assert/strict';
import { readFileSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { after, test } from 'node:test';
import { env, startApp } from '../lib/app.js';
import * as page from '../lib/page.js';
import { ZH_TOOLS, settingsFile } from '../lib/page.js';

let app = null;
after(async () => {
  await app?.quit();
});

// The file as it stands; null while a write is under way.
function stored() {
  try {
    return JSON.parse(readFileSync(settingsFile, 'utf8'));
  } catch {
    return null;
  }
}
const pick = (settings) => settings && ({
  language: settings.language,
  themeMode: settings.themeMode,
  themeIdDark: settings.themeIdDark,
  themeIdLight: settings.themeIdLight,
  sidebarCollapsed: settings.sidebarCollapsed,
});
const STARTING = { language: 'zh-CN', themeMode: 'dark', themeIdDark: 'catppuccin-mocha', themeIdLight: 'catppuccin-latte', sidebarCollapsed: false };

async function screen() {
  return {
    tools: await page.toolNames(app),
    theme: await page.dataTheme(app),
    base: await page.rootStyle(app, '--color-base'),
    collapsed: await app.driver.executeScript("return document.querySelector('.sidebar').classList.contains('sidebar--collapsed')"),
  };
}
// The sidebar may hide the tools' names while the choices change; the dialog's title follows the language.
const dialogTitle = () => app.driver.executeScript("return [...document.querySelectorAll('.settings-header h2')].map((e) => e.textContent)");
const STARTING_SCREEN = { tools: ZH_TOOLS, theme: 'dark', base: '#1e1e2e', collapsed: false };
// Waits until the file holds the starting choices but for `change`.
const saved = (change) => page.untilEqual(app, () => pick(stored()), { ...STARTING, ...change });

test('choices set back to where they started are saved as they finally stand and come back after a restart', async () => {
  rmSync(join(env.home, '.quorvane'), { recursive: true, force: true });
  app = await page.startShell(startApp, env.app);
  assert.deepEqual(pick(stored()), STARTING);
  assert.deepEqual(await screen(), STARTING_SCREEN);

  await page.openSettings(app);
  // A working-copy choice that an applied-at-once change writes along, then taken back.
  await page.toggleSetting(app, '默认收起侧边栏');
  await page.chooseSetting(app, '语言', 'en-US');
  await page.untilEqual(app, dialogTitle, ['Settings']);
  await saved({ language: 'en-US', sidebarCollapsed: true });
  await page.toggleSetting(app, 'Sidebar Collapsed by Default');
  await page.chooseSetting(app, 'Language', 'zh-CN');
  await page.untilEqual(app, dialogTitle, ['设置']);
  await saved({});

  await page.chooseSetting(app, '主题模式', 'light');
  await page.untilEqual(app, () => page.dataTheme(app), 'light');
  await saved({ themeMode: 'light' });
  await page.chooseSetting(app, '主题模式', 'dark');
  await page.untilEqual(app, () => page.dataTheme(app), 'dark');
  await saved({});

  await page.chooseSetting(app, '主题风格', 'dracula-dark');
  await page.untilEqual(app, () => page.rootStyle(app, '--color-base'), '#282a36');
  await saved({ themeIdDark: 'dracula-dark' });
  await page.chooseSetting(app, '主题风格', 'catppuccin-mocha');
  await page.untilEqual(app, () => page.rootStyle(app, '--color-base'), '#1e1e2e');
  await saved({});

  await page.closeSettings(app, '.settings-footer .settings-btn-primary');
  await saved({});
  assert.deepEqual(await screen(), STARTING_SCREEN);

  await app.quit();
  app = await page.startShell(startApp, env.app);
  assert.deepEqual(await screen(), STARTING_SCREEN);
  await page.openSettings(app);
  const dialog = {};
  for (const label of ['语言', '主题模式', '主题风格', '默认收起侧边栏']) dialog[label] = await page.settingValue(app, label);
  assert.deepEqual(dialog, { 语言: 'zh-CN', 主题模式: 'dark', 主题风格: 'catppuccin-mocha', 默认收起侧边栏: false });
  assert.deepEqual(await dialogTitle(), ['设置']);
  await page.closeSettings(app);
});
