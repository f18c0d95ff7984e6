// The page in the real window: tools and languages, themes, the settings file, the code
// editor's workers, and the page's own origin. Screenshots of the shell go to test-output/.
import assert from 'node:assert/strict';
import { existsSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { after, test } from 'node:test';
import { env, startApp } from '../lib/app.js';
import * as page from '../lib/page.js';
import { EN_TOOLS, ZH_TOOLS, repo, settingsFile } from '../lib/page.js';

let app = null;
after(async () => {
  await app?.quit();
});

async function restart() {
  await app?.quit();
  app = await page.startShell(startApp, env.app);
}

const toolNames = () => page.toolNames(app);
const rootStyle = (name) => page.rootStyle(app, name);
const dataTheme = () => page.dataTheme(app);
const until = (probe, expected) => page.untilEqual(app, probe, expected);
const screenshot = (name) => page.screenshot(app, name);
const choose = (label, value) => page.chooseSetting(app, label, value);
const openSettings = () => page.openSettings(app);
const closeSettings = () => page.closeSettings(app);

test('a first start writes the settings file with its exact defaults and shows the tools in zh-CN', async () => {
  rmSync(join(env.home, '.quorvane'), { recursive: true, force: true });
  await restart();
  assert.deepEqual(await toolNames(), ZH_TOOLS);
  assert.equal(await app.invoke('plugin:window|is_visible'), true);
  assert.equal(
    readFileSync(settingsFile, 'utf8'),
    [
      '{',
      '  "sidebarCollapsed": false,',
      '  "defaultFlashMode": "keep_data",',
      '  "autoScanDevices": true,',
      '  "verifyDownload": true,',
      '  "postFlashAction": "reboot",',
      '  "rememberLastImage": false,',
      '  "lastImagePath": null,',
      '  "usbBackend": "libusb",',
      '  "language": "zh-CN",',
      '  "themeMode": "dark",',
      '  "themeIdDark": "catppuccin-mocha",',
      '  "themeIdLight": "catppuccin-latte"',
      '}',
    ].join('\n'),
  );
  assert.deepEqual(readdirSync(join(env.home, '.quorvane')), ['settings.json']);
  assert.equal(await dataTheme(), 'dark');
  assert.equal(await rootStyle('--color-base'), '#1e1e2e');
  assert.equal(await rootStyle('--color-modal-overlay'), 'rgba(30, 30, 46, 0.5)');
  await screenshot('shell-zh-CN-dark');
});

test('the tools take their en-US names after switching language, and keep them after a restart', async () => {
  await openSettings();
  await choose('语言', 'en-US');
  await until(toolNames, EN_TOOLS);
  await closeSettings();
  await screenshot('shell-en-US-dark');
  assert.equal(JSON.parse(readFileSync(settingsFile, 'utf8')).language, 'en-US');

  await restart();
  assert.deepEqual(await toolNames(), EN_TOOLS);
  assert.equal(await app.driver.executeScript("return localStorage.getItem('i18nextLng')"), 'en-US');
});

test('switching the theme sets data-theme and every colour variable', async () => {
  await openSettings();
  await choose('Theme Mode', 'light');
  await until(dataTheme, 'light');
  assert.equal(await rootStyle('--color-base'), '#eff1f5');
  assert.equal(await rootStyle('--color-accent-dim'), 'rgba(30, 102, 245, 0.733)');
  await choose('Theme Style', 'github-light');
  await until(() => rootStyle('--color-base'), '#ffffff');
  assert.equal(await rootStyle('--color-interactive-active'), '#d0d7de');
  assert.equal(await rootStyle('--color-success-border'), 'rgba(26, 127, 55, 0.404)');
  const background = await app.driver.executeScript('return getComputedStyle(document.querySelector(".layout-main")).backgroundColor');
  assert.equal(background, 'rgb(255, 255, 255)');
  await screenshot('settings-en-US-light');
  await closeSettings();
  await screenshot('shell-en-US-light');

  const stored = JSON.parse(readFileSync(settingsFile, 'utf8'));
  assert.deepEqual([stored.themeMode, stored.themeIdLight, stored.themeIdDark], ['light', 'github-light', 'catppuccin-mocha']);

  await openSettings();
  await choose('Language', 'zh-CN');
  await until(toolNames, ZH_TOOLS);
  await closeSettings();
  await screenshot('shell-zh-CN-light');
});

test('the stored theme is applied by the document itself, before any script module runs', async () => {
  // The served document, without its modules, in the real engine: what the first frame shows.
  const seen = await app.driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    fetch('./index.html').then((r) => r.text()).then((html) => {
      const head = html.slice(0, html.indexOf('<body'));
      const frame = document.createElement('iframe');
      frame.srcdoc = html.replace(/<script type="module"[^>]*><\\/script>/g, '');
      frame.onload = () => {
        const root = frame.contentDocument.documentElement;
        done({
          inlineInHead: /<script>[^<]*applyStoredTheme/.test(head),
          modules: frame.contentDocument.querySelectorAll('script[type="module"]').length,
          theme: root.getAttribute('data-theme'),
          base: root.style.getPropertyValue('--color-base'),
          accent: root.style.getPropertyValue('--color-accent'),
          derived: root.style.getPropertyValue('--color-accent-dim'),
        });
        frame.remove();
      };
      document.body.appendChild(frame);
    }, (e) => done(String(e)));`);
  assert.deepEqual(seen, { inlineInHead: true, modules: 0, theme: 'light', base: '#ffffff', accent: '#0969da', derived: '' });
});

test('the code editor takes its five workers from the application scheme', async () => {
  const workers = await app.driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    const Native = window.Worker;
    const urls = [];
    window.Worker = function (url, options) {
      urls.push(String(url));
      return new Native(url, options);
    };
    const made = ['json', 'css', 'html', 'typescript', 'yaml'].map((label) => self.MonacoEnvironment.getWorker('probe', label));
    window.Worker = Native;
    made.forEach((w) => w.terminate());
    Promise.all(urls.map((u) => fetch(u).then((r) => [u, r.status, r.headers.get('content-type')])))
      .then(done, (e) => done(String(e)));`);
  assert.equal(workers.length, 5);
  const names = workers.map(([url]) => url.replace(/^.*\/assets\/(\w+)\.worker-[\w-]{8}\.js$/, '$1'));
  assert.deepEqual(names, ['json', 'css', 'html', 'ts', 'editor']);
  for (const [url, status, type] of workers) {
    assert.match(url, /^app:\/\/localhost\/assets\//);
    assert.equal(status, 200);
    assert.match(type, /javascript/);
  }
});

test('the page loads nothing from any other origin', async () => {
  const resources = await app.driver.executeScript(`
    return [
      location.href,
      ...performance.getEntriesByType('resource').map((e) => e.name),
      ...[...document.querySelectorAll('[src], link[href]')].map((e) => e.src || e.href),
    ];`);
  const foreign = resources.filter((url) => !url.startsWith('app://localhost/') && !url.startsWith('data:'));
  assert.deepEqual(foreign, []);
  // Nothing in the document or the stylesheet points elsewhere either.
  const dist = join(repo, 'frontend', 'dist');
  if (existsSync(dist)) {
    const assets = readdirSync(join(dist, 'assets')).filter((f) => f.endsWith('.css'));
    for (const file of ['index.html', ...assets.map((f) => join('assets', f))]) {
      const text = readFileSync(join(dist, file), 'utf8');
      assert.deepEqual(text.match(/(?:src|href)=["']?(?:https?:)?\/\/[^"' >]+|url\(["']?(?:https?:)?\/\/[^)]+\)/g), null, file);
    }
  }
});
