// The project's scripted ADB server (tests/adb/scripted_adb_server.cpp) as a child process:
// one device whose files are the folder `root`, on a free loopback port, never 5037.
//
//   const adb = await startAdbServer({ root, serial: 'R1' });
//   app = await startApp(env.testApp, [], adb.env);
//   ...
//   adb.requests();          // every request so far, one line each, e.g. "R1 shell:reboot efex"
//   adb.control('root no');  // the control lines are listed in the program's header
//   await adb.stop();
//
// Options: `denyRoot` makes the device refuse "root" from the start.
//
// Where an application must find no server, or one that comes up later, it is given the
// port of a stand-in (`adbStandIn()`), held for the whole file so that nothing else takes it.
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { connect, createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';

/** What the test build needs to look for its ADB server at `port` (and nowhere else). */
export function adbEnvironment(port) {
  // The test build then starts no ADB server of its own either.
  return { QUORVANE_TEST_ADB_PORT: String(port) };
}

/**
 * A loopback port that stands where an ADB server would be. It closes every connection at
 * once, which the client reads as "no server", until `serve(port)` passes the connections
 * on to the server at `port`; `serve(null)` goes back to closing them.
 */
export async function adbStandIn() {
  let target = null;
  let connections = 0;
  const server = createServer((socket) => {
    connections += 1;
    if (target === null) return socket.destroy();
    const upstream = connect(target, '127.0.0.1');
    socket.on('error', () => upstream.destroy());
    upstream.on('error', () => socket.destroy());
    socket.pipe(upstream).pipe(socket);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  // It lives as long as the test file; it alone keeps no test process running.
  server.unref();
  const { port } = server.address();
  return {
    port,
    env: adbEnvironment(port),
    serve(next) {
      target = next;
    },
    /** How many connections the client made here so far. */
    get connections() {
      return connections;
    },
  };
}

export async function startAdbServer({ root, serial = 'R1', denyRoot = false }) {
  const program = process.env.QUORVANE_SCRIPTED_ADB_SERVER;
  if (!program) throw new Error('run the whole-application tests through scripts/test.d/e2e');
  const scratch = mkdtempSync(join(tmpdir(), 'quorvane-adb-'));
  const log = join(scratch, 'requests');

  const args = ['--root', root, '--serial', serial, '--log', log];
  if (denyRoot) args.push('--deny-root');
  const child = spawn(program, args, { stdio: ['pipe', 'pipe', 'inherit'] });
  const exited = new Promise((resolve) => child.once('exit', resolve));
  let listening;
  try {
    listening = await new Promise((resolve, reject) => {
      createInterface({ input: child.stdout }).once('line', (line) => {
        const match = /^port (\d+)$/.exec(line);
        if (match) resolve(Number(match[1]));
        else reject(new Error(`scripted ADB server: unexpected first line ${JSON.stringify(line)}`));
      });
      child.once('error', reject);
      child.once('exit', (code) => reject(new Error(`scripted ADB server ended with ${code} before listening`)));
    });
  } catch (error) {
    rmSync(scratch, { recursive: true, force: true });
    throw error;
  }
  if (listening === 5037) throw new Error('the scripted ADB server must not use port 5037');

  return {
    port: listening,
    env: adbEnvironment(listening),
    requests() {
      try {
        return readFileSync(log, 'utf8').split('\n').filter(Boolean);
      } catch {
        return [];
      }
    },
    control(line) {
      child.stdin.write(`${line}\n`);
    },
    async stop() {
      if (child.exitCode === null && child.signalCode === null) {
        child.kill('SIGTERM');
        await exited;
      }
      rmSync(scratch, { recursive: true, force: true });
    },
  };
}
