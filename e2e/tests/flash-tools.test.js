// Sector flash and raw flash through the real window against simulated boards.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { Key } from 'selenium-webdriver';
import { env } from '../lib/app.js';
import { makeFixture } from '../lib/fixture.js';
import { SECTOR, assertStorage, expectedStorage, startWithBoards } from '../lib/flash.js';
import { crc32 } from '../../tests/fixtures/firmware_image.mjs';

const STORAGE = 16 * 1024 * 1024;
const REBOOT = [{ tool_mode: 1, next_mode: 2 }];
const TABLE = 16384;

let fixture;
let win;
let board = null;

before(async () => {
  fixture = makeFixture(join(env.testDir, 'fixture-tools'));
  // The board given at start is replaced by each test's own.
  win = await startWithBoards('mode=srv,port=1,storage=1M');
  board = 0;
});

after(async () => {
  await win?.quit();
});

// The old board's departure empties the list and the new one's arrival fills it, with no
// click. The boards stay on the bus after their run (next=stay): one that left at the end
// of a run might do so before the page listens to the bus again.
async function replaceBoard(spec, prefix) {
  await win.detach(board);
  const listed = async () => (await win.$$(`.${prefix}-device-item`)).length;
  await win.until(async () => (await listed()) === 0, 'the old board to leave the list');
  board = await win.attach(`${spec},next=stay`);
  await win.until(async () => (await listed()) === 1, 'the new board in the list');
  if ((await win.$$(`.${prefix}-device-item.selected`)).length === 0) await win.click(`.${prefix}-device-item`);
  await win.until(async () => (await win.$$(`.${prefix}-device-item.selected`)).length === 1, 'the board selected');
}

async function typeInto(css, text) {
  const input = await win.$(css);
  const old = (await input.getAttribute('value')) ?? '';
  await input.sendKeys(Key.END, ...Array(old.length).fill(Key.BACK_SPACE), text);
  await win.until(async () => (await input.getAttribute('value')) === text, `${css} to read ${text}`);
}

const hex = (n) => `0x${n.toString(16).toUpperCase().padStart(8, '0')}`;

// The partitions of one copy of a table: [name, address, length].
function tableRows(copy) {
  const rows = [];
  for (let i = 0; i < copy.readUInt32LE(24); i++) {
    const r = 32 + i * 128;
    const name = copy.subarray(r + 32, r + 48).toString('latin1').replace(/\0.*$/s, '');
    rows.push([name, copy.readUInt32LE(r + 4), copy.readUInt32LE(r + 12)]);
  }
  return rows;
}

test('sector flash writes the edited table and the partitions at their new addresses, and exports the table', async () => {
  await win.openTool('firmware-sector-flash');
  win.answerDialog(fixture.image);
  await win.click('.sf-file-row .sf-btn-primary');
  await win.until(async () => (await win.$$('.sf-mbr-table tr[data-partition]')).length === fixture.expected.partitions.length, 'the table rows');

  // boot grows from 2,048 to 3,072 sectors: everything behind it moves back by 1,024.
  await win.click('tr[data-partition="boot"] .sf-edit-btn');
  await typeInto('.sf-edit-length', '3072');
  await win.click('.sf-save-btn');
  await win.until(async () => (await win.text('tr[data-partition="system"] .sf-mono'))[0] === hex(5120), 'system to move');

  // A partition fed from a file goes in front of UDISK.
  const extra = fixture.file(fixture.expected.files.extraPartition);
  await typeInto('.sf-add-name', 'extra');
  win.answerDialog(extra);
  await win.click('.sf-add-choose');
  await win.until(async () => (await (await win.$('.sf-add-length')).getAttribute('value')) === '128', 'the file length, aligned');
  await win.click('.sf-add-btn');
  await win.until(async () => (await win.$$('tr[data-partition="extra"]')).length === 1, 'the new row');

  const moved = { boot: [2048, 3072], system: [5120], rootfs: [9216], env: [11264], private: [11520], extra: [11776, 128], UDISK: [11904] };
  const layout = [...fixture.expected.partitions.slice(0, 5), { name: 'extra' }, fixture.expected.partitions[5]].map((p) => {
    const [address, length] = moved[p.name];
    return { ...p, address, length: length ?? p.length };
  });
  for (const p of layout) {
    assert.deepEqual(await win.text(`tr[data-partition="${p.name}"] .sf-mono`), [hex(p.address), String(p.length)], p.name);
  }

  await replaceBoard('mode=fel,port=2,storage=16M', 'sf');
  await win.click('.sf-flash-btn');
  const started = /^log-info Starting flash: /;
  await win.until(async () => (await win.linesSince(started)).some((l) => l.includes('Waiting for device re-enumeration')), 'the FEL stage');
  await win.screenshot('sector-flash-during');
  await win.until(async () => (await win.linesSince(started)).some((l) => /^log-(success|error) Flash (complete|failed)/.test(l)), 'the run to end', 120000);
  const lines = await win.linesSince(started);
  assert.equal(lines.filter((l) => l === 'log-success Flash complete').length, 1, lines.join('\n'));
  await win.screenshot('sector-flash-after');

  const written = layout
    .filter((p) => p.file || p.name === 'extra')
    .map((p) => (p.name === 'extra' ? { ...p, file: fixture.expected.files.extraPartition } : p));
  const dump = await win.dump(board);
  assertStorage(dump.storage, expectedStorage(STORAGE, written, fixture.read), written);
  assert.deepEqual(dump.tool_modes, REBOOT);
  const table = dump.areas.mbr;
  assert.equal(table.length, fixture.expected.table.copies * TABLE);
  for (let i = 0; i < fixture.expected.table.copies; i++) {
    const copy = table.subarray(i * TABLE, (i + 1) * TABLE);
    assert.equal(copy.readUInt32LE(20), i, 'copy index');
    assert.equal(copy.readUInt32LE(0), crc32(copy.subarray(4)), `copy ${i} CRC`);
    assert.deepEqual(tableRows(copy), layout.map((p) => [p.name, p.address, p.length]));
  }

  // The binary export with copies is the table the board received.
  const exported = join(env.testDir, 'exported-mbr.bin');
  win.answerDialog(exported);
  await win.click('.sf-export-btn');
  await win.waitLog((l) => l.startsWith('log-success') && l.includes(exported), 'the export');
  assert.ok(readFileSync(exported).equals(table), 'the exported table');
});

const RAW_CASES = [
  { disk: 'gptDisk', type: 'GPT Image', rows: ['alpha', 'beta'] },
  { disk: 'plainDisk', type: 'Raw Image', rows: [] },
];

for (const c of RAW_CASES) {
  test(`raw flash writes a ${c.type.toLowerCase()} to the start of storage behind the logic offset`, async () => {
    if (!(await win.$$('.sidebar-item.active[data-tool-id="firmware-raw-flash"]')).length) {
      await win.openTool('firmware-raw-flash');
      win.answerDialog(fixture.image);
      await (await win.$$('.gf-file-row .gf-btn-primary'))[0].click();
      await win.waitLog((l) => l === 'log-success Boot DTB success', 'the logic offset from the boot image');
      assert.deepEqual(await win.text('.gf-offset-value'), [String(fixture.expected.logicOffset.sdmmc)]);
    }
    const disk = fixture.file(fixture.expected.files[c.disk]);
    win.answerDialog(disk);
    await (await win.$$('.gf-file-row .gf-btn-primary'))[1].click();
    await win.until(async () => (await win.text('.gf-image-type'))[0] === c.type, 'the disk layout');
    assert.deepEqual((await win.text('.gf-partition-table tbody tr td:first-child')), c.rows);

    // The board's flashing service puts every partition address behind its logic offset.
    await replaceBoard(`mode=fel,port=${c.disk === 'gptDisk' ? 3 : 4},storage=16M,logic=${fixture.expected.logicOffset.sdmmc}`, 'gf');
    await win.click('.gf-start-btn');
    const started = /^log-info Loading boot image\.\.\./;
    await win.until(async () => (await win.linesSince(started)).some((l) => l.includes('Waiting for device re-enumeration')), 'the FEL stage');
    if (c.disk === 'gptDisk') await win.screenshot('raw-flash-during');
    await win.until(async () => (await win.linesSince(started)).some((l) => /^log-(success|error) Flash (complete|failed)/.test(l)), 'the run to end', 120000);
    const lines = await win.linesSince(started);
    assert.ok(lines.includes('log-success Flash complete'), lines.join('\n'));
    // The popup follows the log line, once the run has let go of the board.
    const popup = await win.until(() => win.popup(), 'the completion popup');
    assert.equal(popup.type, 'success');
    if (c.disk === 'gptDisk') await win.screenshot('raw-flash-after');
    await win.closePopup();

    const dump = await win.dump(board);
    const data = readFileSync(disk);
    const part = { name: 'RAW_IMAGE', address: 0, length: Math.ceil(data.length / SECTOR), file: fixture.expected.files[c.disk] };
    assertStorage(dump.storage, expectedStorage(STORAGE, [part], fixture.read), [part]);
    assert.deepEqual(dump.tool_modes, REBOOT);
  });
}
