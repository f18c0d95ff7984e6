import { readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { colorVariables } from '../themes/themes';
import { PALETTES } from '../themes/palettes';

const here = join(process.cwd(), 'src/styles');
const sheets = readdirSync(here).filter((f) => f.endsWith('.css'));

// The few colours that are meant to stay the same in every theme.
const FIXED = ['#cdd6f4', '%23cdd6f4', 'rgb(231, 190, 9)', '#0000004d', 'rgba(0, 0, 0, 0.3)'];

describe('stylesheet', () => {
  it('takes every colour from a theme variable', () => {
    const literal = /#[0-9a-fA-F]{3,8}\b|%23[0-9a-fA-F]{6}|rgba?\([^)]*\)|hsla?\([^)]*\)/g;
    for (const sheet of sheets.filter((f) => f !== 'variables.css')) {
      const text = readFileSync(join(here, sheet), 'utf8');
      const found = [...text.matchAll(literal)].map((m) => m[0]).filter((c) => !FIXED.includes(c));
      expect(`${sheet}: ${found.join(' ')}`).toBe(`${sheet}: `);
    }
  });

  it('defines all 52 variables at the root with the default dark theme', () => {
    const text = readFileSync(join(here, 'variables.css'), 'utf8');
    const defined = new Map([...text.matchAll(/(--color-[\w-]+): ([^;]+);/g)].map((m) => [m[1], m[2]]));
    expect(defined).toEqual(new Map(colorVariables(PALETTES['catppuccin-mocha'])));
  });

  it('uses only variables that the themes publish', () => {
    const published = new Set(colorVariables(PALETTES['catppuccin-mocha']).map(([name]) => name));
    for (const sheet of sheets) {
      const used = [...readFileSync(join(here, sheet), 'utf8').matchAll(/var\((--color-[\w-]+)\)/g)].map((m) => m[1]);
      expect(used.filter((name) => !published.has(name))).toEqual([]);
    }
  });
});
