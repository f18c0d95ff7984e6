// Loads a module worker from the application's own scheme and reports when it answers.
const worker = new Worker(new URL('./worker.js', import.meta.url), { type: 'module' });
worker.onmessage = (e) => {
  document.getElementById('status').textContent = `ready ${e.data}`;
};
worker.postMessage(20);
