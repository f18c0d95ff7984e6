// The page's side of the native device-tree commands: the page never parses a device tree
// itself, it sends the blob's bytes with every query and works with the answers.

import { invoke } from '../platform';

export interface FdtRootInfo {
  model?: string | null;
  compatible?: string[] | string | null;
  [field: string]: unknown;
}

export interface FdtInfo {
  root: FdtRootInfo;
  [field: string]: unknown;
}

export interface FdtProperty {
  name: string;
  value: string | null;
  raw_value: number[] | null;
}

export interface FdtNode {
  name: string;
  path: string;
  properties: FdtProperty[];
  /** Full paths of the child nodes. */
  children: string[];
}

interface FdtAnswer {
  success: boolean;
  message: string;
}

const NOT_LOADED = 'FDT data not loaded. Call loadFromFile or loadFromData first.';

const toList = (bytes: Uint8Array): number[] => Array.from(bytes);

/** Runs one command and hands back its payload; a failure answer becomes a thrown error. */
async function query<A extends FdtAnswer, K extends keyof A>(
  command: string,
  args: Record<string, unknown>,
  payload: K,
): Promise<NonNullable<A[K]>> {
  const answer = await invoke<A>(command, args);
  const value = answer?.[payload];
  if (!answer?.success || value === null || value === undefined) {
    throw new Error(answer?.message ?? `${command} gave no answer`);
  }
  return value as NonNullable<A[K]>;
}

type ParseAnswer = FdtAnswer & { fdt_info: FdtInfo | null };
type NodeAnswer = FdtAnswer & { node: FdtNode | null };
type PropertyAnswer = FdtAnswer & { property: FdtProperty | null };
type ChildrenAnswer = FdtAnswer & { children: string[] | null };
type DtsAnswer = FdtAnswer & { dts: string | null };

export class FdtParser {
  private blob: Uint8Array | null = null;
  private summary: FdtInfo | null = null;

  get data(): Uint8Array | null {
    return this.blob;
  }

  get info(): FdtInfo | null {
    return this.summary;
  }

  get isLoaded(): boolean {
    return this.blob !== null && this.summary !== null;
  }

  async loadFromData(data: Uint8Array): Promise<FdtInfo> {
    const info = await query<ParseAnswer, 'fdt_info'>(
      'fdt_parse_from_data',
      { data: toList(data) },
      'fdt_info',
    );
    this.blob = data;
    this.summary = info;
    return info;
  }

  /**
   * Keeps only the summary: the queries then refuse with the not-loaded text rather than
   * answer from the bytes of an earlier, different tree.
   */
  async loadFromFile(filePath: string): Promise<FdtInfo> {
    const info = await query<ParseAnswer, 'fdt_info'>(
      'fdt_parse_from_file',
      { filePath },
      'fdt_info',
    );
    this.blob = null;
    this.summary = info;
    return info;
  }

  clear(): void {
    this.blob = null;
    this.summary = null;
  }

  private requireData(): number[] {
    if (!this.blob) throw new Error(NOT_LOADED);
    return toList(this.blob);
  }

  async getNode(nodePath: string): Promise<FdtNode> {
    const data = this.requireData();
    return query<NodeAnswer, 'node'>('fdt_get_node', { data, nodePath }, 'node');
  }

  async getProperty(nodePath: string, propertyName: string): Promise<FdtProperty> {
    const data = this.requireData();
    return query<PropertyAnswer, 'property'>(
      'fdt_get_property',
      { data, nodePath, propertyName },
      'property',
    );
  }

  async listNodeChildren(nodePath: string): Promise<string[]> {
    const data = this.requireData();
    return query<ChildrenAnswer, 'children'>(
      'fdt_list_node_children',
      { data, nodePath },
      'children',
    );
  }

  async findCompatible(compatibleString: string): Promise<string[]> {
    const data = this.requireData();
    return query<ChildrenAnswer, 'children'>(
      'fdt_find_compatible',
      { data, compatibleString },
      'children',
    );
  }

  async generateDts(): Promise<string> {
    return generateSource(this.requireData());
  }
}

async function generateSource(data: number[]): Promise<string> {
  const answer = await invoke<DtsAnswer>('fdt_generate_dts', { data });
  if (!answer?.success || !answer.dts) throw new Error(answer?.message ?? 'fdt_generate_dts gave no answer');
  return answer.dts;
}

export function parseDtb(data: Uint8Array): Promise<FdtInfo> {
  return new FdtParser().loadFromData(data);
}

export function getDtbNode(data: Uint8Array, nodePath: string): Promise<FdtNode> {
  return query<NodeAnswer, 'node'>('fdt_get_node', { data: toList(data), nodePath }, 'node');
}

export function generateDtbSource(data: Uint8Array): Promise<string> {
  return generateSource(toList(data));
}
