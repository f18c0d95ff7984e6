// Image flash from an Android board: the scripted ADB server lists it, Start sends the
// reboot into FEL through ADB, and once the board shows up in FEL mode the run goes on
// to completion. A run of its own: the ADB server is given to the application at start.
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { startAdbServer } from '../lib/adb.js';
import { env } from '../lib/app.js';
import { makeFixture } from '../lib/fixture.js';
import { assertStorage, expectedStorage, startWithBoards } from '../lib/flash.js';

const STORAGE = 16 * 1024 * 1024;

let fixture;
let adb;
let win;

before(async () => {
  fixture = makeFixture(join(env.testDir, 'fixture-adb'));
  const root = join(env.testDir, 'adb-root');
  mkdirSync(join(root, 'sdcard'), { recursive: true });
  adb = await startAdbServer({ root, serial: 'R1' });
  // No board on the USB bus at start: the scan finds the Android board instead.
  win = await startWithBoards('', adb.env);
});

after(async () => {
  await win?.quit();
  await adb?.stop();
});

test('a flash that starts from an Android board reboots it into FEL and completes', async () => {
  await win.loadImage(fixture.image);
  await win.click('.fd-section-device .fd-button-secondary');
  await win.until(async () => (await win.text('.fd-device-item.selected .fd-device-type'))[0] === 'ADB', 'the Android board selected');

  await win.recordProgress('fd');
  await win.click('.fd-button-large.fd-button-success');
  await win.until(() => adb.requests().some((r) => /reboot efex/.test(r)), 'the reboot into FEL through ADB');
  const board = await win.attach('mode=fel,port=1,storage=16M');
  await win.until(
    async () => (await win.linesSince(/^log-info Starting flash: /)).some((l) => /^log-(success|error) Flash (complete|failed)/.test(l)),
    'the run to end',
    120000,
  );
  const lines = await win.linesSince(/^log-info Starting flash: /);
  for (const line of ['log-success Device switched to FEL mode', 'log-success Device switched to FES mode', 'log-success Flash complete']) {
    assert.ok(lines.includes(line), `${line}\n${lines.join('\n')}`);
  }
  // The board reboots at the end and leaves, which clears the page's progress: the
  // completion is caught as it was shown.
  const ends = (await win.progressSeen()).filter((p) => p.stage === 'Flash complete');
  assert.ok(ends.length > 0 && ends.every((p) => p.percent === '100.0%'), JSON.stringify(ends));
  await win.screenshot('image-flash-from-adb-after');

  const parts = fixture.expected.partitions.filter((p) => p.file && !p.userData);
  const dump = await win.dump(board);
  assertStorage(dump.storage, expectedStorage(STORAGE, parts, fixture.read), parts);
  assert.deepEqual(dump.tool_modes, [{ tool_mode: 1, next_mode: 2 }]);
});
