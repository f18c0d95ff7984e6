// Images whose records claim items far larger than any real one: the pages that read those
// items whole name the item and its size in an error line instead of reading it, and the
// page's process keeps its memory.
import assert from 'node:assert/strict';
import { readFileSync, truncateSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { env } from '../lib/app.js';
import { makeFixture } from '../lib/fixture.js';
import { startWithBoards } from '../lib/flash.js';
import { residentBytes, webProcess } from '../lib/memory.js';

const MiB = 1024 * 1024;
const CLAIMED = 200 * MiB;
// The page's process with the window open takes some 350 MB; reading one of these items
// took it past 1.5 GB.
const PAGE_MEMORY_LIMIT = 500 * MiB;

const ITEMS = {
  sysConfig: { file: 'sys_config.fex', what: 'configuration text', limit: '1.00 MB' },
  deviceTree: { file: 'sunxi.fex', what: 'device tree', limit: '4.00 MB' },
};
const tooLarge = (item) => `Image item "${item.file}" is 200.00 MB (${CLAIMED} bytes); a ${item.what} is at most ${item.limit}`;

let fixture;
let win;
let page;
const images = {};

// The fixture image with the record of `file` claiming CLAIMED bytes at its end; the file
// is grown to hold them without writing them (a hole).
function craft(name, file) {
  const image = readFileSync(fixture.image);
  const count = image.readUInt32LE(60);
  const record = [...Array(count).keys()]
    .map((i) => 1024 * (1 + i))
    .find((at) => image.toString('latin1', at + 36, at + 36 + 256).replace(/\0.*$/s, '') === file);
  assert.ok(record, `${file} in the fixture image`);
  const offset = Math.ceil(image.length / 1024) * 1024;
  image.writeUInt32LE(CLAIMED, record + 292);
  image.writeUInt32LE(CLAIMED, record + 300);
  image.writeUInt32LE(offset, record + 308);
  const path = join(fixture.dir, name);
  writeFileSync(path, image);
  truncateSync(path, offset + CLAIMED);
  return path;
}

before(async () => {
  fixture = makeFixture(join(env.testDir, 'fixture-hostile'));
  images.sysConfig = craft('huge-sys-config.img', ITEMS.sysConfig.file);
  images.deviceTree = craft('huge-device-tree.img', ITEMS.deviceTree.file);
  win = await startWithBoards('mode=fel,port=1,storage=16M');
  page = webProcess();
});

after(async () => {
  await win?.quit();
});

function assertPageMemory() {
  const bytes = residentBytes(page);
  assert.ok(bytes < PAGE_MEMORY_LIMIT, `the page's process holds ${(bytes / MiB).toFixed(0)} MiB`);
}

describe('an item claiming 200 MiB', () => {
  test('in the firmware loader: the error names the item and its size', async () => {
    await win.openTool('firmware-loader');
    for (const key of ['sysConfig', 'deviceTree']) {
      win.answerDialog(images[key]);
      await win.click('.open-button');
      const expected = `Failed to load file: ${tooLarge(ITEMS[key])}`;
      await win.until(async () => (await win.text('.firmware-loader .error-message'))[0] === expected, expected);
      // The header and the file list are shown, the item is not read.
      assert.ok((await win.text('.files-table tbody tr td')).includes(ITEMS[key].file));
      assertPageMemory();
    }
  });

  test('on the image-flash page: the configuration text stops the load, the device tree the flash', async () => {
    await win.openTool('firmware-flash');
    win.answerDialog(images.sysConfig);
    await win.click('.fd-section-firmware .fd-button-primary');
    await win.waitLog((l) => l === `log-error Failed to load file: ${tooLarge(ITEMS.sysConfig)}`, 'the load to fail');
    assertPageMemory();

    // The page itself reads no device tree; the flash does, after the board's DRAM is up.
    await win.loadImage(images.deviceTree);
    await win.click('.fd-section-device .fd-button-secondary');
    await win.until(async () => (await win.$$('.fd-device-item.selected')).length === 1, 'the board to be selected');
    await win.click('.fd-button-large.fd-button-success');
    await win.waitLog((l) => l.startsWith('log-error Flash failed: '), 'the flash to fail', 120000);
    const lines = await win.linesSince(/^log-info Starting flash: /);
    assert.ok(lines.includes(`log-error Flash failed: ${tooLarge(ITEMS.deviceTree)}`), lines.join('\n'));
    assertPageMemory();
  });
});
