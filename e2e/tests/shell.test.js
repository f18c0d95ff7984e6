// The shell itself, with its fixture page: window, bridge, events, permissions.
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { env, startApp, windowMapped } from '../lib/app.js';

let app;
before(async () => {
  app = await startApp(env.shellTestApp);
});
after(async () => {
  await app?.quit();
});

test('the page and its module worker load from the application scheme', async () => {
  assert.equal(await app.driver.getCurrentUrl(), 'app://localhost/index.html');
  const status = await app.until(async () => {
    const text = await app.driver.executeScript("return document.getElementById('status').textContent");
    return text.startsWith('ready') && text;
  });
  assert.equal(status, 'ready 42');
  const type = await app.driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    fetch('./assets/style.css').then((r) => done(r.headers.get('content-type')), (e) => done(String(e)));`);
  assert.match(type, /^text\/css/);
});

test('the window titled from the configuration appears only when the page asks', async () => {
  assert.equal(await app.invoke('plugin:window|is_visible'), false);
  assert.equal(windowMapped('Quorvane'), false);
  assert.equal(await app.invoke('plugin:window|show'), null);
  assert.equal(await app.invoke('plugin:window|is_visible'), true);
  assert.equal(await app.invoke('plugin:window|title'), 'Quorvane');
  assert.equal(await app.until(() => windowMapped('Quorvane')), true);
});

test('own commands round-trip with their exact answer and rejection', async () => {
  assert.deepEqual(await app.call('open_devtools'), { ok: true, value: null });
  assert.deepEqual(await app.call('efex_set_fel_timeout', { timeoutSecs: 'soon' }), {
    ok: false,
    error: 'invalid args `timeoutSecs` for command `efex_set_fel_timeout`: invalid type: string "soon", expected u64',
  });
  assert.deepEqual(await app.call('no_such_command'), { ok: false, error: 'Command no_such_command not found' });
});

test('native log records reach the page as events, from Warn up', async () => {
  await app.listen('log://log');
  await app.invoke('plugin:log|log', { level: 3, message: 'info line' });
  await app.invoke('plugin:log|log', { level: 4, message: 'warn line' });
  const events = await app.until(async () => {
    const seen = await app.events('log://log');
    return seen.length > 0 && seen;
  });
  assert.equal(events.length, 1);
  assert.equal(events[0].level, 'warning');
  assert.match(events[0].message, /warn line$/);
});

test('events emitted through the shell reach every listener of that event only', async () => {
  await app.listen('usb-hotplug');
  const payload = { event: 'arrived', vendor_id: 7994, product_id: 61416 };
  await app.invoke('plugin:event|emit', { event: 'usb-hotplug', payload });
  await app.invoke('plugin:event|emit', { event: 'download-log', payload: { level: 'info', message: 'x' } });
  assert.deepEqual(await app.until(() => app.events('usb-hotplug').then((e) => e.length && e)), [payload]);
  assert.deepEqual(await app.events('download-log'), []);
});

test('plug-in commands outside the permission table are refused with the exact text', async () => {
  for (const cmd of ['plugin:window|close', 'plugin:window|set_title', 'plugin:webview|create_webview', 'plugin:shell|execute']) {
    assert.deepEqual(await app.call(cmd, { label: 'main' }), { ok: false, error: `Command ${cmd} not allowed by ACL` });
  }
  assert.equal(await app.invoke('plugin:window|is_visible'), true);
});

test('a path outside the file-system scope is refused until the user picks it', async () => {
  const outside = join(env.testDir, 'outside', 'image.img');
  mkdirSync(join(env.testDir, 'outside'), { recursive: true });
  writeFileSync(outside, Buffer.alloc(1536, 7));
  const before = await app.call('plugin:fs|stat', { path: outside });
  assert.deepEqual(before, { ok: false, error: `forbidden path: ${outside}` });

  writeFileSync(env.dialogAnswer, `${outside}\n`);
  assert.equal(await app.invoke('plugin:dialog|open', { options: { title: 'Open', filters: [] } }), outside);
  const info = await app.invoke('plugin:fs|stat', { path: outside });
  assert.equal(info.size, 1536);
  assert.equal(info.isFile, true);
  // Reading ranges reaches any path; writing outside the home folder stays refused.
  const rid = await app.invoke('plugin:fs|open', { path: outside, options: { read: true } });
  assert.equal(await app.invoke('plugin:fs|seek', { rid, offset: 1530, whence: 0 }), 1530);
  assert.deepEqual(await app.call('plugin:fs|read', { rid, len: 100 }), { ok: true, bytes: 'BwcHBwcH' });
  await app.invoke('plugin:resources|close', { rid });
  const other = join(env.testDir, 'outside', 'other.bin');
  assert.deepEqual(await app.call('plugin:fs|write_file', { path: other, data: 'AA==' }), {
    ok: false,
    error: `forbidden path: ${other}`,
  });
});

test('the settings folder in the home directory is reachable', async () => {
  await app.invoke('plugin:fs|mkdir', { path: '.quorvane', baseDir: 'home', recursive: true });
  await app.invoke('plugin:fs|write_text_file', { path: '.quorvane/settings.json', baseDir: 'home', text: '{"a":1}' });
  assert.equal(await app.invoke('plugin:fs|read_text_file', { path: '.quorvane/settings.json', baseDir: 'home' }), '{"a":1}');
  assert.equal(await app.invoke('plugin:fs|exists', { path: join(env.home, '.quorvane', 'settings.json') }), true);
});

test('the cache folder of opened device files is made for its owner alone, and is the only one granted', async () => {
  const cache = await app.invoke('plugin:path|resolve_directory', { directory: 'appCache', path: 'quorvane-cache' });
  // The cache lies outside the home folder here, so the home grant cannot be what admits it.
  assert.equal(cache, join(process.env.XDG_CACHE_HOME, 'com.brellmoor.quorvane', 'quorvane-cache'));
  for (let i = 0; i < 2; i++) await app.invoke('plugin:fs|mkdir', { path: cache, recursive: true, mode: 0o700 });
  assert.equal(statSync(cache).mode & 0o777, 0o700);
  await app.invoke('plugin:fs|write_text_file', { path: join(cache, 'build.prop'), text: 'ro.x=1' });
  assert.equal(readFileSync(join(cache, 'build.prop'), 'utf8'), 'ro.x=1');
  for (const path of [join(cache, '..', 'other'), join(env.testDir, 'quorvane-cache')]) {
    assert.deepEqual(await app.call('plugin:fs|mkdir', { path, recursive: true, mode: 0o700 }), { ok: false, error: `forbidden path: ${path}` });
  }
});

test('other origins never load, and a page of another origin cannot invoke commands', async () => {
  await app.listen('log://log');
  const elsewhere = `https://example.org/${Date.now()}`;
  await app.driver.executeScript('window.location.href = arguments[0]', elsewhere);
  const refused = await app.until(async () =>
    (await app.events('log://log')).some((e) => e.message.endsWith(`Refused to load ${elsewhere} in the window`)),
  );
  assert.ok(refused, 'the shell reports the refused navigation');
  assert.equal(await app.driver.getCurrentUrl(), 'app://localhost/index.html');

  await app.driver.executeScript("window.location.href = 'about:blank'");
  await app.until(async () => (await app.driver.getCurrentUrl()) === 'about:blank');
  assert.deepEqual(await app.call('open_devtools'), { ok: false, error: 'Command open_devtools not allowed from about:blank' });
  assert.deepEqual(await app.call('plugin:window|show'), { ok: false, error: 'Command plugin:window|show not allowed by ACL' });
});
