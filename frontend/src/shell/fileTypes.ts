const TEXT_FILE_NAMES = new Set([
  'readme',
  'license',
  'changelog',
  'dockerfile',
  'makefile',
  'gemfile',
  'rakefile',
  'vagrantfile',
  '.gitignore',
  '.gitattributes',
  '.env',
  '.env.local',
  '.env.development',
  '.env.production',
  '.editorconfig',
  '.eslintrc',
  '.prettierrc',
  '.babelrc',
]);

const TEXT_EXTENSIONS = new Set(
  (
    'txt md markdown json jsonc xml yaml yml toml ini conf config log sh bash zsh ps1 bat cmd js mjs cjs jsx ts tsx ' +
    'py pyw rb java c cpp cc cxx h hpp cs go rs php swift kt kts scala lua r html htm xhtml css scss sass less sql ' +
    'vue svelte gradle properties gitignore env dockerfile makefile cmake service desktop cfg dts'
  ).split(' '),
);

/** The text after the last ".", or null when that would be the whole name. */
function extensionOf(lowerName: string): string | null {
  const ext = lowerName.slice(lowerName.lastIndexOf('.') + 1);
  return ext === lowerName ? null : ext;
}

export function isTextFile(fileName: string): boolean {
  const name = fileName.toLowerCase();
  if (TEXT_FILE_NAMES.has(name)) return true;
  const ext = extensionOf(name);
  return ext !== null && TEXT_EXTENSIONS.has(ext);
}

const LANGUAGE_BY_EXTENSION: Record<string, string> = {};
for (const [language, extensions] of Object.entries({
  javascript: 'js mjs cjs jsx',
  typescript: 'ts tsx',
  json: 'json jsonc',
  html: 'html htm xhtml',
  css: 'css',
  scss: 'scss',
  sass: 'sass',
  less: 'less',
  markdown: 'md markdown',
  python: 'py pyw',
  ruby: 'rb',
  java: 'java',
  c: 'c h',
  cpp: 'cpp cc cxx hpp',
  csharp: 'cs',
  go: 'go',
  rust: 'rs',
  php: 'php',
  swift: 'swift',
  kotlin: 'kt kts',
  scala: 'scala',
  lua: 'lua',
  r: 'r',
  shell: 'sh bash zsh',
  powershell: 'ps1',
  bat: 'bat cmd',
  sql: 'sql',
  xml: 'xml',
  yaml: 'yaml yml',
  ini: 'toml ini conf config',
  vue: 'vue',
  svelte: 'svelte',
  dockerfile: 'dockerfile',
  makefile: 'makefile',
  dts: 'dts',
})) {
  for (const ext of extensions.split(' ')) LANGUAGE_BY_EXTENSION[ext] = language;
}

/** The code editor's language id for a file name. */
export function languageForFile(fileName: string): string {
  const name = fileName.toLowerCase();
  if (name === 'dockerfile' || name.includes('docker')) return 'dockerfile';
  if (name === 'makefile') return 'makefile';
  if (name.startsWith('.env')) return 'plaintext';
  const ext = name.slice(name.lastIndexOf('.') + 1);
  return Object.hasOwn(LANGUAGE_BY_EXTENSION, ext) ? LANGUAGE_BY_EXTENSION[ext] : 'plaintext';
}
