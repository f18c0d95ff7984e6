import type { FakeShell } from '../../platform/testing';

/**
 * A home folder in memory behind the fake shell's file-system commands, enough for the
 * settings file: files by path, folders, and failures to inject per command.
 */
export interface FakeHome {
  files: Map<string, string>;
  dirs: Set<string>;
  fail: Partial<Record<'exists' | 'mkdir' | 'read_text_file' | 'write_text_file' | 'rename', string>>;
}

export function installFakeHome(shell: FakeShell, files: Record<string, string> = {}): FakeHome {
  const home: FakeHome = { files: new Map(Object.entries(files)), dirs: new Set(), fail: {} };
  for (const path of home.files.keys()) home.dirs.add(path.slice(0, path.lastIndexOf('/')));
  const guard = (cmd: keyof FakeHome['fail']) => {
    if (home.fail[cmd]) throw home.fail[cmd];
  };
  const path = (args: Record<string, unknown>) => String(args.path);
  shell
    .on('plugin:fs|exists', (args) => (guard('exists'), home.files.has(path(args)) || home.dirs.has(path(args))))
    .on('plugin:fs|mkdir', (args) => (guard('mkdir'), home.dirs.add(path(args)), null))
    .on('plugin:fs|read_text_file', (args) => {
      guard('read_text_file');
      const text = home.files.get(path(args));
      if (text === undefined) throw `failed to open file at path: ${path(args)}`;
      return text;
    })
    .on('plugin:fs|write_text_file', (args) => {
      guard('write_text_file');
      const dir = path(args).slice(0, path(args).lastIndexOf('/'));
      if (!home.dirs.has(dir)) throw `No such file or directory: ${path(args)}`;
      home.files.set(path(args), String(args.text));
      return null;
    })
    .on('plugin:fs|rename', (args) => {
      guard('rename');
      const text = home.files.get(String(args.oldPath));
      if (text === undefined) throw `No such file or directory: ${args.oldPath}`;
      home.files.delete(String(args.oldPath));
      home.files.set(String(args.newPath), text);
      return null;
    });
  return home;
}
