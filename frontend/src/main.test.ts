import { describe, expect, it } from 'vitest';

describe('page test environment', () => {
  it('has a document', () => {
    expect(document.createElement('div').tagName).toBe('DIV');
  });
});
