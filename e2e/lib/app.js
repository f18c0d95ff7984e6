// Starts the application under WebKitWebDriver and talks to its page the way the
// page itself does: JSON texts through the shell's message handler.
//
// scripts/test.d/e2e sets the environment: QUORVANE_WEBDRIVER_URL (the driver it
// started), QUORVANE_APP (the application), QUORVANE_TEST_APP (a test build of it whose
// dialogs answer with the first line of $QUORVANE_TEST_DIALOG_ANSWER),
// QUORVANE_SHELL_TEST_APP (the same with the shell's fixture page), QUORVANE_TEST_DIR (a
// scratch folder; HOME of the application lives inside it) and DISPLAY (its Xvfb).
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { Builder } from 'selenium-webdriver';

export const env = {
  driverUrl: process.env.QUORVANE_WEBDRIVER_URL,
  app: process.env.QUORVANE_APP,
  testApp: process.env.QUORVANE_TEST_APP,
  shellTestApp: process.env.QUORVANE_SHELL_TEST_APP,
  dialogAnswer: process.env.QUORVANE_TEST_DIALOG_ANSWER,
  testDir: process.env.QUORVANE_TEST_DIR,
  home: process.env.HOME,
};

const POST = `
  const [message, done] = [arguments[0], arguments[arguments.length - 1]];
  window.webkit.messageHandlers.quorvane.postMessage(message)
    .then(done, (e) => done(JSON.stringify({ ok: false, transport: String(e) })));`;

export class App {
  constructor(driver) {
    this.driver = driver;
  }

  // The shell's whole answer: {ok: true, value} or {ok: false, error}.
  async call(cmd, args = {}) {
    return JSON.parse(await this.driver.executeAsyncScript(POST, JSON.stringify({ cmd, args })));
  }

  // The answer's value; a rejection throws an Error whose `rejection` is its value.
  async invoke(cmd, args = {}) {
    const answer = await this.call(cmd, args);
    if (!answer.ok) throw Object.assign(new Error(`${cmd} rejected: ${JSON.stringify(answer.error)}`), { rejection: answer.error });
    return answer.value;
  }

  // Collects the events named in the page, in arrival order; read them with events().
  // The page's own delivery, when it has one, still gets every event: with the real page,
  // call this once the page listens itself (for example once its device list shows).
  async listen(event) {
    await this.driver.executeScript(`
      if (!window.__seen) {
        window.__seen = [];
        window.__seenIds = [];
        const page = window.__quorvaneDeliver;
        window.__quorvaneDeliver = (text) => {
          const message = JSON.parse(text);
          if (window.__seenIds.includes(message.id)) window.__seen.push(message);
          else page?.(text);
        };
      }`);
    const id = await this.invoke('plugin:event|listen', { event });
    await this.driver.executeScript('window.__seenIds.push(arguments[0]);', id);
    return id;
  }

  async events(name) {
    const seen = await this.driver.executeScript('return window.__seen || [];');
    return seen.filter((e) => e.event === name).map((e) => e.payload);
  }

  // Polls `probe` until it answers something truthy (at most `ms`).
  // An element that a re-render replaced while the probe looked at it counts as "not yet".
  async until(probe, ms = 10000) {
    const end = Date.now() + ms;
    for (;;) {
      let value;
      try {
        value = await probe();
      } catch (e) {
        if (e?.name !== 'StaleElementReferenceError' || Date.now() > end) throw e;
      }
      if (value || Date.now() > end) return value;
      await new Promise((r) => setTimeout(r, 50));
    }
  }

  async quit() {
    await this.driver.quit();
  }
}

const shellQuote = (text) => `'${String(text).replace(/'/g, `'\\''`)}'`;
let wrappers = 0;

// WebKitWebDriver starts the application with the driver's own environment: extra
// variables reach it through a small script that sets them and then runs it.
function wrapWithEnv(binary, extraEnv) {
  const names = Object.keys(extraEnv);
  if (names.length === 0) return binary;
  if (!env.testDir) throw new Error('extra environment needs QUORVANE_TEST_DIR (run through scripts/test.d/e2e)');
  const lines = ['#!/bin/sh'];
  for (const name of names) {
    if (!/^[A-Za-z_][A-Za-z0-9_]*$/.test(name)) throw new Error(`not an environment variable name: ${name}`);
    lines.push(`export ${name}=${shellQuote(extraEnv[name])}`);
  }
  lines.push(`exec ${shellQuote(binary)} "$@"`, '');
  const dir = path.join(env.testDir, 'wrappers');
  fs.mkdirSync(dir, { recursive: true });
  const script = path.join(dir, `app-${process.pid}-${++wrappers}.sh`);
  fs.writeFileSync(script, lines.join('\n'), { mode: 0o755 });
  return script;
}

// `extraEnv`: variables for the application only, e.g. { QUORVANE_TEST_SIM: 'mode=fel' }.
export async function startApp(binary, args = [], extraEnv = {}) {
  if (!env.driverUrl || !binary) throw new Error('run the whole-application tests through scripts/test.d/e2e');
  const driver = await new Builder()
    .usingServer(env.driverUrl)
    .withCapabilities({
      browserName: 'Quorvane',
      'webkitgtk:browserOptions': { binary: wrapWithEnv(binary, extraEnv), args: ['--automation', ...args] },
    })
    .build();
  // The driver's default of 30 s for an asynchronous script is too short on a loaded
  // machine: a screenshot's wait for the next frames alone took up to 26 s there while a
  // flash ran. Each test's own waits bound its steps.
  await driver.manage().setTimeouts({ script: 120000 });
  return new App(driver);
}

// Whether the X server shows a mapped top-level window with this exact title.
export function windowMapped(title) {
  const tree = execFileSync('xwininfo', ['-root', '-tree'], { encoding: 'utf8' });
  const ids = [...tree.matchAll(/^\s*(0x[0-9a-f]+) "([^"]*)"/gm)].filter((m) => m[2] === title).map((m) => m[1]);
  return ids.some((id) => /Map State: IsViewable/.test(execFileSync('xwininfo', ['-id', id], { encoding: 'utf8' })));
}
