// The test build's seams in the real window: simulated boards on the bus that the page,
// the device commands and the hot-plug watcher all see; boards joining and leaving while
// the window runs; a board's storage written out; the ADB server's port. The product
// grants none of it.
import assert from 'node:assert/strict';
import { existsSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { after, test } from 'node:test';
import { By } from 'selenium-webdriver';
import { adbStandIn } from '../lib/adb.js';
import { env, startApp } from '../lib/app.js';
import * as page from '../lib/page.js';

let app = null;
after(async () => {
  await app?.quit();
});

const deviceNames = () =>
  app.driver.executeScript("return [...document.querySelectorAll('.fd-device-item .fd-device-type')].map((e) => e.textContent)");

const until = (probe, expected, what) => page.untilEqual(app, probe, expected, 20000, what);

const hotplug = async () => (await app.events('usb-hotplug')).map((e) => e.event);

test('boards attach and leave while the window runs, the page follows, and a dump shows what a board took', async () => {
  // No server behind it: the ADB client's connections are closed at once.
  const adb = await adbStandIn();
  app = await startApp(env.testApp, [], { QUORVANE_TEST_SIM: 'mode=srv,storage=1M', ...adb.env });
  await until(deviceNames, ['DEVICE_MODE_SRV'], 'the board of QUORVANE_TEST_SIM on the image-flash page');
  await app.listen('usb-hotplug');

  assert.equal(await app.invoke('plugin:sim|attach', { spec: 'mode=fel,port=5' }), 1);
  await until(hotplug, ['arrived'], 'the new board raises an arrival');
  await until(async () => (await deviceNames()).sort(), ['DEVICE_MODE_FEL', 'DEVICE_MODE_SRV'], 'both boards listed');

  assert.equal(await app.invoke('plugin:sim|detach', { index: 1 }), null);
  await until(hotplug, ['arrived', 'left'], 'the board that left raises a departure');
  // A departure empties the page's list; a scan finds the board still there.
  await until(deviceNames, [], 'the list emptied');
  await app.driver.findElement(By.css('.fd-section-device .fd-section-header button')).click();
  await until(deviceNames, ['DEVICE_MODE_SRV'], 'only the first board listed');

  // Through the device commands, the page's own road to the board.
  await app.invoke('efex_select_device', { bus: 1, port: 1 });
  await app.invoke('efex_fes_down', { buf: [1, 2, 3], addr: 2, dataType: 0 });
  await app.invoke('efex_fes_down', { buf: [0x12, 0, 0, 0], addr: 0, dataType: 0x7f04 });
  await app.invoke('efex_fes_tool_mode', { toolMode: 1, nextMode: 4 });
  // A re-enumerated board is a new device on the bus, and the old one is gone.
  await until(hotplug, ['arrived', 'left', 'arrived', 'left'], 'a board that re-enumerates arrives anew and leaves');

  const dump = join(env.testDir, 'board0.img');
  assert.deepEqual(await app.invoke('plugin:sim|dump', { index: 0, path: dump }), {
    areas: ['erase'],
    mode: 2,
    present: true,
    storage_bytes_written: 3,
    tool_modes: [{ tool_mode: 1, next_mode: 4 }],
  });
  assert.equal(statSync(dump).size, 1 << 20);
  assert.deepEqual([...readFileSync(dump).subarray(1023, 1027)], [0, 1, 2, 3]);
  assert.deepEqual([...readFileSync(`${dump}.erase`)], [0x12, 0, 0, 0]);
  assert.equal(existsSync(`${dump}.mbr`), false);

  assert.deepEqual(await app.invoke('plugin:sim|dump', { index: 1, path: `${dump}.1` }), {
    areas: [],
    mode: 1,
    present: false,
    storage_bytes_written: 0,
    tool_modes: [],
  });
  const refused = await app.call('plugin:sim|attach', { spec: 'colour=red' });
  assert.deepEqual(refused, { ok: false, error: 'unknown board key: colour' });

  const status = await app.invoke('adb_check_server');
  assert.equal(status.port, adb.port);
  assert.equal(status.running, false);
  assert.ok(await app.until(() => adb.connections > 0), 'the ADB client reached the test server');
});

test('the product grants no simulated bus', async () => {
  await app?.quit();
  app = await startApp(env.app);
  const answer = await app.call('plugin:sim|attach', { spec: 'mode=fel' });
  assert.deepEqual(answer, { ok: false, error: 'Command plugin:sim|attach not allowed by ACL' });
});
