// What the page, or anything that gets into it, can make the application do: the file
// and opener plug-ins' scopes, frames inside the page, the content security policy and
// the private cache folder. Every call comes from the real page in the real window.
import assert from 'node:assert/strict';
import { chmodSync, existsSync, lstatSync, mkdirSync, readFileSync, rmSync, statSync, symlinkSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { adbStandIn } from '../lib/adb.js';
import { env, startApp } from '../lib/app.js';
import { openTool, startShell, TOOL_IDS } from '../lib/page.js';

const outside = join(env.testDir ?? '', 'permissions');
let app;

before(async () => {
  mkdirSync(outside, { recursive: true });
  app = await startShell(startApp, env.testApp, [], (await adbStandIn()).env);
});
after(async () => {
  await app?.quit();
});

test('a file outside the write scope cannot be opened for writing, while reading reaches any path', async () => {
  const image = join(outside, 'board.img');
  const content = Buffer.concat([Buffer.from('IMAGEWTY'), Buffer.alloc(1016, 3)]);
  writeFileSync(image, content);
  const rid = await app.invoke('plugin:fs|open', { path: image, options: { read: true } });
  assert.deepEqual(await app.call('plugin:fs|read', { rid, len: 8 }), { ok: true, bytes: Buffer.from('IMAGEWTY').toString('base64') });
  // A read-only handle cannot be written through either.
  assert.equal((await app.call('plugin:fs|write', { rid, data: 'AA==' })).ok, false);
  await app.invoke('plugin:resources|close', { rid });

  const fresh = join(outside, 'fresh.bin');
  const cases = [
    { path: fresh, options: { write: true, create: true, truncate: true } },
    { path: fresh, options: { append: true, create: true } },
    { path: fresh, options: { read: true, createNew: true } },
    { path: fresh, options: { read: true, create: true } },
    { path: image, options: { read: true, truncate: true } },
    { path: image, options: { write: true } },
    { path: image, options: { append: true } },
  ];
  for (const { path, options } of cases) {
    const answer = await app.call('plugin:fs|open', { path, options });
    assert.deepEqual(answer, { ok: false, error: `forbidden path: ${path}` }, JSON.stringify(options));
  }
  assert.equal(existsSync(fresh), false);
  assert.deepEqual(readFileSync(image), content);

  // Where write_file may write, open may write too.
  const settings = join(env.home, '.quorvane', 'open-write.bin');
  const wid = await app.invoke('plugin:fs|open', { path: settings, options: { write: true, create: true, truncate: true } });
  assert.equal(await app.invoke('plugin:fs|write', { rid: wid, data: 'AQID' }), 3);
  await app.invoke('plugin:resources|close', { rid: wid });
  assert.deepEqual([...readFileSync(settings)], [1, 2, 3]);
});

test('the opener runs no program that the page names, and reveals only what it may open', async () => {
  const marker = join(outside, 'ran');
  const program = join(outside, 'program.sh');
  writeFileSync(program, `#!/bin/sh\ntouch '${marker}'\n`, { mode: 0o755 });
  const cases = [
    ['plugin:opener|open_path', { path: program, with: '/bin/sh' }, `Not allowed to open path ${program} with /bin/sh`],
    ['plugin:opener|open_path', { path: join(outside, 'board.img'), with: program }, `Not allowed to open path ${join(outside, 'board.img')} with ${program}`],
    ['plugin:opener|open_url', { url: 'https://example.org/', with: program }, `Not allowed to open url https://example.org/ with ${program}`],
    ['plugin:opener|reveal_item_in_dir', { path: program }, `Not allowed to reveal path ${program}`],
  ];
  for (const [cmd, args, error] of cases) {
    assert.deepEqual(await app.call(cmd, args), { ok: false, error }, cmd);
  }
  assert.equal(existsSync(marker), false);
});

// The shell's calls from a frame inside the page, through WebDriver's own script in that frame:
// it runs whatever the page's policy says about the frame's scripts.
async function callFromFrame(frame, calls) {
  const element = await app.driver.executeScript(
    `const f = document.createElement('iframe');
     Object.assign(f, arguments[0]);
     if (arguments[1]) f.setAttribute('sandbox', arguments[1]);
     document.body.append(f);
     return f;`,
    frame.properties,
    frame.sandbox ?? null,
  );
  await app.driver.switchTo().frame(element);
  try {
    assert.equal(await app.driver.executeScript('return String(window.origin)'), frame.origin);
    const answers = [];
    for (const [cmd, args] of calls) answers.push(await app.call(cmd, args));
    return answers;
  } finally {
    await app.driver.switchTo().defaultContent();
    await app.driver.executeScript('arguments[0].remove()', element);
  }
}

test('a frame inside the page is refused like another origin, whatever its origin', async () => {
  const secret = join(outside, 'secret.txt');
  writeFileSync(secret, 'secret');
  const calls = [
    ['efex_get_usb_backend', {}],
    ['plugin:fs|read_file', { path: secret }],
    ['get_file_size', { path: secret }],
  ];
  const frames = [
    { properties: { srcdoc: '<p>sandboxed</p>' }, sandbox: 'allow-scripts', origin: 'null' },
    { properties: { src: 'about:blank' }, origin: 'app://localhost' },
  ];
  for (const frame of frames) {
    assert.deepEqual(
      await callFromFrame(frame, calls),
      [
        { ok: false, error: 'Command efex_get_usb_backend not allowed from an embedded frame' },
        { ok: false, error: 'Command plugin:fs|read_file not allowed by ACL' },
        { ok: false, error: 'Command get_file_size not allowed from an embedded frame' },
      ],
      frame.origin,
    );
  }
  // The page itself keeps every right.
  assert.deepEqual(await app.call('plugin:fs|read_file', { path: secret }), { ok: true, bytes: Buffer.from('secret').toString('base64') });
  assert.equal((await app.call('efex_get_usb_backend')).ok, true);
});

test('the page keeps its rights once the engine has collected its garbage', async () => {
  for (let round = 0; round < 3; round++) {
    await app.driver.executeScript(`
      let keep = [];
      for (let i = 0; i < 200; i++) {
        keep = [];
        for (let j = 0; j < 20000; j++) keep.push({ j, text: 'x' + j });
      }`);
    assert.deepEqual(await app.call('plugin:app|version'), { ok: true, value: '0.3.5' }, `round ${round}`);
  }
});

// Collects the page's policy violations from now on. Violations are reported in order, so
// once a known one (a picture from another origin) has arrived, every earlier one has too.
function watchViolations() {
  return app.driver.executeScript(`
    if (!window.__violations) {
      document.addEventListener('securitypolicyviolation', (e) => window.__violations.push(e.violatedDirective + ' ' + e.blockedURI));
    }
    window.__violations = [];`);
}
const FOREIGN = 'https://example.org/pixel.png';
async function violationsUpToForeignPicture() {
  await app.driver.executeScript('new Image().src = arguments[0]', FOREIGN);
  return app.until(async () => {
    const seen = await app.driver.executeScript('return window.__violations');
    return seen.some((v) => v.endsWith(FOREIGN)) && seen;
  });
}

test('the content security policy lets the page run only what it loads from the application scheme', async () => {
  // The head script that applies the stored theme ran: its hash admits it.
  assert.match(await app.driver.executeScript("return document.documentElement.getAttribute('data-theme')"), /^(dark|light)$/);
  await watchViolations();
  await app.driver.executeScript(`
    window.__injected = false;
    const script = document.createElement('script');
    script.textContent = 'window.__injected = true';
    document.head.append(script);`);
  const seen = await violationsUpToForeignPicture();
  assert.equal(await app.driver.executeScript('return window.__injected'), false);
  assert.deepEqual(seen.map((v) => v.split(' ')[0]), ['script-src-elem', 'img-src']);
});

test('every tool page and the code editor workers load under the policy', async () => {
  await watchViolations();
  for (const id of TOOL_IDS) await openTool(app, id);
  const made = await app.driver.executeScript(`
    const made = ['json', 'css', 'html', 'typescript', 'yaml'].map((label) => self.MonacoEnvironment.getWorker('probe', label));
    made.forEach((w) => w.terminate());
    return made.length;`);
  assert.equal(made, 5);
  assert.deepEqual(await violationsUpToForeignPicture(), [`img-src ${FOREIGN}`]);
});

test('an existing cache folder is made private, and a link in its place is refused', async () => {
  const cache = await app.invoke('plugin:path|resolve_directory', { directory: 'appCache', path: 'quorvane-cache' });
  rmSync(cache, { recursive: true, force: true });
  mkdirSync(cache, { recursive: true });
  chmodSync(cache, 0o755);
  await app.invoke('plugin:fs|mkdir', { path: cache, recursive: true, mode: 0o700 });
  assert.equal(statSync(cache).mode & 0o777, 0o700);

  const elsewhere = join(outside, 'elsewhere');
  mkdirSync(elsewhere, { recursive: true });
  chmodSync(elsewhere, 0o755);
  rmSync(cache, { recursive: true });
  symlinkSync(elsewhere, cache);
  const answer = await app.call('plugin:fs|mkdir', { path: cache, recursive: true, mode: 0o700 });
  assert.equal(answer.ok, false);
  assert.match(answer.error, new RegExp(`^failed to create directory ${cache}: `));
  assert.equal(statSync(elsewhere).mode & 0o777, 0o755);
  assert.equal(lstatSync(cache).isSymbolicLink(), true);
  rmSync(cache);
  await app.invoke('plugin:fs|mkdir', { path: cache, recursive: true, mode: 0o700 });
  assert.equal(statSync(cache).mode & 0o777, 0o700);
});
