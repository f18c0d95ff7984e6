// Every tool in both languages and both theme variants, from one start: screenshots into
// test-output/e2e/, the layout of the image-flash, raw-flash and sector-flash pages in the
// window's default size, and in both languages at that size no cut names and no sideways
// scrolling.
import assert from 'node:assert/strict';
import { rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { adbStandIn } from '../lib/adb.js';
import { env, startApp } from '../lib/app.js';
import { makeFixture } from '../lib/fixture.js';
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
  // One simulated board for the tools' device lists.
  app = await page.startShell(startApp, env.testApp, [], {
    ...(await adbStandIn()).env,
    QUORVANE_TEST_SIM: 'mode=fel',
  });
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

// The flashing tools and the FEL toolbox list the simulated board after a refresh; with one
// ready board each selects it and shows its status.
const DEVICE_LISTS = {
  'firmware-flash': { refresh: '.fd-section-device .fd-button-secondary', item: '.fd-device-item.selected' },
  'firmware-sector-flash': { refresh: '.sf-refresh-btn', item: '.sf-device-item.selected' },
  'firmware-raw-flash': { refresh: '.gf-refresh-btn', item: '.gf-device-item.selected' },
  'efel-gui': { refresh: '.efex-scan-button', item: '.efex-device-item.selected' },
};

// The texts of elements matching `css` that are cut short: cut off by their own box (an
// ellipsis) or reaching past an ancestor that clips them.
function cutTexts(css) {
  return app.driver.executeScript(
    `const cut = [];
     for (const element of document.querySelectorAll(arguments[0])) {
       if (!element.textContent.trim()) continue;
       const own = getComputedStyle(element).display !== 'inline' && element.scrollWidth > element.clientWidth;
       const { left, right } = element.getBoundingClientRect();
       let outside = false;
       for (let a = element.parentElement; a && !outside; a = a.parentElement) {
         if (getComputedStyle(a).overflowX === 'visible') continue;
         const box = a.getBoundingClientRect();
         outside = left < box.left + a.clientLeft - 0.5 || right > box.left + a.clientLeft + a.clientWidth + 0.5;
       }
       if (own || outside) cut.push(element.textContent);
     }
     return cut;`,
    css,
  );
}

// The elements of the window that scroll sideways, by their classes.
function sidewaysScrollers() {
  return app.driver.executeScript(
    `return [document.documentElement, ...document.querySelectorAll('.layout, .layout *')]
       .filter((e) => ['auto', 'scroll'].includes(getComputedStyle(e).overflowX) && e.scrollWidth > e.clientWidth)
       .map((e) => e.className || e.tagName);`,
  );
}

// The gaps between each partition's name and its size on the image-flash page.
function partitionGaps() {
  return app.driver.executeScript(
    `return [...document.querySelectorAll('.fd-partition-item-readonly')].map((row) => {
       const name = row.querySelector('.fd-partition-name').getBoundingClientRect();
       const size = row.querySelector('.fd-partition-size').getBoundingClientRect();
       return size.left - name.right;
     });`,
  );
}

// The window's default size, in both languages: every tool with the board listed (and the
// image-flash page with an image loaded) shows whole tool names, board names and statuses,
// keeps partition names apart from their sizes, and never scrolls sideways.
for (const language of ['zh-CN', 'en-US']) {
  test(`at 1280×880 in ${language} no tool cuts a name or a status, nor scrolls sideways`, async () => {
    await switchTo(language, 'dark');
    assert.deepEqual(await app.driver.executeScript('return [window.innerWidth, window.innerHeight]'), [1280, 880]);
    const fixture = makeFixture(join(env.testDir, 'layout-fixture'));
    for (const id of TOOL_IDS) {
      await page.openTool(app, id, PAGE_ROOTS[id]);
      // The active tool's name is set in a heavier weight, so each is checked while active.
      assert.deepEqual(await cutTexts('.sidebar-item-name, .sidebar-subtitle'), [], `${id}: the sidebar's texts are cut short`);
      const devices = DEVICE_LISTS[id];
      if (devices) {
        await page.click(app, devices.refresh);
        await page.element(app, devices.item, 30000);
        assert.deepEqual(await cutTexts(`${devices.item} *`), [], `${id}: the board's texts are cut short`);
      }
      if (id === 'firmware-flash') {
        writeFileSync(env.dialogAnswer, `${fixture.image}\n`);
        await page.click(app, '.fd-section-firmware .fd-button-primary');
        await page.element(app, '.fd-partition-item');
        const gaps = await partitionGaps();
        assert.ok(gaps.every((gap) => gap >= 8), `partition names and sizes stand ${gaps.join(', ')} px apart`);
      }
      await page.screenshot(app, `layout-${id}-${language}`);
      assert.deepEqual(await sidewaysScrollers(), [], `${id} scrolls sideways`);
    }
  });
}
