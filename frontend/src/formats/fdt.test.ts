// @vitest-environment node
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { installFakeShell, type FakeShell } from '../platform/testing';
import { FdtParser, extractDtb, findDtb, generateDtbSource, readFlashMap } from './index';

let shell: FakeShell;
beforeEach(() => (shell = installFakeShell()));
afterEach(() => shell.uninstall());

const BLOB = Uint8Array.of(0xd0, 0x0d, 0xfe, 0xed, 0, 0, 0, 8);

describe('FdtParser', () => {
  it('sends the blob as a list of bytes and keeps the summary', async () => {
    shell.on('fdt_parse_from_data', { success: true, message: 'ok', fdt_info: { root: { model: 'Board' } } });
    shell.on('fdt_list_node_children', { success: true, message: 'Found 2 children', children: ['cpus', 'soc'] });
    const parser = new FdtParser();
    expect((await parser.loadFromData(BLOB)).root.model).toBe('Board');
    expect(await parser.listNodeChildren('/')).toEqual(['cpus', 'soc']);
    expect(shell.callsTo('fdt_list_node_children')).toEqual([{ data: Array.from(BLOB), nodePath: '/' }]);
    expect(parser.isLoaded).toBe(true);
  });

  it('turns in-band failures into errors with the answer message', async () => {
    shell.on('fdt_parse_from_data', { success: false, message: 'Failed to parse FDT: bad magic', fdt_info: null });
    shell.on('fdt_generate_dts', { success: true, message: 'DTS generated successfully', dts: '' });
    await expect(new FdtParser().loadFromData(BLOB)).rejects.toThrow('Failed to parse FDT: bad magic');
    await expect(generateDtbSource(BLOB)).rejects.toThrow('DTS generated successfully');
  });

  it('refuses queries without the blob, also after a load from a path', async () => {
    shell.on('fdt_parse_from_data', { success: true, message: 'ok', fdt_info: { root: { model: 'A' } } });
    shell.on('fdt_parse_from_file', { success: true, message: 'ok', fdt_info: { root: { model: 'B' } } });
    const parser = new FdtParser();
    const notLoaded = 'FDT data not loaded. Call loadFromFile or loadFromData first.';
    await expect(parser.getNode('/')).rejects.toThrow(notLoaded);
    await parser.loadFromData(BLOB);
    await parser.loadFromFile('/tmp/b.dtb');
    expect(parser.info?.root.model).toBe('B');
    await expect(parser.generateDts()).rejects.toThrow(notLoaded);
  });
});

type Props = Record<string, number[]>;
const node = (name: string, properties: Props = {}, children: string[] = []) => ({
  success: true,
  message: `Found node: ${name}`,
  node: {
    name,
    path: '',
    properties: Object.entries(properties).map(([n, raw]) => ({ name: n, value: null, raw_value: raw })),
    children,
  },
});
const missing = (path: string) => ({ success: false, message: `Node not found: ${path}`, node: null });

function serveTree(tree: Record<string, ReturnType<typeof node>>) {
  shell.on('fdt_get_node', ({ nodePath }) => tree[String(nodePath)] ?? missing(String(nodePath)));
}

describe('readFlashMap', () => {
  it('reads big-endian u32 fields of the exactly named children', async () => {
    serveTree({
      '/soc/sunxi_flashmap': node('sunxi_flashmap', {}, ['/soc/sunxi_flashmap/sdmmc_map', 'nor_map', 'gone', 'sdmmc_map_x']),
      '/soc/sunxi_flashmap/sdmmc_map': node('sdmmc_map', {
        logic_offset: [0x80, 0, 0, 0],
        uboot_start: [0, 0, 0x40, 0, 0xff, 0xff, 0xff, 0xff],
        boot_param_start: [0, 1],
      }),
      '/soc/sunxi_flashmap/nor_map': node('nor_map', { logic_offset: [0, 0, 0x08, 0x3a] }),
      '/soc/sunxi_flashmap/sdmmc_map_x': node('sdmmc_map_x', { logic_offset: [0, 0, 0, 1] }),
    });
    const map = await readFlashMap(BLOB);
    expect(map?.sdmmc_map).toMatchObject({ logic_offset: 2147483648, uboot_start: 0x4000, boot_param_start: null, tuning_data_size: null });
    expect(map?.nor_map?.logic_offset).toBe(2106);
    expect(shell.callsTo('fdt_get_node').map((a) => a.nodePath)).toEqual([
      '/soc/sunxi_flashmap',
      '/soc/sunxi_flashmap/sdmmc_map',
      '/soc/sunxi_flashmap/nor_map',
      '/soc/sunxi_flashmap/gone',
      '/soc/sunxi_flashmap/sdmmc_map_x',
    ]);
  });

  it('gives null without the node and empty maps without the children', async () => {
    serveTree({});
    expect(await readFlashMap(BLOB)).toBeNull();
    serveTree({ '/soc/sunxi_flashmap': node('sunxi_flashmap', {}, ['SDMMC_MAP']) });
    expect(await readFlashMap(BLOB)).toEqual({ sdmmc_map: null, nor_map: null });
  });

  it('gives null when the command itself is rejected', async () => {
    shell.on('fdt_get_node', () => {
      throw 'invalid args';
    });
    expect(await readFlashMap(BLOB)).toBeNull();
  });
});

describe('findDtb', () => {
  function blob(length: number, trees: Array<[number, number]>): Uint8Array {
    const data = new Uint8Array(length);
    for (const [at, size] of trees) {
      data.set([0xd0, 0x0d, 0xfe, 0xed], at);
      if (at + 8 <= length) data.set([size >>> 24, (size >>> 16) & 0xff, (size >>> 8) & 0xff, size & 0xff], at + 4);
    }
    return data;
  }

  it.each([
    ['the tree nearer the end of two', blob(64, [[8, 16], [32, 16]]), { offset: 32, size: 16 }],
    ['a magic in the last four bytes is skipped', blob(64, [[20, 8], [60, 0]]), { offset: 20, size: 8 }],
    ['a size of 0 is skipped', blob(64, [[8, 8], [40, 0]]), { offset: 8, size: 8 }],
    ['a size past the end is skipped', blob(64, [[8, 8], [40, 25]]), { offset: 8, size: 8 }],
    ['positions are aligned to the end', blob(66, [[10, 8], [40, 8]]), { offset: 10, size: 8 }],
    ['a tree filling the blob', blob(16, [[0, 16]]), { offset: 0, size: 16 }],
    ['no tree', new Uint8Array(64), null],
    ['fewer than four bytes', Uint8Array.of(0xd0, 0x0d, 0xfe), null],
  ])('%s', (_, data, location) => {
    expect(findDtb(data)).toEqual(location);
  });

  it('extracts the located bytes', () => {
    const data = blob(32, [[16, 12]]);
    expect(extractDtb(data)).toEqual(data.slice(16, 28));
    expect(extractDtb(new Uint8Array(8))).toBeNull();
  });
});
