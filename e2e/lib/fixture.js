// The fixture firmware image and its loose files, written into a scratch folder by the
// project's own maker (tests/fixtures/firmware_image.mjs).
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { writeFixture } from '../../tests/fixtures/firmware_image.mjs';

// → { image: path of board.img, expected: expected.json with every file path made absolute,
//     read(relative): the bytes of one of the fixture's files }
export function makeFixture(dir) {
  const { image, expected } = writeFixture(dir);
  const file = (relative) => join(dir, relative);
  return {
    image,
    dir,
    expected,
    file,
    read: (relative) => readFileSync(file(relative)),
  };
}
