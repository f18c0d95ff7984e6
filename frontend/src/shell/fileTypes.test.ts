import { describe, expect, it } from 'vitest';
import { workerKindFor } from './editorWorkerKind';
import { isTextFile, languageForFile } from './fileTypes';

describe('isTextFile', () => {
  it.each([
    ['Makefile', true],
    ['notes.TXT', true],
    ['.env.production', true],
    ['README', true],
    ['board.dts', true],
    ['archive.tar.gz', false],
    ['txt', false],
    ['image.bin', false],
    ['noextension', false],
    ['trailingdot.', false],
    ['.bashrc', false],
  ])('%s → %s', (name, expected) => {
    expect(isTextFile(name)).toBe(expected);
  });
});

describe('languageForFile', () => {
  it.each([
    ['docker-compose.yml', 'dockerfile'],
    ['Dockerfile', 'dockerfile'],
    ['Makefile', 'makefile'],
    ['.env.local', 'plaintext'],
    ['a.h', 'c'],
    ['x.HPP', 'cpp'],
    ['app.config', 'ini'],
    ['Cargo.toml', 'ini'],
    ['run.cmd', 'bat'],
    ['page.tsx', 'typescript'],
    ['notes.md', 'markdown'],
    ['sun50i.dts', 'dts'],
    ['image.bin', 'plaintext'],
    ['constructor', 'plaintext'],
    ['readme', 'plaintext'],
  ])('%s → %s', (name, expected) => {
    expect(languageForFile(name)).toBe(expected);
  });
});

describe('editor worker for a language label', () => {
  it.each([
    ['json', 'json'],
    ['css', 'css'],
    ['scss', 'css'],
    ['less', 'css'],
    ['html', 'html'],
    ['handlebars', 'html'],
    ['razor', 'html'],
    ['typescript', 'typescript'],
    ['javascript', 'typescript'],
    ['yaml', 'editor'],
    ['editorWorkerService', 'editor'],
  ])('%s → %s', (label, kind) => {
    expect(workerKindFor(label)).toBe(kind);
  });
});
