import { act, cleanup, fireEvent, render } from '@testing-library/react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { changeLanguage, initI18n } from '../../i18n';
import { installFakeShell, type FakeShell } from '../../platform/testing';
import type { CodeEditorProps } from '../../shell/CodeEditor';
import { DtbSection } from './DtbSection';

// The real editor needs the theme context and a web worker; its props are what matters here.
vi.mock('../../shell/CodeEditor', () => ({
  CodeEditor: ({ value, language, readOnly, height }: CodeEditorProps) => (
    <pre data-language={language} data-readonly={String(readOnly)} data-height={height}>
      {value}
    </pre>
  ),
}));

beforeAll(async () => {
  await initI18n();
  await changeLanguage('en-US');
});

let shell: FakeShell;
beforeEach(() => {
  shell = installFakeShell();
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  shell.uninstall();
});

const BLOB = Uint8Array.of(0xd0, 0x0d, 0xfe, 0xed);

function serve(model: string | null, dts: string) {
  shell.on('fdt_parse_from_data', { success: true, message: 'ok', fdt_info: { root: { model } } });
  shell.on('fdt_generate_dts', { success: true, message: 'DTS generated successfully', dts });
}

// Class queries: role queries are slow enough in jsdom to time out on a loaded machine.
const $ = (selector: string) => document.querySelector(selector) as HTMLElement | null;
const openButton = () => $('.dtb-open-btn') as HTMLButtonElement;

describe('DtbSection', () => {
  it('runs both commands on every click and shows the latest source', async () => {
    serve('Board A', '/dts-v1/;\n\n/ {\n}');
    const { container } = render(<DtbSection fdtData={BLOB} />);
    expect(container.querySelector('.dtb-value')?.textContent).toBe('-');
    await act(async () => fireEvent.click(openButton()));
    expect(container.querySelector('.dtb-model-info')?.textContent).toBe('Model:Board A');
    const editor = container.querySelector('.dtb-modal-content pre') as HTMLElement;
    expect(editor.textContent).toContain('/dts-v1/;');
    expect(editor.dataset).toMatchObject({ language: 'dts', readonly: 'true', height: '100%' });
    expect($('.dtb-modal-header h3')?.textContent).toBe('Device Tree');
    expect($('.dtb-modal-close-btn')?.textContent).toBe('✕');

    fireEvent.click($('.dtb-modal-close-btn')!);
    expect(container.querySelector('.dtb-modal-overlay')).toBeNull();
    serve('Board B', 'second');
    await act(async () => fireEvent.click(openButton()));
    expect(container.querySelector('.dtb-modal-content')?.textContent).toBe('second');
    expect(shell.commands()).toEqual(['fdt_parse_from_data', 'fdt_generate_dts', 'fdt_parse_from_data', 'fdt_generate_dts']);
  });

  it('closes on the overlay but not on a click inside, and copies the source', async () => {
    const writeText = vi.fn(async () => {});
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
    serve(null, 'tree');
    const { container } = render(<DtbSection fdtData={BLOB} />);
    await act(async () => fireEvent.click(openButton()));
    expect(container.querySelector('.dtb-value')?.textContent).toBe('-');
    fireEvent.click(container.querySelector('.dtb-modal-container')!);
    expect($('.dtb-modal-copy-btn')?.textContent).toBe('Copy');
    fireEvent.click($('.dtb-modal-copy-btn')!);
    expect(writeText).toHaveBeenCalledWith('tree');
    fireEvent.click(container.querySelector('.dtb-modal-overlay')!);
    expect(container.querySelector('.dtb-modal-overlay')).toBeNull();
  });

  it('is busy while it works, then logs a failure and shows nothing else', async () => {
    let answer: (value: unknown) => void = () => {};
    shell.on('fdt_parse_from_data', () => new Promise((resolve) => (answer = resolve)));
    const { container } = render(<DtbSection fdtData={BLOB} />);
    await act(async () => fireEvent.click(openButton()));
    expect(openButton().textContent).toBe('Loading Device Tree...');
    expect(openButton().disabled).toBe(true);
    await act(async () => answer({ success: false, message: 'Failed to parse FDT: bad', fdt_info: null }));
    expect(console.error).toHaveBeenCalledWith('Failed to parse DTB:', new Error('Failed to parse FDT: bad'));
    expect(container.querySelector('.dtb-modal-overlay')).toBeNull();
    expect(openButton().textContent).toBe('Open Device Tree');
    expect(openButton().disabled).toBe(false);
  });

  it('does nothing without a tree', async () => {
    render(<DtbSection fdtData={null} />);
    await act(async () => fireEvent.click(openButton()));
    expect(shell.commands()).toEqual([]);
  });
});
