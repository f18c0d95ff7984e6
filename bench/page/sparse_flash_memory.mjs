// The page's memory over a flash of a sparse image of many short chunks through the window,
// against a simulated board: the web process's resident memory at idle, its peak during the
// run and what it holds 30 s after, written to test-output/bench/page-memory.txt.
// Run through bench/page/run, which starts the window tests' Xvfb and driver.
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { env } from '../../e2e/lib/app.js';
import { startWithBoards } from '../../e2e/lib/flash.js';
import { residentBytes, webProcess } from '../../e2e/lib/memory.js';
import { repo } from '../../e2e/lib/page.js';
import { writeFixture } from '../../tests/fixtures/firmware_image.mjs';

const CHUNKS = Number(process.env.QUORVANE_BENCH_CHUNKS ?? 4800);
const SAMPLE_MS = 100;
const SETTLE_MS = 5000;
const AFTER_MS = 30000;
const GOAL_BYTES = 150 * 1024 * 1024;

const MiB = (bytes) => `${(bytes / 1024 / 1024).toFixed(0)} MiB`;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Samples the process every SAMPLE_MS while `running()` holds; answers the peak.
async function peakWhile(pid, running) {
  let peak = residentBytes(pid);
  let stop = false;
  const watch = (async () => {
    while (!stop) {
      peak = Math.max(peak, residentBytes(pid));
      await sleep(SAMPLE_MS);
    }
  })();
  try {
    await running();
  } finally {
    stop = true;
    await watch;
  }
  return Math.max(peak, residentBytes(pid));
}

const fixture = writeFixture(join(env.testDir, 'bench-sparse'), { sparseChunks: CHUNKS });
const sparse = fixture.expected.partitions.find((p) => p.kind === 'sparse');
const win = await startWithBoards('mode=srv,port=1,storage=128M');
try {
  win.answerDialog(fixture.image);
  await win.click('.fd-section-firmware .fd-button-primary');
  await win.waitLog((l) => l === `log-success Image loaded: ${fixture.image}`, 'the image to load');
  await win.click('.fd-section-device .fd-button-secondary');
  await win.until(async () => (await win.$$('.fd-device-item.selected')).length === 1, 'the board to be selected');
  const pid = webProcess();

  const idle = await peakWhile(pid, () => sleep(SETTLE_MS));
  const started = Date.now();
  const ended = () => win.driver.executeScript("return !!document.querySelector('.fd-button-large.fd-button-success')");
  const peak = await peakWhile(pid, async () => {
    await win.click('.fd-button-large.fd-button-success');
    await win.until(async () => !(await ended()), 'the run to start');
    await win.until(ended, 'the run to end', 30 * 60 * 1000);
  });
  const seconds = (Date.now() - started) / 1000;
  // The run writes far more lines than the log keeps: its end is what is left.
  const lines = await win.logLines();
  if (!lines.includes('log-success Flash complete')) throw new Error(`the flash did not complete:\n${lines.slice(-20).join('\n')}`);
  const afterPeak = await peakWhile(pid, () => sleep(AFTER_MS));
  const after = residentBytes(pid);

  const report = [
    `sparse partition: ${CHUNKS} chunks, ${MiB(sparse.payloadBytes)} image, ${MiB(sparse.bytes)} written; run ${seconds.toFixed(1)} s`,
    `web process RSS  idle ${MiB(idle)}  peak ${MiB(peak)} (+${MiB(peak - idle)})  30 s after ${MiB(after)} (+${MiB(after - idle)}, highest in those 30 s ${MiB(afterPeak)})`,
    `goal: at most +${MiB(GOAL_BYTES)} at the peak: ${peak - idle <= GOAL_BYTES ? 'met' : 'NOT met'}; given back after: ${after - idle <= GOAL_BYTES / 3 ? 'met' : 'NOT met'}`,
  ].join('\n');
  const dir = join(repo, 'test-output', 'bench');
  mkdirSync(dir, { recursive: true });
  writeFileSync(join(dir, 'page-memory.txt'), `${report}\n`);
  console.log(report);
} finally {
  await win.quit();
}
