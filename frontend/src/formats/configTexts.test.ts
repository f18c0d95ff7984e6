// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { SysConfigParser, SysPartitionParser, parseGpioSpec } from './index';

const utf8 = (text: string) => new TextEncoder().encode(text);

const SYS_PARTITION = `;---------------------------------------------------------
[mbr]
size = 16384

[partition_start]

[partition]
    name       = boot-resource
    size       = 0x8000
    downloadfile = "boot-resource.fex"
    user_type  = 0x8000

[partition]
    name       = env
    size       = 32
    downloadfile = env.fex
    keydata    = 0x8000
    ro         = 0
    verify     = no

// comment
[partition]
    name       = 1234
    downloadfile = 0x10
    encrypt    = 1 ; trailing comment

[partition]
    name       = UDISK
`;

describe('sys_partition', () => {
  it('reads the mbr size and every partition with its typed values', () => {
    const parser = new SysPartitionParser();
    expect(parser.parseFromData(utf8('\ufeff' + SYS_PARTITION.replace(/\n/g, '\r\n')))).toBe(true);
    expect(parser.getMbrSize()).toBe(16384);
    const [resource, env, numeric, udisk] = parser.getPartitions();
    expect(resource).toMatchObject({ name: 'boot-resource', size: 32768, downloadfile: 'boot-resource.fex', user_type: 32768 });
    expect(env).toMatchObject({ name: 'env', size: 32, downloadfile: 'env.fex', keydata: true, ro: false, verify: true });
    expect(numeric).toMatchObject({ name: '1234', downloadfile: '0x10', encrypt: true });
    expect(udisk).toEqual({ ...parser.createEmptyPartition(), name: 'UDISK' });
    expect(parser.getPartitionByName('env')).toBe(env);
    expect(parser.isPartitionNameExists('ENV')).toBe(false);
  });

  it('drops keys written before the name line', () => {
    const parser = new SysPartitionParser();
    parser.parseFromContent('[partition_start]\n[partition]\nsize = 100\nname = a\nro = 1\n');
    expect(parser.getPartitions()).toEqual([{ ...parser.createEmptyPartition(), name: 'a', ro: true }]);
  });

  it('adds to earlier texts until cleared', () => {
    const parser = new SysPartitionParser();
    parser.parseFromContent('[partition]\nname = a\n');
    parser.parseFromContent('[mbr]\nsize = 0x100\n[partition]\nname = b\n');
    expect(parser.getPartitions().map((p) => p.name)).toEqual(['a', 'b']);
    expect(parser.getMbrSize()).toBe(256);
    expect(JSON.parse(parser.dumpToJson()).mbr_size).toBe(256);
    parser.clear();
    expect([parser.getMbrSize(), parser.getPartitions()]).toEqual([0, []]);
  });

  it('accepts a text without partitions, or not even text', () => {
    const parser = new SysPartitionParser();
    expect(parser.parseFromData(Uint8Array.of(0xff, 0xfe, 0x00, 0x80))).toBe(true);
    expect(parser.getPartitions()).toEqual([]);
  });
});

const SYS_CONFIG = `
debug_mode = 1
[platform]
debug_mode = 3
debug_mode = 1
[target]
storage_type = 0x2
[twi_para]
twi_port = 2
twi_scl = port:PH14<2><1><default><default>
twi_sda = port:PH15<2><1>
[uart_para]
uart_debug_port = 0
uart_baudrate = 1500000
uart_debug_tx = port:PB09<2><1><1><default>
;uart_debug_rx = port:PB10<2><1><1><default>
[other]
storage_type = 5
`;

describe('sys_config', () => {
  it('reads its keys in their own sections, the last occurrence winning', () => {
    const config = SysConfigParser.parse(utf8(SYS_CONFIG.replace(/\n/g, '\r\n')));
    expect(config.debug_mode).toBe(1);
    expect(config.storage_type).toBe(2);
    expect(SysConfigParser.getStorageType(config)).toBe('eMMC');
    expect(config.twi_para.twi_port).toBe(2);
    expect(config.twi_para.twi_scl).toEqual({ port: 'P', bank: 'H', pin: 14, function: 2, pull: '1', drive: 'default', level: 'default' });
    expect(config.uart_para.uart_baud_rate).toBe(1500000);
    expect(SysConfigParser.getGpioString(config.uart_para.uart_debug_tx)).toBe('PB9');
    expect(SysConfigParser.getGpioString(config.twi_para.twi_sda)).toBe('-');
    expect(config.uart_para.uart_debug_rx).toBeNull();
  });

  it('keeps the defaults for what the text does not say', () => {
    const config = SysConfigParser.parse(utf8('storage_type = 2\n[target]\nother = 1\n'));
    expect(config).toEqual({
      debug_mode: 8,
      storage_type: -1,
      twi_para: { twi_port: 0, twi_scl: null, twi_sda: null },
      uart_para: { uart_baud_rate: 115200, uart_debug_port: 0, uart_debug_tx: null, uart_debug_rx: null },
    });
    expect(SysConfigParser.getStorageType(config)).toBe('Auto');
  });

  it.each([
    ['0x2', 2],
    ['0X5', 5],
    ['3 ; emmc', 3],
    ['abc', NaN],
  ])('reads storage_type = %s as %s', (value, type) => {
    expect(SysConfigParser.parse(utf8(`[target]\nstorage_type = ${value}\n`)).storage_type).toBe(type);
  });

  it.each([
    ['port:PH20<3><1>', null],
    ['port:Ph20<3><1><1><1>', null],
    ['xx port:PC3<4><default><2><0> yy', { port: 'P', bank: 'C', pin: 3, function: 4, pull: 'default', drive: '2', level: '0' }],
  ])('parseGpioSpec(%j)', (value, pin) => {
    expect(parseGpioSpec(value)).toEqual(pin);
  });

  it('names storage types, unknown numbers included', () => {
    expect([0, 3, 5, 8, 9].map(SysConfigParser.getStorageTypeFromNum)).toEqual(['NAND', 'SPI NOR', 'SPI NAND', 'UFS', 'Unknown']);
  });
});
