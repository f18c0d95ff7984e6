// The firmware loader in the real window: the fixture image's panels, extraction of a
// partition and of an item byte for byte, and the error line of files that are no image.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { By } from 'selenium-webdriver';
import { env, startApp } from '../lib/app.js';
import { makeFixture } from '../lib/fixture.js';
import { useEnglish, Window } from '../lib/flash.js';
import { startShell } from '../lib/page.js';

const hex = (n) => `0x${n.toString(16).toUpperCase().padStart(8, '0')}`;
const size = (n) => (n < 1024 ? `${n} B` : n < 1024 ** 2 ? `${(n / 1024).toFixed(2)} KB` : `${(n / 1024 ** 2).toFixed(2)} MB`);

let fixture = null;
let image = null;
let win = null;
const out = join(env.testDir ?? '', 'loader-out');

before(async () => {
  fixture = makeFixture(join(env.testDir, 'loader-fixture'));
  image = readFileSync(fixture.image);
  mkdirSync(out, { recursive: true });
  useEnglish();
  win = new Window(await startShell(startApp, env.testApp));
  await win.openTool('firmware-loader');
});

after(async () => {
  await win?.quit();
});

// Every panel as {heading: {label: value}}; tables as lists of their rows' cells.
function panels() {
  return win.driver.executeScript(`
    const result = {};
    for (const grid of document.querySelectorAll('.firmware-loader .info-grid')) {
      const block = grid.parentElement;
      const heading = grid.previousElementSibling?.matches('h3, h4') ? grid.previousElementSibling : block.querySelector('h3');
      const items = {};
      for (const item of grid.querySelectorAll('.info-item')) items[item.querySelector('.label').textContent] = item.querySelector('.value').textContent;
      result[heading.textContent] = { ...(result[heading.textContent] ?? {}), ...items };
    }
    const rows = (css) => [...document.querySelectorAll(css + ' tbody tr')].map((r) => [...r.cells].map((c) => c.textContent));
    result.partitions = rows('.partitions-table');
    result.mbrPartitions = rows('.mbr-table');
    result.files = rows('.files-table');
    return result;`);
}

const errorLine = () => win.text('.firmware-loader .error-message');
const pathLine = () => win.text('.firmware-loader .file-path');

// Opens `path` through the open button and waits until that open has ended.
async function open(path) {
  win.answerDialog(path);
  await win.click('.open-button');
  // One look at the page, so that the button and the path line are seen at the same moment.
  const ended = () =>
    win.driver.executeScript(
      `return document.querySelector('.open-button').textContent === 'Open Image File' &&
              document.querySelector('.file-path')?.textContent === arguments[0];`,
      `File Path: ${path}`,
    );
  await win.until(ended, `the open of ${path}`);
}

// Clicks the Extract button of the table row whose first cell reads `name`, answering the
// save dialog with `dest`, and waits until the file holds `expected`.
async function extract(table, name, dest, expected) {
  rmSync(dest, { force: true });
  win.answerDialog(dest);
  const row = await win.driver.findElement(By.xpath(`//table[contains(@class,'${table}')]//tr[td[1][normalize-space()='${name}']]`));
  await row.findElement(By.css('.extract-button')).click();
  const done = await win.app.until(async () => (existsSync(dest) && readFileSync(dest).equals(expected)) || (await errorLine()).length > 0, 15000);
  assert.deepEqual(await errorLine(), []);
  assert.ok(done, `${dest} holds ${existsSync(dest) ? readFileSync(dest).length : 'no'} bytes, expected the ${expected.length} bytes of ${name}`);
}

test('the fixture image shows its values in every panel', async () => {
  await open(fixture.image);
  const seen = await panels();
  const { expected } = fixture;
  const partitions = expected.partitions;
  const fes = fixture.read(expected.items.fes);
  const uboot = fixture.read(expected.items.uboot);
  const table = fixture.read(expected.table.file);

  assert.deepEqual(await pathLine(), [`File Path: ${fixture.image}`]);
  assert.deepEqual(await errorLine(), []);
  assert.deepEqual(seen['Image Information'], {
    'Full Image Size:': size(image.length),
    'Partition Size:': size(partitions.reduce((n, p) => n + p.length, 0) * 512),
    'File Count:': '14',
    'Encrypted:': 'No',
  });
  assert.deepEqual(seen['System Configuration'], {
    'Debug Print:': 'Yes',
    'Storage Type:': 'eMMC',
    'I2C Port:': '0',
    'UART Port:': '0',
  });
  assert.deepEqual(seen['I2C Configuration'], { 'SCL Pin:': 'PL0', 'SDA Pin:': 'PL1' });
  assert.deepEqual({ tx: seen['UART Configuration']['TX Pin:'], rx: seen['UART Configuration']['RX Pin:'] }, { tx: 'PF2', rx: 'PF4' });
  assert.deepEqual(seen['Boot0 Information'], {
    'Magic:': 'eGON.BT0',
    'Length:': size(fes.length),
    'Run Address:': hex(expected.fes.runAddr),
    'Return Address:': hex(expected.fes.retAddr),
    'Platform:': 'sun8iw20',
    'Checksum:': hex(expected.fes.checksum),
  });
  assert.deepEqual(seen['U-Boot Information'], {
    'Magic:': 'uboot',
    'Version:': '2.0',
    'Length:': size(uboot.length),
    'Run Address:': hex(expected.uboot.runAddr),
    'Platform:': 'sun8iw20',
    'Work Mode:': hex(expected.uboot.workMode),
  });
  assert.deepEqual(seen['MBR Information'], {
    'Magic:': 'softw411',
    'Version:': hex(0x200),
    'Partition Count:': String(partitions.length),
    'CRC32:': hex(table.readUInt32LE(0)),
  });
  assert.deepEqual(
    seen.mbrPartitions,
    partitions.map((p) => [p.name, hex(p.address), String(p.length), size(p.length * 512), 'No']),
  );
  assert.deepEqual(
    seen.partitions,
    partitions.map((p) => [p.name, String(p.length), size(p.length * 512), p.downloadfile || '-', hex(0x8000), '-', p.downloadfile ? 'Extract' : '']),
  );
  assert.equal(seen.files.length, 14);
  assert.deepEqual(seen.files[0], ['fes1.fex', 'FES     ', 'FES_1-0000000000', 'DDR Initialization BIN', size(fes.length), size(Math.ceil(fes.length / 1024) * 1024), 'Extract']);
  assert.deepEqual(
    seen.files.map((row) => row[0]),
    ['fes1.fex', 'u-boot.fex', 'boot0_sdcard.fex', 'sunxi_mbr.fex', 'sys_config.fex', 'sys_config.bin', 'board.fex', 'sunxi.fex', 'sys_partition.fex',
      'boot.fex', 'system.fex', 'rootfs.fex', 'env.cfg', 'private.fex'],
  );
  // The device tree found in the image gets its own section.
  assert.equal((await win.$$('.firmware-loader [class^="dtb-"]')).length > 0, true);
});

test('a partition and an item extract to files holding exactly their bytes in the image', async () => {
  const system = fixture.expected.partitions.find((p) => p.name === 'system');
  // The sparse payload is copied as it is stored, not expanded.
  await extract('partitions-table', 'system', join(out, 'system.fex'), image.subarray(system.item, system.item + system.payloadBytes));
  await extract('files-table', 'u-boot.fex', join(out, 'u-boot.fex'), fixture.read(fixture.expected.items.uboot));
  assert.deepEqual(await errorLine(), []);
});

test('a file that is no image and then a missing file each show their own error line', async () => {
  const plain = fixture.file(fixture.expected.files.plainDisk);
  await open(plain);
  assert.deepEqual(await errorLine(), ['Image file is encrypted, decryption is not supported']);
  assert.deepEqual(await pathLine(), [`File Path: ${plain}`]);
  assert.equal((await win.$$('.image-info, .files-table, .partitions-table')).length, 0);

  const missing = join(fixture.dir, 'no-such-board.img');
  await open(missing);
  const [line] = await errorLine();
  assert.doesNotMatch(line, /encrypted/i);
  assert.match(line, /^Failed to load (image )?file/);
  assert.equal((await win.$$('.image-info, .files-table, .partitions-table')).length, 0);
});
