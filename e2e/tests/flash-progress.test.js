// The progress of a run that writes the fixture's partitions, a sparse one (which expands
// to many times its file's size) and raw ones among them: every progress event the page
// receives, and every state that the page draws. No figure may pass 100 % or its total,
// or fall back.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { env } from '../lib/app.js';
import { makeFixture } from '../lib/fixture.js';
import { startWithBoards } from '../lib/flash.js';

let fixture;
let win;

before(async () => {
  fixture = makeFixture(join(env.testDir, 'fixture-progress'));
  win = await startWithBoards('mode=fel,port=1,storage=16M');
  await win.loadImage(fixture.image);
});

after(async () => {
  await win?.quit();
});

// Records every drawn state of the bar, its stage text and the percent cells of the
// partition list, from now on.
function recordStates() {
  return win.driver.executeScript(`
    window.__states = [];
    window.__stateObserver?.disconnect();
    const take = () => {
      const text = (css) => document.querySelector(css)?.textContent ?? null;
      const state = {
        percent: text('.fd-progress-percent'),
        indeterminate: !!document.querySelector('.fd-progress-bar--indeterminate'),
        stage: text('.fd-progress-stage'),
        partitions: [...document.querySelectorAll('.fd-partition-size-progress')].map((cell) => [
          cell.closest('.fd-partition-item').querySelector('.fd-partition-name').textContent,
          cell.textContent,
        ]),
      };
      if (JSON.stringify(window.__states.at(-1)) !== JSON.stringify(state)) window.__states.push(state);
    };
    window.__stateObserver = new MutationObserver(take);
    window.__stateObserver.observe(document.body, { subtree: true, childList: true, characterData: true });
    take();`);
}

const percentOf = (text) => {
  assert.match(text, /^\d+\.\d%$/);
  return Number(text.slice(0, -1));
};

test('a flash of sparse and raw partitions: no bar passes 100 % or falls back, done never passes total', async () => {
  await win.click('.fd-section-device .fd-button-secondary');
  await win.until(async () => (await win.$$('.fd-device-item.selected')).length === 1, 'the board to be selected');
  await win.app.listen('download-progress');
  await recordStates();
  await win.click('.fd-button-large.fd-button-success');
  await win.waitLog((l) => /^log-(success|error|warn) Flash (complete|failed|cancelled)/.test(l), 'the run to end', 120000);
  const lines = await win.linesSince(/^log-info Starting flash: /);
  assert.ok(lines.includes('log-success Flash complete'), lines.join('\n'));
  const states = await win.driver.executeScript('window.__stateObserver.disconnect(); return window.__states;');

  // From the start of the run to its completion; the rebooted board then leaves and the
  // page clears its progress.
  const start = states.findIndex((s) => s.stage !== 'Waiting');
  const end = states.findIndex((s) => s.stage === 'Flash complete');
  assert.ok(start >= 0 && end > start, JSON.stringify(states));
  const run = states.slice(start, end + 1);
  assert.equal(run.at(-1).percent, '100.0%');

  // Each partition's events count up to its total and stop there.
  const events = await win.app.events('download-progress');
  const byPartition = new Map();
  for (const e of events) byPartition.set(e.partition_name, [...(byPartition.get(e.partition_name) ?? []), e]);
  const sparse = fixture.expected.partitions.find((p) => p.kind === 'sparse').name;
  assert.ok(byPartition.has(sparse) && byPartition.has('boot'), [...byPartition.keys()].join(', '));
  for (const [name, list] of byPartition) {
    const total = list[0].total_bytes;
    let done = 0;
    for (const e of list) {
      assert.equal(e.total_bytes, total, JSON.stringify(e));
      assert.ok(e.bytes_written >= done && e.bytes_written <= total, `${name}: ${JSON.stringify(e)} after ${done}`);
      done = e.bytes_written;
    }
    assert.equal(done, total, name);
  }

  // The bar starts again from 0 when the FEL stage begins and when the FES stage begins;
  // apart from these it only rises, and once partitions are written it never falls.
  const firstPartition = run.findIndex((s) => s.partitions.length > 0);
  const falls = [];
  let overall = 0;
  const partitionPercents = new Map();
  run.forEach((state, i) => {
    const shown = JSON.stringify(state);
    const percent = percentOf(state.percent);
    assert.ok(percent <= 100, shown);
    // A bar without a figure (a step of unknown length) reads 0.0 %.
    if (!state.indeterminate) {
      if (percent < overall) falls.push(i);
      overall = percent;
    }
    for (const [name, cell] of state.partitions) {
      const value = percentOf(cell);
      assert.ok(value <= 100, shown);
      assert.ok(value >= (partitionPercents.get(name) ?? 0), `${name} fell back from ${partitionPercents.get(name)}: ${shown}`);
      partitionPercents.set(name, value);
    }
    const bytes = /^Downloading \S+ \(([\d.]+)MB \/ ([\d.]+)MB\)$/.exec(state.stage);
    if (bytes) assert.ok(Number(bytes[1]) <= Number(bytes[2]), shown);
  });
  assert.ok(falls.length <= 2 && falls.every((i) => firstPartition < 0 || i < firstPartition), `falls at ${falls}: ${JSON.stringify(run)}`);
});
