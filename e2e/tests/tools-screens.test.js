// Every tool in both languages and both theme variants, from one start: screenshots into
// test-output/e2e/, and the layout of the image-flash, raw-flash and sector-flash pages in the
// window's default size.
import assert from 'node:assert/strict';
import { rmSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { adbStandIn } from '../lib/adb.js';
import { env, startApp } from '../lib/app.js';
import * as page from '../lib/page.js';
import { EN_TOOLS, TOOL_IDS, ZH_TOOLS } from '../lib/page.js';

// Each tool's page, by the element its page puts at its root.
const PAGE_ROOTS = {
  'firmware-flash': '.firmware-downloader',
  'firmware-sector-flash': '.sf-gui',
  'firmware-raw-flash': '.gf-gui',
  'firmware-loader': '.firmware-loader',
  'efel-gui': '.efex-gui',
  'adb-explorer': '.nautilus-container',
};
const LABELS = {
  'zh-CN': { language: '语言', themeMode: '主题模式', tools: ZH_TOOLS },
  'en-US': { language: 'Language', themeMode: 'Theme Mode', tools: EN_TOOLS },
};

let app = null;

before(async () => {
  rmSync(join(env.home, '.quorvane'), { recursive: true, force: true });
  app = await page.startShell(startApp, env.testApp, [], (await adbStandIn()).env);
});

after(async () => {
  await app?.quit();
});

async function switchTo(language, mode) {
  const current = (await page.toolNames(app))[0] === ZH_TOOLS[0] ? 'zh-CN' : 'en-US';
  await page.openSettings(app);
  if (current !== language) {
    await page.chooseSetting(app, LABELS[current].language, language);
    await page.untilEqual(app, () => page.toolNames(app), LABELS[language].tools);
  }
  if ((await page.dataTheme(app)) !== mode) {
    await page.chooseSetting(app, LABELS[language].themeMode, mode);
    await page.untilEqual(app, () => page.dataTheme(app), mode);
  }
  await page.closeSettings(app);
}

// The most lines the text of an element matching `css` (its own text, not its controls) is
// laid out on, with that element's text.
function lineCount(css) {
  return app.driver.executeScript(
    `const range = document.createRange();
     let most = { lines: 0, text: '' };
     for (const element of document.querySelectorAll(arguments[0])) {
       const tops = new Set();
       for (const node of element.childNodes) {
         if (node.nodeType !== Node.TEXT_NODE || !node.textContent.trim()) continue;
         range.selectNodeContents(node);
         for (const r of range.getClientRects()) tops.add(Math.round(r.top));
       }
       if (tops.size > most.lines) most = { lines: tops.size, text: element.textContent };
     }
     return most;`,
    css,
  );
}

test('the image-flash page uses the whole width of the default window in zh-CN', async () => {
  assert.equal(await app.driver.executeScript('return window.outerWidth'), 1280);
  await page.element(app, '.firmware-downloader');
  const [row, right, options, action] = await page.geometry(app, '.fd-row-main', '.fd-right-column', '.fd-section-options', '.fd-section-action');
  assert.ok(row.right - right.right <= 1, `${row.right - right.right} px stay empty right of the options and control cards`);
  assert.ok(options.width >= action.width, `the options card is ${options.width} px wide, the control card ${action.width} px`);
  assert.equal((await lineCount('.fd-checkbox-group label')).lines, 1, 'the verify check box label wraps');
});

// Both compact tools sit in the page frame below the title: they must end inside the window,
// with the log as a 140 px strip at the foot of the main column and no empty row below.
for (const [id, prefix] of [
  ['firmware-raw-flash', 'gf'],
  ['firmware-sector-flash', 'sf'],
]) {
  test(`the ${id} page fits the default window in zh-CN`, async () => {
    await page.openTool(app, id, PAGE_ROOTS[id]);
    const height = await app.driver.executeScript('return window.innerHeight');
    const [tool, side, main, log] = await page.geometry(app, `.${prefix}-gui`, `.${prefix}-sidebar`, `.${prefix}-main`, `.${prefix}-main > .${prefix}-log-container`);
    assert.ok(tool.bottom <= height, `the tool ends at ${tool.bottom} px in a ${height} px window`);
    assert.ok(height - tool.bottom <= 32, `${height - tool.bottom} px of the window stay empty below the tool`);
    for (const [name, column] of [['side', side], ['main', main]]) {
      assert.ok(Math.abs(tool.bottom - column.bottom) <= 1, `the ${name} column ends ${tool.bottom - column.bottom} px above the tool's foot`);
    }
    assert.ok(Math.abs(main.bottom - log.bottom) <= 1, `the log ends at ${log.bottom} px, the main column at ${main.bottom} px`);
    assert.ok(Math.abs(log.height - 140) <= 1, `the log strip is ${log.height} px high`);
    const labels = await lineCount(`.${prefix}-sidebar :is(label, button, .${prefix}-info-row > span)`);
    assert.equal(labels.lines, 1, `the side column's label "${labels.text}" is laid out on ${labels.lines} lines`);
  });
}

test('every tool in zh-CN and en-US, dark and light', async () => {
  for (const [language, mode] of [['zh-CN', 'dark'], ['zh-CN', 'light'], ['en-US', 'light'], ['en-US', 'dark']]) {
    await switchTo(language, mode);
    for (const id of TOOL_IDS) {
      await page.openTool(app, id, PAGE_ROOTS[id]);
      await page.screenshot(app, `${id}-${language}-${mode}`);
    }
  }
  await page.openTool(app, 'firmware-flash', PAGE_ROOTS['firmware-flash']);
});
