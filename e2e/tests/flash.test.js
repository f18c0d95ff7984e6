// Image flash through the real window against simulated boards: the fixture image is
// picked in the file dialog, Start is pressed, and the boards' storage is compared byte
// for byte with the image's partitions. One application start serves every case; each
// case plugs in a fresh board (plugin:sim|attach) and unplugs it afterwards.
//
// The boards of the runs stay on the bus after their run (next=stay): a board that left at
// the end of a run might do so before the page listens to the bus again, and that depends
// on how fast the page finishes. What the page asked of the board is read from its records
// instead; a board that comes back is the subject of its own case below.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { env } from '../lib/app.js';
import { makeFixture } from '../lib/fixture.js';
import { assertStorage, expectedStorage, startWithBoards } from '../lib/flash.js';

const STORAGE = 16 * 1024 * 1024;
// How long a run may take, any part of it: on a loaded machine the FEL stage alone (image
// load, DRAM set-up, U-Boot) takes longer than a single page change is given.
const RUN_MS = 120000;
const ERASE_FLAG = { keep_data: 2, partition: 1, full_erase: 0x12, erase_only: 0x12 };
// The tool-mode requests each post-flash action makes the board receive.
const TOOL_MODES = { reboot: [{ tool_mode: 1, next_mode: 2 }], poweroff: [{ tool_mode: 1, next_mode: 3 }], none: [] };

let fixture;
let win;
// The board the next case flashes, and the one plugged in before it.
let board = 0;

before(async () => {
  fixture = makeFixture(join(env.testDir, 'fixture-flash'));
  win = await startWithBoards('mode=fel,port=1,storage=16M,next=stay');
  await win.loadImage(fixture.image);
});

after(async () => {
  await win?.quit();
});

const partitions = () => fixture.expected.partitions;
const withData = () => partitions().filter((p) => p.file);

async function devices() {
  return win.text('.fd-device-item .fd-device-name');
}

// Its departure empties the list, with no click.
async function unplug(index) {
  await win.detach(index);
  await win.until(async () => (await devices()).length === 0, 'the old board to leave the list');
}

// Unplugs the current board and plugs in one of `spec`; waits until the page lists and
// selects it (a single ready board is selected by the scan its arrival starts).
async function replaceBoard(spec) {
  await unplug(board);
  board = await win.attach(spec);
  await win.until(async () => (await win.$$('.fd-device-item.selected')).length === 1, `board ${spec} to be selected`);
}

// Sets every option a run depends on: the flash mode, its partitions and the post-flash action.
async function choose(mode, subset = [], after = 'reboot') {
  await (await win.$(`.fd-mode-select option[value="${mode}"]`)).click();
  await (await win.$(`.fd-post-action-select option[value="${after}"]`)).click();
  for (const item of await win.$$('.fd-partition-item.fd-partition-selected')) await item.click();
  for (const name of subset) {
    const names = await win.text('.fd-partition-item .fd-partition-name');
    assert.ok(names.includes(name), `${name} in ${names.join(', ')}`);
    await (await win.$$('.fd-partition-item'))[names.indexOf(name)].click();
  }
  if (mode === 'partition') {
    const selected = await win.text('.fd-partition-item.fd-partition-selected .fd-partition-name');
    assert.deepEqual(selected.sort(), [...subset].sort());
  }
}

async function press() {
  await win.recordProgress('fd');
  await win.click('.fd-button-large.fd-button-success');
  await win.until(async () => (await win.$$('.fd-button-large.fd-button-success')).length === 0, 'the run to start');
}

// The log lines of the latest run (the log keeps only its newest lines).
async function runLines() {
  const lines = await win.logLines();
  const start = lines.findLastIndex((l) => l.startsWith('log-info Starting flash: '));
  return start < 0 ? [] : lines.slice(start);
}

// Waits until the latest run has ended; answers its log lines.
async function runEnds() {
  await win.until(
    async () => (await win.$$('.fd-button-large.fd-button-success')).length === 1 && (await runLines()).some((l) => /^log-(success|error|warn) Flash (complete|failed|cancelled)/.test(l)),
    'the run to end',
    RUN_MS,
  );
  return runLines();
}

function planned(mode, subset) {
  return withData().filter((p) => {
    if (mode === 'keep_data') return !p.userData;
    if (mode === 'partition') return subset.includes(p.name);
    return mode !== 'erase_only';
  });
}

async function checkBoard(mode, parts, after) {
  const dump = await win.dump(board);
  assertStorage(dump.storage, expectedStorage(STORAGE, parts, fixture.read), parts);
  const areas = ['erase', 'mbr'];
  if (mode !== 'erase_only') areas.push('boot0', 'boot1');
  // The UBIFS notice goes out whenever the planned partitions hold the UBIFS payload.
  const ubifs = mode === 'erase_only' ? planned('full_erase', []) : parts;
  if (ubifs.some((p) => p.kind === 'ubifs')) areas.push('ext4_ubifs');
  assert.deepEqual([...dump.areas_list].sort(), areas.sort());
  assert.equal(dump.areas.erase.length, 16);
  assert.equal(dump.areas.erase.readUInt32LE(0), ERASE_FLAG[mode]);
  assert.ok(dump.areas.erase.subarray(4).equals(Buffer.alloc(12)), 'the erase flag ends in 12 zero bytes');
  assert.ok(dump.areas.mbr.equals(fixture.read(fixture.expected.table.file)), 'the partition table with its copies');
  if (mode !== 'erase_only') {
    assert.ok(dump.areas.boot0.equals(fixture.read(fixture.expected.items.boot0)), 'boot0');
    assert.ok(dump.areas.boot1.equals(fixture.read(fixture.expected.items.uboot)), 'boot1 is the image U-Boot unchanged');
  }
  if (dump.areas.ext4_ubifs) assert.ok(dump.areas.ext4_ubifs.equals(Buffer.alloc(4096)), 'the UBIFS notice');
  assert.deepEqual(dump.tool_modes, TOOL_MODES[after], `the post-flash action ${after}`);
  if (mode === 'erase_only') assert.equal(dump.storage_bytes_written, 0);
  return dump;
}

async function checkCompleted(lines, parts) {
  assert.equal(lines.filter((l) => l === 'log-success Flash complete').length, 1, `one completion\n${lines.join('\n')}`);
  assert.ok(!lines.some((l) => l.startsWith('log-error')), `no error line\n${lines.join('\n')}`);
  // The bar ends at 100 % with the completion, and every written partition reads
  // "Completed" in the list.
  const seen = await win.progressSeen();
  const ends = seen.filter((s) => s.stage === 'Flash complete');
  assert.ok(ends.length > 0, `the completion shown\n${JSON.stringify(seen)}`);
  assert.ok(ends.every((s) => s.percent === '100.0%'), JSON.stringify(ends));
  assert.deepEqual(ends[0].completed.sort(), parts.map((p) => p.name).sort());
}

describe('image flash', () => {
  // The first case is what a new user does: the board the application found at start,
  // the image picked, Refresh, Start; every option at its default (keep_data, verify on,
  // reboot after the run).
  const CASES = [
    { board: null, mode: 'keep_data', after: 'reboot', label: 'a FEL board in the default mode, as a new user' },
    { board: 'mode=fel,port=2,storage=16M', mode: 'full_erase', after: 'poweroff' },
    { board: 'mode=srv,port=3,storage=16M', mode: 'full_erase', after: 'none' },
    { board: 'mode=srv,port=4,storage=16M', mode: 'keep_data', after: 'reboot' },
    { board: 'mode=fel,port=5,storage=16M', mode: 'partition', subset: ['system', 'env'], after: 'none' },
    { board: 'mode=srv,port=6,storage=16M', mode: 'partition', subset: ['rootfs', 'boot'], after: 'poweroff' },
    { board: 'mode=srv,port=7,storage=16M', mode: 'erase_only', after: 'reboot' },
  ];
  for (const c of CASES) {
    const name = c.label ?? `${c.board.split(',')[0]} in mode ${c.mode}${c.subset ? ` (${c.subset.join(', ')})` : ''}, then ${c.after}`;
    test(name, async () => {
      if (c.board === null) {
        await win.click('.fd-section-device .fd-button-secondary');
        await win.until(async () => (await win.$$('.fd-device-item.selected')).length === 1, 'the board to be selected');
      } else {
        await replaceBoard(`${c.board},next=stay`);
        await choose(c.mode, c.subset, c.after);
      }
      const fel = c.board === null || c.board.startsWith('mode=fel');
      await press();
      if (fel) {
        await win.waitLog((l) => l.includes('Waiting for device re-enumeration'), 'the FEL stage', RUN_MS);
        if (c.board === null) await win.screenshot('image-flash-during');
      }
      const lines = await runEnds();
      await checkCompleted(lines, planned(c.mode, c.subset ?? []));
      if (c.board === null) await win.screenshot('image-flash-after');
      if (fel) {
        for (const line of ['log-success DRAM initialization successful', 'log-success Device switched to FES mode']) {
          assert.ok(lines.includes(line), `${line}\n${lines.join('\n')}`);
        }
      }
      await checkBoard(c.mode, planned(c.mode, c.subset ?? []), c.after);
    });
  }
});

describe('failures', () => {
  const FAILURES = [
    { board: 'mode=srv,port=10,storage=16M,vanish=100000', line: /^log-error Flash failed: /, what: 'a board that vanishes in a partition', vanishes: true },
    { board: 'mode=srv,port=11,storage=16M,verify=bad', line: /^log-error Flash failed: Failed to send erase flag$/, what: 'a verification mismatch' },
    { board: 'mode=srv,port=14,storage=16M,verify=bad-data', line: /^log-error Flash failed: Partition flash failed$/, what: 'a partition whose checksum does not match' },
    { board: 'mode=fel,port=12,storage=16M,dram=fail', line: /^log-error Flash failed: DRAM initialization failed$/, what: 'a failed DRAM initialisation' },
  ];
  for (const f of FAILURES) {
    test(`${f.what} ends the run with its log line and no completion`, async () => {
      await replaceBoard(f.board);
      await choose('full_erase');
      await press();
      const lines = await runEnds();
      assert.ok(lines.some((l) => f.line.test(l)), `${f.line}\n${lines.join('\n')}`);
      assert.ok(!lines.includes('log-success Flash complete'), 'no completion');
      assert.deepEqual(await win.text('.fd-progress-stage'), ['Waiting']);
      // These three end as a failed step, not as a device error: the log line says what
      // went wrong and no error popup opens.
      assert.equal(await win.popup(), null);
      if (f.vanishes) {
        // It left while the page ignored the bus for the run, so only a scan tells.
        await win.click('.fd-section-device .fd-button-secondary');
        await win.until(async () => (await devices()).length === 0, 'the vanished board to leave the list');
      }
    });
  }

  test('after the failures a new run completes', async () => {
    await replaceBoard('mode=srv,port=13,storage=16M,next=stay');
    await choose('full_erase');
    await press();
    await checkCompleted(await runEnds(), planned('full_erase', []));
    await checkBoard('full_erase', planned('full_erase', []), 'reboot');
  });
});

describe('boards', () => {
  test('of two boards the one selected is flashed and the other is untouched', async () => {
    await unplug(board);
    await choose('full_erase');
    const first = await win.attach('mode=srv,port=20,storage=16M,chip=0x00185900,next=stay');
    const second = await win.attach('mode=srv,port=21,storage=16M,chip=0x00170100,next=stay');
    await win.until(async () => (await devices()).length === 2, 'both boards in the list');
    assert.deepEqual((await win.$$('.fd-device-item.selected')).length, 0);
    assert.deepEqual(await win.text('.fd-device-hint-inline'), ['Select Device']);
    const names = await devices();
    const index = names.indexOf('FEL Device (0x00170100)');
    assert.ok(index >= 0, names.join(', '));
    await (await win.$$('.fd-device-item'))[index].click();
    await win.until(async () => (await win.text('.fd-device-item.selected .fd-device-name'))[0] === 'FEL Device (0x00170100)', 'the second board selected');
    await press();
    await checkCompleted(await runEnds(), planned('full_erase', []));
    board = second;
    await checkBoard('full_erase', planned('full_erase', []), 'reboot');
    const other = await win.dump(first);
    assert.equal(other.storage_bytes_written, 0);
    assert.deepEqual(other.areas_list, []);
    assert.deepEqual(other.tool_modes, []);
    assert.ok(other.storage.equals(Buffer.alloc(other.storage.length)));
    await unplug(first);
  });

  test('a board plugged in while the page is open appears in the list, and goes when unplugged', async () => {
    await unplug(board);
    board = await win.attach('mode=fel,port=30,storage=1M,chip=0x00188600');
    await win.until(async () => (await devices()).includes('FEL Device (0x00188600)'), 'the new board in the list');
    await unplug(board);
  });

  // Taken off and plugged in again within one pass of the watcher, a board is reported as
  // arriving at its new address before it leaves its old one. Each new board has a chip of
  // its own, so the list shows which one it holds.
  test('a board plugged in again at once is listed each time, without a click', async () => {
    board = await win.attach('mode=fel,port=31,storage=1M,chip=0x00188700');
    await win.until(async () => (await win.text('.fd-device-item.selected .fd-device-name'))[0] === 'FEL Device (0x00188700)', 'the board selected');
    for (const chip of ['0x00188701', '0x00188702', '0x00188703']) {
      board = await win.replug(board, `mode=fel,port=31,storage=1M,chip=${chip}`);
      await win.until(async () => (await win.text('.fd-device-item.selected .fd-device-name'))[0] === `FEL Device (${chip})`, `the board of chip ${chip} selected`);
      assert.deepEqual(await devices(), [`FEL Device (${chip})`]);
    }
    await unplug(board);
  });
});
