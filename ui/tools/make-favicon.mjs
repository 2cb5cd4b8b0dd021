// Draws the application icon (the orange tile with the white switch) into
// public/favicon.ico at 16, 32 and 48 pixels. The geometry matches
// public/brand/icon-orange-tile.svg, in its 64-unit space. Run with node when
// the icon changes; the output is committed.
import { writeFileSync } from "node:fs";
import { fileURLToPath } from "node:url";

const ORANGE = [0xd9, 0x65, 0x3b];
const WHITE = [0xff, 0xff, 0xff];

function inRoundRect(x, y, x0, y0, x1, y1, r) {
  if (x < x0 || x > x1 || y < y0 || y > y1) return false;
  const cx = Math.min(Math.max(x, x0 + r), x1 - r);
  const cy = Math.min(Math.max(y, y0 + r), y1 - r);
  return (x - cx) ** 2 + (y - cy) ** 2 <= r * r;
}

// Colour and coverage of one sample point, or null outside the tile.
function sample(x, y) {
  if (!inRoundRect(x, y, 0, 0, 64, 64, 15)) return null;
  const ring = inRoundRect(x, y, 9, 19, 55, 45, 13) && !inRoundRect(x, y, 13, 23, 51, 41, 9);
  const knob = (x - 42) ** 2 + (y - 32) ** 2 <= 6.5 * 6.5;
  return ring || knob ? WHITE : ORANGE;
}

function render(size) {
  const grid = 6; // samples per pixel side
  const pixels = new Uint8Array(size * size * 4); // BGRA, bottom-up rows
  for (let py = 0; py < size; py++) {
    for (let px = 0; px < size; px++) {
      let r = 0, g = 0, b = 0, hits = 0;
      for (let sy = 0; sy < grid; sy++) {
        for (let sx = 0; sx < grid; sx++) {
          const colour = sample(((px + (sx + 0.5) / grid) * 64) / size, ((py + (sy + 0.5) / grid) * 64) / size);
          if (!colour) continue;
          r += colour[0]; g += colour[1]; b += colour[2]; hits++;
        }
      }
      const at = ((size - 1 - py) * size + px) * 4;
      if (hits) {
        pixels[at] = Math.round(b / hits);
        pixels[at + 1] = Math.round(g / hits);
        pixels[at + 2] = Math.round(r / hits);
        pixels[at + 3] = Math.round((255 * hits) / (grid * grid));
      }
    }
  }
  const header = Buffer.alloc(40);
  header.writeUInt32LE(40, 0);
  header.writeInt32LE(size, 4);
  header.writeInt32LE(size * 2, 8); // colour rows plus the mask rows
  header.writeUInt16LE(1, 12);
  header.writeUInt16LE(32, 14);
  header.writeUInt32LE(size * size * 4, 20);
  const maskRow = Math.ceil(size / 32) * 4;
  const mask = Buffer.alloc(maskRow * size); // all zero: alpha decides
  return Buffer.concat([header, Buffer.from(pixels), mask]);
}

const sizes = [16, 32, 48];
const images = sizes.map(render);
const directory = Buffer.alloc(6 + 16 * sizes.length);
directory.writeUInt16LE(0, 0);
directory.writeUInt16LE(1, 2);
directory.writeUInt16LE(sizes.length, 4);
let offset = directory.length;
sizes.forEach((size, i) => {
  const at = 6 + 16 * i;
  directory.writeUInt8(size, at);
  directory.writeUInt8(size, at + 1);
  directory.writeUInt16LE(1, at + 4);
  directory.writeUInt16LE(32, at + 6);
  directory.writeUInt32LE(images[i].length, at + 8);
  directory.writeUInt32LE(offset, at + 12);
  offset += images[i].length;
});
const target = fileURLToPath(new URL("../public/favicon.ico", import.meta.url));
writeFileSync(target, Buffer.concat([directory, ...images]));
