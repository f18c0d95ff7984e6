// Number and key-value parsing of user input and configuration texts.

/** null for a missing text, NaN for a text without leading digits. */
export function parseNumber(text: string | null | undefined): number | null {
  if (text === null || text === undefined) return null;
  const t = text.trim().toLowerCase();
  return t.startsWith('0x') ? parseInt(t.slice(2), 16) : parseInt(t, 10);
}

export interface KeyValue {
  key: string;
  value: string | number;
}

export function parseKeyValue(line: string): KeyValue | null {
  const eq = line.indexOf('=');
  if (eq < 0) return null;
  const key = line.slice(0, eq).trim();
  const raw = line.slice(eq + 1).trim();
  let value: string | number = raw;
  if (raw.startsWith('"') && raw.endsWith('"')) value = raw.slice(1, -1);
  else if (/^0x[0-9a-fA-F]+$/.test(raw)) value = parseInt(raw.slice(2), 16);
  else if (/^-?\d+$/.test(raw)) value = parseInt(raw, 10);
  return { key, value };
}
