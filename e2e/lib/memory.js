// The resident memory of the page's own process: the web process under the application
// that this runner started (its environment names the runner's scratch folder, which no
// other run on the machine shares).
import { readdirSync, readFileSync } from 'node:fs';
import { env } from './app.js';

function processes() {
  const list = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const status = readFileSync(`/proc/${entry}/status`, 'utf8');
      const field = (key) => new RegExp(`^${key}:\\s*(.*)$`, 'm').exec(status)?.[1] ?? '';
      list.push({ pid: Number(entry), ppid: Number(field('PPid')), name: field('Name') });
    } catch {
      // The process ended while the list was read.
    }
  }
  return list;
}

function environment(pid) {
  try {
    return readFileSync(`/proc/${pid}/environ`, 'latin1').split('\0');
  } catch {
    return [];
  }
}

// The pid of the web process of the application that runs now; throws unless exactly one.
export function webProcess() {
  const all = processes();
  const mark = `QUORVANE_TEST_DIR=${env.testDir}`;
  const apps = all.filter((p) => p.name.startsWith('quorvane') && environment(p.pid).includes(mark)).map((p) => p.pid);
  const under = (p) => {
    for (let at = p; at && at.pid > 1; at = all.find((q) => q.pid === at.ppid)) if (apps.includes(at.ppid)) return true;
    return false;
  };
  const found = all.filter((p) => p.name.startsWith('WebKitWebProces') && under(p));
  if (found.length !== 1) throw new Error(`expected one web process under the application, found ${found.length}`);
  return found[0].pid;
}

// Resident memory of a process in bytes (0 once it has ended).
export function residentBytes(pid) {
  try {
    const status = readFileSync(`/proc/${pid}/status`, 'utf8');
    return (parseInt(/^VmRSS:\s*(\d+)/m.exec(status)?.[1] ?? '0', 10) || 0) * 1024;
  } catch {
    return 0;
  }
}
