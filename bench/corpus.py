#!/usr/bin/env python3
"""Writes a deterministic folder tree shaped like a media archive, for benchmarks.

Same seed and arguments, same tree, byte for byte. The tree holds:
  - nested folders, some deep, names with spaces, "Disc 9"/"Disc 10", non-ASCII names;
  - video and photo files with sizes drawn from a profile;
  - exact duplicates: groups of 2 or more identical copies in different folders;
  - same-size files with different content;
  - near duplicates: same size and same first 1 MiB as another file, different
    bytes later (a partial hash cannot tell them apart; a full hash can).
Prints a JSON summary on standard output.

Three further shapes test how the work grows rather than how an archive looks:
  - million: small files (1 to 4 KB) in 2,000 folders, nearly every size
    shared by hundreds of files, no duplicates;
  - onesize: an archive of files that all have one size, and a folder
    "0 Import" of 1,000 more of that size, one in ten a copy of an archive file;
  - bigfolder: one folder holding every file (1 to 4 KB), one in ten a copy.

usage: corpus.py OUT --seed 1 --files 3000 --dup-fraction 0.3 --profile media
"""
import argparse
import json
import os
import random
import sys

MIB = 1 << 20
PROFILES = {
    # (minimum bytes, maximum bytes) per draw, log-skewed towards the minimum so
    # that the media profile averages about 5 MB a file; 'mixed' draws from both.
    "media": [(1 * MIB, 40 * MIB)],
    "small": [(1024, 200 * 1024)],
    "mixed": [(1 * MIB, 40 * MIB), (1024, 200 * 1024)],
}
VIDEO = [".mp4", ".mov", ".avi", ".mkv", ".MP4"]
PHOTO = [".jpg", ".JPG", ".png", ".heic", ".cr2"]
TOP = ["Filme", "Serien", "Urlaub 2023", "Kamera Import", "Fotos", "Archiv", "Musikvideos", "Família"]
SUB = ["Disc 1", "Disc 2", "Disc 9", "Disc 10", "Staffel 01", "Staffel 02", "Rohdaten",
       "Bearbeitet", "Sommer", "Winter", "Björk Konzert", "東京", "A - Z", "misc"]
POOL_BYTES = 64 * MIB  # shared filler; every file starts with its own unique header
HEADER_BYTES = 4096


def folder_list(rng, count):
    folders = []
    for i in range(count):
        depth = rng.choice([1, 2, 2, 3, 3, 4, 6, 9])
        parts = [rng.choice(TOP)]
        for d in range(depth - 1):
            parts.append(rng.choice(SUB) if rng.random() < 0.7 else f"Ordner {rng.randint(1, 40)}")
        folders.append(os.path.join(*parts))
    return sorted(set(folders))


SKEW = 2.7


def draw_size(rng, ranges):
    lo, hi = rng.choice(ranges)
    return int(lo * (hi / lo) ** (rng.random() ** SKEW))


def file_name(rng, idx, ext):
    stem = rng.choice(["clip", "IMG", "Video", "DSC", "Aufnahme", "Épisode", "scene"])
    sep = rng.choice(["_", " ", "-"])
    return f"{stem}{sep}{idx:05d}{ext}"


class Writer:
    def __init__(self, out, seed):
        self.out = out
        self.pool = random.Random(seed ^ 0x5EED).randbytes(POOL_BYTES)
        self.bytes = 0
        self.files = 0

    def content(self, uid, size):
        """Content of a distinct file: a unique header, then pool bytes from a
        per-file offset. Returned as a list of chunks to avoid big copies."""
        head = random.Random(uid * 2654435761 + 17).randbytes(min(HEADER_BYTES, size))
        chunks = [head]
        left = size - len(head)
        offset = (uid * 7919 * 4096) % POOL_BYTES
        while left > 0:
            take = min(left, POOL_BYTES - offset)
            chunks.append(memoryview(self.pool)[offset:offset + take])
            left -= take
            offset = 0
        return chunks

    def write(self, rel, chunks):
        path = os.path.join(self.out, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            for c in chunks:
                f.write(c)
        self.files += 1
        self.bytes += sum(len(c) for c in chunks)


SHAPES = ("million", "onesize", "bigfolder")


def write_small(path, uid, size, pool):
    """A file whose first 8 bytes are its uid: distinct unless uids are equal."""
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
    try:
        offset = (uid * 4099) % (len(pool) - size)
        os.write(fd, uid.to_bytes(8, "little") + pool[offset:offset + size - 8])
    finally:
        os.close(fd)


def shape(args):
    """The million, onesize and bigfolder trees; returns the summary."""
    pool = random.Random(args.seed ^ 0x5EED).randbytes(1 << 20)
    files = nbytes = groups = copies = 0

    def put(folder, name, uid, size):
        nonlocal files, nbytes
        write_small(os.path.join(folder, name), uid, size, pool)
        files += 1
        nbytes += size

    if args.profile == "million":
        folders = 2000
        for f in range(folders):
            os.makedirs(os.path.join(args.out, f"Ordner {f:04d}"))
        for i in range(args.files):
            size = 1024 + (i * 7919) % 3073  # every size 1 to 4 KB, each ~325 times
            put(os.path.join(args.out, f"Ordner {i % folders:04d}"), f"IMG_{i:07d}.jpg", i, size)
    elif args.profile == "onesize":
        size, folders = 4096, 200
        for f in range(folders):
            os.makedirs(os.path.join(args.out, "Archiv", f"Ordner {f:03d}"))
        for i in range(args.files):
            put(os.path.join(args.out, "Archiv", f"Ordner {i % folders:03d}"), f"clip_{i:07d}.mp4", i, size)
        imp = os.path.join(args.out, "0 Import")
        os.makedirs(imp)
        for k in range(1000):
            copy = k % 10 == 0
            uid = (k * 7919) % args.files if copy else args.files + k
            put(imp, f"IMG_{k:05d}.jpg", uid, size)
            groups += copy
            copies += copy
        folders += 1
    else:  # bigfolder
        folders = 1
        big = os.path.join(args.out, "Alles")
        os.makedirs(big)
        for i in range(args.files):
            copy = i % 10 == 9
            uid = i - 1 if copy else i
            size = 1024 + (uid * 7919) % 3073
            put(big, f"DSC_{i:06d}.jpg", uid, size)
            groups += copy
            copies += copy
    return {"profile": args.profile, "seed": args.seed, "files": files, "bytes": nbytes,
            "duplicate_groups": groups, "redundant_copies": copies, "near_duplicates": 0,
            "folders": folders}


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("out")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--files", type=int, default=3000)
    ap.add_argument("--dup-fraction", type=float, default=0.3,
                    help="share of files that are redundant copies of another file")
    ap.add_argument("--near-fraction", type=float, default=0.02,
                    help="share of files that are near duplicates (media-sized files only)")
    ap.add_argument("--same-size-fraction", type=float, default=0.05,
                    help="share of files that share their size with a different file")
    ap.add_argument("--profile", choices=sorted(PROFILES) + list(SHAPES), default="media")
    args = ap.parse_args()

    if os.path.exists(args.out) and os.listdir(args.out):
        sys.exit(f"{args.out} exists and is not empty")
    if args.profile in SHAPES:
        os.makedirs(args.out, exist_ok=True)
        print(json.dumps(shape(args)))
        return
    rng = random.Random(args.seed)
    w = Writer(args.out, args.seed)
    folders = folder_list(rng, max(4, args.files // 25))
    ranges = PROFILES[args.profile]

    n_dup = int(args.files * args.dup_fraction)
    # Near duplicates need files above 1 MiB; the small profile has none.
    n_near = int(args.files * args.near_fraction) if max(hi for _, hi in ranges) > MIB + 1 else 0
    n_same = int(args.files * args.same_size_fraction)
    n_unique = max(1, args.files - n_dup - n_near - n_same)

    originals = []  # (rel, uid, size)
    used_names = set()

    def new_rel(idx):
        while True:
            folder = rng.choice(folders)
            ext = rng.choice(VIDEO if rng.random() < 0.7 else PHOTO)
            rel = os.path.join(folder, file_name(rng, idx, ext))
            if rel not in used_names:
                used_names.add(rel)
                return rel

    idx = 0
    for _ in range(n_unique):
        size = draw_size(rng, ranges)
        rel = new_rel(idx)
        w.write(rel, w.content(idx, size))
        originals.append((rel, idx, size))
        idx += 1

    # Exact duplicates: groups of 2 to 5 copies (1 to 4 redundant copies each).
    groups = {}
    left = n_dup
    while left > 0:
        src = rng.choice(originals)
        extra = min(left, rng.choice([1, 1, 1, 2, 2, 3, 4]))
        for _ in range(extra):
            rel = new_rel(idx)
            idx += 1
            w.write(rel, w.content(src[1], src[2]))
            groups.setdefault(src[0], [src[0]]).append(rel)
        left -= extra

    # Same size, different content.
    for _ in range(n_same):
        src = rng.choice(originals)
        rel = new_rel(idx)
        w.write(rel, w.content(idx + 10_000_000, src[2]))
        idx += 1

    # Near duplicates: a copy whose last byte differs; needs more than 1 MiB.
    near = 0
    big = [o for o in originals if o[2] > MIB + 1]
    for _ in range(n_near if big else 0):
        src = rng.choice(big)
        chunks = w.content(src[1], src[2])
        data = bytearray(b"".join(chunks))
        data[-1] ^= 0xFF
        rel = new_rel(idx)
        idx += 1
        w.write(rel, [bytes(data)])
        near += 1

    summary = {
        "profile": args.profile,
        "seed": args.seed,
        "files": w.files,
        "bytes": w.bytes,
        "duplicate_groups": len(groups),
        "redundant_copies": sum(len(g) - 1 for g in groups.values()),
        "near_duplicates": near,
        "folders": len(folders),
    }
    print(json.dumps(summary))


if __name__ == "__main__":
    main()
