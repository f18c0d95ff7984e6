// Icons of the explorer's tiles, by whole file name first and by extension second.

const byIcon = (table: Record<string, string>): Map<string, string> =>
  new Map(Object.entries(table).flatMap(([icon, keys]) => keys.split(' ').map((key) => [key, icon] as [string, string])));

const SPECIAL_NAMES = byIcon({
  '📖': 'readme readme.md readme.txt',
  '📜': 'license license.md license.txt jsconfig.json babel.config.js .babelrc',
  '📋': 'changelog changelog.md changelog.txt',
  '🐳': 'dockerfile docker-compose.yml docker-compose.yaml',
  '🔨': 'makefile cmakelists.txt',
  '💎': 'gemfile rakefile',
  '📦': 'vagrantfile package.json package-lock.json yarn.lock pnpm-lock.yaml webpack.config.js rollup.config.js',
  '🚫': '.gitignore',
  '🔧': '.gitattributes',
  '🔐': '.env .env.local .env.development .env.production',
  '⚙️': '.editorconfig',
  '🔍': '.eslintrc .eslintrc.js .eslintrc.json',
  '🎨': '.prettierrc .prettierrc.js .prettierrc.json tailwind.config.js tailwind.config.ts postcss.config.js',
  '🔷': 'tsconfig.json',
  '⚡': 'vite.config.js vite.config.ts',
  '🧪': 'jest.config.js jest.config.ts vitest.config.ts cypress.config.js cypress.config.ts playwright.config.ts',
  '▲': 'next.config.js next.config.mjs',
  '💚': 'nuxt.config.ts vue.config.js',
  '🔥': 'svelte.config.js',
  '🅰️': 'angular.json',
  '🦀': 'cargo.toml cargo.lock',
  '🐹': 'go.mod go.sum',
  '🐘': 'composer.json composer.lock',
  '☕': 'pom.xml build.gradle build.gradle.kts settings.gradle settings.gradle.kts',
  '🐍': 'requirements.txt setup.py pyproject.toml pipfile poetry.lock',
});

const EXTENSIONS = byIcon({
  '📄': 'h hpp yaml yml toml txt rtf',
  '📜': 'js mjs cjs',
  '⚛️': 'jsx tsx',
  '🔷': 'ts',
  '🐍': 'py pyw pyc',
  '💎': 'rb',
  '☕': 'java jar',
  '🔵': 'c cpp cc cxx',
  '💜': 'cs',
  '🐹': 'go',
  '🦀': 'rs',
  '🐘': 'php gradle',
  '🍎': 'swift ipa',
  '🟣': 'kt kts',
  '🔴': 'scala',
  '🌙': 'lua',
  '📊': 'r',
  '💻': 'sh bash zsh ps1 bat cmd',
  '🌐': 'html htm xhtml',
  '🎨': 'css scss sass less',
  '📋': 'json jsonc xml log',
  '⚙️': 'ini conf config exe msi',
  '📝': 'md markdown',
  '📕': 'pdf',
  '📘': 'doc docx',
  '📗': 'xls xlsx',
  '📙': 'ppt pptx',
  '🖼️': 'png jpg jpeg gif svg webp ico bmp',
  '🎵': 'mp3 wav ogg flac m4a aac wma',
  '🎬': 'mp4 mkv avi mov wmv flv webm m4v',
  '📦': 'zip tar gz rar 7z bz2 xz deb rpm',
  '🤖': 'apk',
  '💿': 'dmg iso img',
  '🗄️': 'sql db sqlite sqlite3',
  '🔧': 'git',
  '🚫': 'gitignore',
  '🐳': 'dockerfile docker',
  '🔨': 'makefile cmake',
  '🔒': 'lock',
  '🔑': 'key pub',
  '🔐': 'pem crt cer',
});

export function fileIconFor(name: string, isDirectory: boolean): string {
  const lower = name.toLowerCase();
  if (isDirectory) {
    const stem = lower.split('.')[0];
    return lower === 'src' || lower === 'source' || stem === 'src' || stem === 'source' ? '📂' : '📁';
  }
  const special = SPECIAL_NAMES.get(lower);
  if (special) return special;
  const dot = lower.lastIndexOf('.');
  return (dot >= 0 && EXTENSIONS.get(lower.slice(dot + 1))) || '📄';
}
