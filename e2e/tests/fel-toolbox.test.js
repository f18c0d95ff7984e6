// The FEL toolbox in the real window against one simulated board in FEL mode: scan and
// select, memory read, save, write and read back, disassembly, DRAM initialisation from the
// fixture image, jump, and the time-out badge; and the toolbox's own layout.
import assert from 'node:assert/strict';
import { readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { By, Key } from 'selenium-webdriver';
import { env } from '../lib/app.js';
import { makeFixture } from '../lib/fixture.js';
import { startWithBoards } from '../lib/flash.js';
import { geometry } from '../lib/page.js';

const hex = (n) => `0x${n.toString(16).toUpperCase().padStart(8, '0')}`;
const SEEDED_AT = 0x00030000;
const SEEDED = Buffer.from('Quorvane memory \x00\x01\xfe\xff', 'latin1');
// mov r0, #1; bx lr
const ARM_AT = 0x00031000;
const ARM_CODE = Buffer.from([0x01, 0x00, 0xa0, 0xe3, 0x1e, 0xff, 0x2f, 0xe1]);
// addi a0, zero, 1; jalr zero, 0(ra)
const RISCV_AT = 0x00032000;
const RISCV_CODE = Buffer.from([0x13, 0x05, 0x10, 0x00, 0x67, 0x80, 0x00, 0x00]);

let win = null;
let fixture = null;
const scratch = join(env.testDir ?? '', 'fel-toolbox');

before(async () => {
  fixture = makeFixture(join(scratch, 'fixture'));
  // Every transfer of the board takes 10 ms: far inside the one-second time-outs, yet a
  // read under a zero time-out always loses its race with the deadline.
  win = await startWithBoards('mode=fel,delay=10');
  await win.openTool('efel-gui');
  await win.$('.efex-gui');
});

after(async () => {
  await win?.quit();
});

// Runs `action` and waits for a log line after the ones already there that reads `line`
// ("log-okay Read success: 20 bytes"); answers the lines the action added.
async function logged(action, line, ms = 30000) {
  const before = (await win.logLines()).length;
  await action();
  await win.until(async () => (await win.logLines()).slice(before).includes(line), `the log line "${line}"`, ms);
  return (await win.logLines()).slice(before);
}

async function field(label, text) {
  const input = await win.driver.findElement(By.xpath(`//label[contains(@class,'efex-field')][span[normalize-space()='${label}']]/input`));
  // Select all and type over it, as a user does; the chord must go on its own.
  await input.sendKeys(Key.chord(Key.CONTROL, 'a'));
  await input.sendKeys(text);
  assert.equal(await input.getAttribute('value'), text);
}

async function read(address, length) {
  await field('Start Address', hex(address));
  await field('Read Length', String(length));
  const added = await logged(() => win.click('.efex-read-button'), `log-okay Read success: ${length} bytes`);
  assert.deepEqual(added[0], `log-info Read memory: ${hex(address)}, length: ${length}`);
}

function hexRows() {
  return win.driver.executeScript(`
    return [...document.querySelectorAll('.hex-view .hex-row')].map((r) =>
      [...r.children].map((c) => c.textContent));`);
}

// The rows of a dump without disassembly: 16 bytes a row, a wider gap after the eighth.
function plainRows(address, bytes) {
  const rows = [];
  for (let at = 0; at < bytes.length; at += 16) {
    const cells = [];
    let ascii = '';
    for (let i = 0; i < 16; i++) {
      const b = bytes[at + i];
      cells.push(b === undefined ? '  ' : b.toString(16).toUpperCase().padStart(2, '0'));
      ascii += b === undefined || b < 33 || b > 126 ? '.' : String.fromCharCode(b);
    }
    rows.push([hex(address + at), `${cells.slice(0, 8).join(' ')}  ${cells.slice(8).join(' ')}`, ascii]);
  }
  return rows;
}

async function chooseArch(value) {
  await (await win.$(`.hex-header select option[value="${value}"]`)).click();
}

async function saveDump(path) {
  rmSync(path, { force: true });
  win.answerDialog(path);
  await logged(() => win.click('.efex-save-button'), `log-okay Saved to: ${path}`);
  return readFileSync(path);
}

const badge = () => win.driver.executeScript(`
  const b = document.querySelector('.efex-device-item.selected .device-status');
  return b && { text: b.textContent, classes: b.className };`);

test('a scan finds the one board, selects it and shows it ready', async () => {
  assert.deepEqual(await win.text('.efex-device-list'), ['No Device Found']);
  const added = await logged(() => win.click('.efex-scan-button'), 'log-okay 1 device found');
  assert.deepEqual(added.slice(0, 2), ['log-info Scanning devices...', 'log-okay 1 device found']);
  await win.until(async () => (await badge())?.text === 'Ready', 'the badge to read Ready');
  assert.equal((await win.$$('.efex-device-item')).length, 1);
  const [name] = await win.text('.efex-device-item.selected .device-name');
  assert.match(name, /^FEL Device \(0x[0-9A-F]{8}\)$/);
  await win.waitLog((l) => l === `log-okay Selected: ${name} [DEVICE_MODE_FEL]`, 'the selection line');
  assert.deepEqual(await win.text('.efex-device-item.selected .device-mode'), ['FEL']);
  // The mode and the badge are two words on screen, not "FELReady".
  const [mode, status] = await geometry(win.app, '.efex-device-item.selected .device-mode', '.efex-device-item.selected .device-status');
  assert.ok(status.left - mode.right >= 4, `the badge starts ${status.left - mode.right} px after the mode`);
});

test('memory written beforehand reads into the hex view and saves to a file', async () => {
  await win.invoke('efex_fel_write', { addr: SEEDED_AT, data: [...SEEDED] });
  await read(SEEDED_AT, SEEDED.length);
  assert.deepEqual(await hexRows(), plainRows(SEEDED_AT, SEEDED));
  assert.deepEqual(await saveDump(join(scratch, 'seeded.bin')), SEEDED);
});

test('a file written to memory reads back byte for byte', async () => {
  const file = join(scratch, 'to-memory.bin');
  const bytes = Buffer.alloc(3000);
  for (let i = 0; i < bytes.length; i++) bytes[i] = (i * 7 + 3) & 0xff;
  writeFileSync(file, bytes);
  const target = 0x00034000;
  await field('Target Address', hex(target));
  win.answerDialog(file);
  await logged(() => win.click('.efex-browse-write'), `log-info File selected: ${file}`);
  const added = await logged(() => win.click('.efex-write-button'), `log-okay Write success: ${bytes.length} bytes`);
  assert.deepEqual(added[0], `log-info Write file to memory: ${hex(target)}`);
  await read(target, bytes.length);
  assert.deepEqual(await saveDump(join(scratch, 'read-back.bin')), bytes);
  assert.deepEqual(Buffer.from(await win.invoke('efex_fel_read', { addr: target, len: bytes.length })), bytes);
});

test('the dump disassembles as ARM and as RISC-V', async () => {
  await win.invoke('efex_fel_write', { addr: ARM_AT, data: [...ARM_CODE] });
  await win.invoke('efex_fel_write', { addr: RISCV_AT, data: [...RISCV_CODE] });
  const disasm = async () => (await hexRows()).map((cells) => [cells[0], cells[3]]);

  await read(ARM_AT, ARM_CODE.length);
  await chooseArch('arm');
  // Rows show "???" until the disassembly answers.
  await win.until(async () => ![undefined, '???'].includes((await disasm())[0]?.[1]), 'the ARM disassembly');
  assert.deepEqual(await disasm(), [[hex(ARM_AT), 'mov r0, #1'], [hex(ARM_AT + 4), 'bx lr']]);
  assert.equal((await win.$$('.hex-row-disasm')).length, 2);

  await chooseArch('risc_v32');
  await read(RISCV_AT, RISCV_CODE.length);
  await win.until(async () => (await disasm())[0]?.[0] === hex(RISCV_AT) && (await disasm())[0][1] !== '???', 'the RISC-V disassembly');
  const [first, second] = await disasm();
  assert.deepEqual(first[0], hex(RISCV_AT));
  assert.match(first[1], /^(li a0, 1|addi a0, zero, 1)$/);
  assert.deepEqual(second[0], hex(RISCV_AT + 4));
  assert.match(second[1], /^(ret|jalr zero, 0\(ra\))$/);

  await chooseArch('off');
  await win.until(async () => (await win.$$('.hex-disasm')).length === 0, 'the plain dump');
  assert.deepEqual(await hexRows(), plainRows(RISCV_AT, RISCV_CODE));
});

test('DRAM initialises from the fixture image, then a jump runs', async () => {
  win.answerDialog(fixture.image);
  await logged(() => win.click('.efex-browse-image'), `log-info Image selected: ${fixture.image}`);
  const added = await logged(() => win.click('.efex-run-button'), 'log-okay Initialization complete', 60000);
  assert.equal(added[0], 'log-info Initializing memory...');
  assert.deepEqual(added.filter((l) => /^log-(erro|warn)/.test(l)), []);
  // The FES program went to its run address.
  const fes = fixture.read(fixture.expected.items.fes);
  const atRun = Buffer.from(await win.invoke('efex_fel_read', { addr: fixture.expected.fes.runAddr, len: 64 }));
  assert.deepEqual(atRun.subarray(0, 32), fes.subarray(0, 32));

  await field('Entry Address', hex(ARM_AT));
  const jumped = await logged(() => win.click('.efex-jump-button'), 'log-okay Execution success');
  assert.equal(jumped[0], `log-info Execute jump: ${hex(ARM_AT)}`);
  assert.equal((await badge()).text, 'Ready');
});

test('the toolbox fills the window: the log strip sits at its bottom and follows the newest line', async () => {
  const [gui, sidebar, main, log] = await geometry(win.app, '.efex-gui', '.efex-sidebar', '.efex-main', '.efex-log-container');
  assert.ok(Math.abs(main.bottom - gui.bottom) <= 1, `the main column ends ${gui.bottom - main.bottom} px above the toolbox`);
  assert.ok(Math.abs(sidebar.bottom - gui.bottom) <= 1, `the side column ends ${gui.bottom - sidebar.bottom} px above the toolbox`);
  assert.ok(Math.abs(log.bottom - gui.bottom) <= 1, `the log ends ${gui.bottom - log.bottom} px above the toolbox`);
  assert.ok(Math.abs(log.height - 140) <= 1, `the log strip is ${log.height} px high`);
  const scroll = await win.driver.executeScript(`
    const list = document.querySelector('.efex-log');
    return { overflows: list.scrollHeight > list.clientHeight, atEnd: list.scrollHeight - list.scrollTop - list.clientHeight <= 1 };`);
  assert.deepEqual(scroll, { overflows: true, atEnd: true });
});

test('a time-out shows on the badge, whose popup explains it and closes with its own button style', async () => {
  await win.invoke('efex_set_fel_timeout', { timeoutSecs: 0 });
  try {
    await field('Start Address', hex(SEEDED_AT));
    await field('Read Length', '65536');
    await logged(() => win.click('.efex-read-button'), 'log-erro Read failed: Read memory timeout');
  } finally {
    await win.invoke('efex_set_fel_timeout', { timeoutSecs: 1 });
  }
  await win.until(async () => (await badge())?.text === 'Timeout', 'the Timeout badge');
  assert.match((await badge()).classes, /\bstatus-timeout\b/);
  assert.match((await badge()).classes, /\bstatus-clickable\b/);
  assert.equal((await win.$$('.hex-view')).length, 0);

  await win.click('.efex-device-item.selected .device-status');
  await win.until(() => win.popup(), 'the time-out popup');
  assert.deepEqual(await win.popup(), {
    type: 'error',
    title: 'Operation Timeout',
    message: 'Device response timeout, please check device connection or reselect device',
  });
  // The popup keeps its own close button: the toolbox's button rule stops at the popup.
  const close = await win.driver.executeScript(`
    const s = getComputedStyle(document.querySelector('.popup-close'));
    return { width: s.width, height: s.height, border: s.borderTopStyle, background: s.backgroundColor, fontSize: s.fontSize, padding: s.paddingLeft };`);
  assert.deepEqual(close, { width: '28px', height: '28px', border: 'none', background: 'rgba(0, 0, 0, 0)', fontSize: '18px', padding: '0px' });
  await win.closePopup();
  assert.equal((await badge()).text, 'Timeout');
});
