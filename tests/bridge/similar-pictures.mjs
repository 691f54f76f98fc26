// A folder of made-up photos and their variants for the similar-pictures
// tests (bridge and browser): each photo is smooth colour blobs from blurred
// noise, a different seed per photo, made with the libvips command line.
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

function vips(...args) {
  execFileSync('vips', args.map(String), { stdio: ['ignore', 'ignore', 'pipe'] });
}

/** A 640 x 480 colour photo at out (a .v file) from three seeds. */
function photo(work, seed, out) {
  const bands = [];
  for (let b = 0; b < 3; b++) {
    const s = seed * 3 + b;
    // The generator mixes the seed into the pixel position: seeds apart in
    // their high bits give unrelated noise, near ones nearly the same.
    vips('gaussnoise', join(work, `n${s}.v`), 760, 600, '--sigma', 90, '--seed', s * 4096 + 1);
    vips('gaussblur', join(work, `n${s}.v`), join(work, `g${s}.v`), 14);
    // The blur darkens the edges, a frame every photo would share: cut away.
    vips('crop', join(work, `g${s}.v`), join(work, `c${s}.v`), 60, 60, 640, 480);
    // The blur leaves little contrast: stretch it back around the middle grey.
    vips('linear', join(work, `c${s}.v`), join(work, `b${s}.v`), 14, ' -1664');
    bands.push(join(work, `b${s}.v`));
  }
  vips('bandjoin', bands.join(' '), join(work, `j${seed}.v`));
  vips('cast', join(work, `j${seed}.v`), out, 'uchar');
}

/**
 * Writes below root, for each name in photos: <name>/original.jpg (640 x 480)
 * and three smaller variants (half.jpg at 50 %, quarter.png at 25 %, small-q30.jpg
 * at 60 % and JPEG quality 30); unrelated.jpg, a photo of its own, and
 * broken.jpg, which is no picture at all. Answers the paths by photo.
 */
export function similarFolder(root, photos = ['beach', 'forest']) {
  const work = mkdtempSync(join(tmpdir(), 'dorvane-sim-work-'));
  const made = {};
  try {
    photos.forEach((name, i) => {
      const dir = join(root, name);
      mkdirSync(dir, { recursive: true });
      const base = join(work, `${name}.v`);
      photo(work, i + 1, base);
      const original = join(dir, 'original.jpg');
      vips('jpegsave', base, original, '--Q', 92);
      vips('resize', base, join(work, 'half.v'), 0.5);
      vips('jpegsave', join(work, 'half.v'), join(dir, 'half.jpg'), '--Q', 90);
      vips('resize', base, join(work, 'quarter.v'), 0.25);
      vips('pngsave', join(work, 'quarter.v'), join(dir, 'quarter.png'));
      vips('resize', base, join(work, 'small.v'), 0.6);
      vips('jpegsave', join(work, 'small.v'), join(dir, 'small-q30.jpg'), '--Q', 30);
      made[name] = { original, variants: ['half.jpg', 'quarter.png', 'small-q30.jpg'].map((v) => join(dir, v)) };
    });
    photo(work, 50, join(work, 'other.v'));
    vips('jpegsave', join(work, 'other.v'), join(root, 'unrelated.jpg'), '--Q', 90);
    writeFileSync(join(root, 'broken.jpg'), 'this is not a picture');
  } finally {
    rmSync(work, { recursive: true, force: true });
  }
  return made;
}
