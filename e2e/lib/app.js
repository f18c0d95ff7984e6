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
import http from 'node:http';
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
  constructor(driver, started, agent) {
    this.driver = driver;
    this.started = started;
    this.agent = agent;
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
  // The page's own listeners still get every event, whichever of the two installed its
  // delivery first: the page hands on what it has no listener for, and so does this.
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

  // Ends the session; an application that does not let it end in time is stopped.
  async quit() {
    const ended = await within(this.driver.quit(), QUIT_MS);
    if (!ended.settled) {
      stopStarted(this.started);
      this.agent.destroy();
    }
  }
}

const shellQuote = (text) => `'${String(text).replace(/'/g, `'\\''`)}'`;
let wrappers = 0;

// WebKitWebDriver starts the application itself, with the driver's own environment. It is
// started through a small script that sets the extra variables and writes the process id
// (kept by exec) to a file: the application this test asked for, to stop if it hangs.
function wrap(binary, extraEnv) {
  if (!env.testDir) throw new Error('run the whole-application tests through scripts/test.d/e2e');
  const dir = path.join(env.testDir, 'wrappers');
  fs.mkdirSync(dir, { recursive: true });
  const name = path.join(dir, `app-${process.pid}-${++wrappers}`);
  const pidFile = `${name}.pid`;
  const lines = ['#!/bin/sh', `echo $$ > ${shellQuote(pidFile)}`];
  for (const [key, value] of Object.entries(extraEnv)) {
    if (!/^[A-Za-z_][A-Za-z0-9_]*$/.test(key)) throw new Error(`not an environment variable name: ${key}`);
    lines.push(`export ${key}=${shellQuote(value)}`);
  }
  lines.push(`exec ${shellQuote(binary)} "$@"`, '');
  fs.writeFileSync(`${name}.sh`, lines.join('\n'), { mode: 0o755 });
  return { script: `${name}.sh`, started: { pidFile, binary } };
}

// Stops the application a wrapper started, if that process still runs that application.
function stopStarted({ pidFile, binary }) {
  try {
    const pid = Number(fs.readFileSync(pidFile, 'utf8'));
    if (fs.realpathSync(`/proc/${pid}/exe`) === fs.realpathSync(binary)) process.kill(pid, 'SIGKILL');
  } catch {
    // it never started, or has ended
  }
}

// Whether `promise` settled within `ms`, and how.
async function within(promise, ms) {
  let timer;
  const late = new Promise((resolve) => {
    timer = setTimeout(() => resolve({ settled: false }), ms);
  });
  const outcome = promise.then(
    (value) => ({ settled: true, value }),
    (error) => ({ settled: true, error }),
  );
  try {
    return await Promise.race([outcome, late]);
  } finally {
    clearTimeout(timer);
  }
}

// A session normally starts in a few seconds, even on a loaded machine. One that has not
// started by then never will: the driver can wait on the application's inspector forever
// (for one, when another program took the inspector's port), and does not notice the
// application's end either. Such a start is abandoned: its application stopped, its
// unanswered request dropped, and the session asked for once more.
const START_MS = 60000;
const QUIT_MS = 30000;

async function startSession(binary, args, extraEnv) {
  const { script, started: app } = wrap(binary, extraEnv);
  const agent = new http.Agent({ keepAlive: true });
  const session = new Builder()
    .usingServer(env.driverUrl)
    .usingHttpAgent(agent)
    .withCapabilities({
      browserName: 'Quorvane',
      'webkitgtk:browserOptions': { binary: script, args: ['--automation', ...args] },
    })
    .build();
  const started = await within(session, START_MS);
  if (started.settled && !started.error) {
    // The driver's default of 30 s for an asynchronous script is too short on a loaded
    // machine: a screenshot's wait for the next frames alone took up to 26 s there while a
    // flash ran. Each test's own waits bound its steps.
    await started.value.manage().setTimeouts({ script: 120000 });
    return new App(started.value, app, agent);
  }
  stopStarted(app);
  agent.destroy();
  throw started.error ?? new Error(`no session within ${START_MS / 1000} s`);
}

// `extraEnv`: variables for the application only, e.g. { QUORVANE_TEST_SIM: 'mode=fel' }.
export async function startApp(binary, args = [], extraEnv = {}) {
  if (!env.driverUrl || !binary) throw new Error('run the whole-application tests through scripts/test.d/e2e');
  try {
    return await startSession(binary, args, extraEnv);
  } catch (error) {
    console.error(`starting ${path.basename(binary)} again: ${error.message}`);
    return startSession(binary, args, extraEnv);
  }
}

// Whether the X server shows a mapped top-level window with this exact title.
export function windowMapped(title) {
  const tree = execFileSync('xwininfo', ['-root', '-tree'], { encoding: 'utf8' });
  const ids = [...tree.matchAll(/^\s*(0x[0-9a-f]+) "([^"]*)"/gm)].filter((m) => m[2] === title).map((m) => m[1]);
  return ids.some((id) => /Map State: IsViewable/.test(execFileSync('xwininfo', ['-id', id], { encoding: 'utf8' })));
}
