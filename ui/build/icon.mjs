// The window icon, drawn at build time: a rounded square in the page's accent
// colour with a white ring, 32 × 32 RGBA (4,096 bytes), edges smoothed by sampling.
const ACCENT = [0x5d, 0x5f, 0xef];

function inRoundedSquare(x, y, size, radius) {
  const cx = Math.min(Math.max(x, radius), size - radius);
  const cy = Math.min(Math.max(y, radius), size - radius);
  return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2;
}

export function drawIcon(size = 32, samples = 4) {
  const out = Buffer.alloc(size * size * 4);
  const centre = size / 2;
  const outer = size * 0.3;
  const inner = size * 0.19;
  for (let py = 0; py < size; py++) {
    for (let px = 0; px < size; px++) {
      let cover = 0;
      let ring = 0;
      for (let sy = 0; sy < samples; sy++) {
        for (let sx = 0; sx < samples; sx++) {
          const x = px + (sx + 0.5) / samples;
          const y = py + (sy + 0.5) / samples;
          if (!inRoundedSquare(x, y, size, size * 0.22)) continue;
          cover++;
          const d = Math.hypot(x - centre, y - centre);
          if (d <= outer && d >= inner) ring++;
        }
      }
      const n = samples * samples;
      const white = cover ? ring / cover : 0;
      const o = (py * size + px) * 4;
      for (let c = 0; c < 3; c++) out[o + c] = Math.round(ACCENT[c] * (1 - white) + 255 * white);
      out[o + 3] = Math.round((255 * cover) / n);
    }
  }
  return out;
}
