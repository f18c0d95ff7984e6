/**
 * Runs in the page's head before any module and before the first frame, so the window never shows
 * an unthemed page. It must stay self-contained: the build serialises this function into the
 * document together with its own copy of the palettes.
 */
export function applyStoredTheme(palettes: Record<string, Record<string, string>>): void {
  var read = function (key: string, fallback: string): string {
    try {
      var value = window.localStorage.getItem(key);
      return value === null ? fallback : value;
    } catch (e) {
      return fallback;
    }
  };
  var mode = read('app-theme', 'dark');
  var variant = mode;
  if (mode === 'system') {
    var prefersDark = false;
    try {
      prefersDark = window.matchMedia('(prefers-color-scheme: dark)').matches;
    } catch (e) {
      prefersDark = false;
    }
    variant = prefersDark ? 'dark' : 'light';
  }
  var id = variant === 'dark' ? read('app-theme-id-dark', 'catppuccin-mocha') : read('app-theme-id-light', 'catppuccin-latte');
  var palette = Object.prototype.hasOwnProperty.call(palettes, id) ? palettes[id] : palettes['catppuccin-mocha'];
  var root = document.documentElement;
  for (var key in palette) {
    var name = '--color-' + key.replace(/[A-Z]/g, function (c) {
      return '-' + c.toLowerCase();
    });
    root.style.setProperty(name, palette[key]);
  }
  root.setAttribute('data-theme', variant);
}

/** The script text placed in the page's head. */
export function headScriptSource(palettes: Record<string, Record<string, string>>): string {
  return '(' + applyStoredTheme.toString() + ')(' + JSON.stringify(palettes) + ');';
}
