// The application itself with its real page: it loads from the embedded files and
// shows its window once the page has started.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { env, startApp, windowMapped } from '../lib/app.js';

let app;
before(async () => {
  app = await startApp(env.app);
});
after(async () => {
  await app?.quit();
});

test('the page loads from the application scheme and shows the window titled from the configuration', async () => {
  assert.equal(await app.driver.getCurrentUrl(), 'app://localhost/index.html');
  assert.equal(await app.until(() => app.invoke('plugin:window|is_visible')), true);
  assert.equal(await app.invoke('plugin:window|title'), 'Quorvane');
  assert.equal(await app.until(() => windowMapped('Quorvane')), true);
  assert.equal(await app.invoke('plugin:app|version'), '0.3.5');
});
