#!/usr/bin/env python3
"""Makes what the demo's web server serves, under OUT/content:

  linux/                 the sample game's releases (latest.json, manifests/, blobs/)
                         and the demo's release key list (keys.json, keys/)
  launcher/linux/        the demo launcher's own release, when one is given, and
                         the same key list
                         (--platform windows: windows/ and launcher/windows/)
  launcher/game-data.json
  devlog/feed.json       seven posts, each with a page and a WebP picture

The key list is the one in demo/release-keys, which the demo launcher is built
to trust; a served copy that would expire within 30 days is renewed with the
demo root keys first (the next version, as a studio renews its own).

The game's releases are made from folders under OUT/releases: the sample game
program and some hundreds of MB of generated data files in many folders. The
second release changes a few of them, adds one and drops one, so an update
fetches deltas. Everything is generated from fixed seeds: running it again
gives the same files, and what is already there is kept.

  make_content.py initial --out DIR --publisher EXE --key PEM --game EXE
                          [--launcher EXE --launcher-version V] [--data-mb N]
  make_content.py update  --out DIR --publisher EXE --key PEM
"""

import argparse
import json
import os
import random
import shutil
import struct
import subprocess
import sys
import time
import zlib
from pathlib import Path

FIRST, SECOND = "1.0.0", "1.1.0"
DEMO = Path(__file__).resolve().parent
# Two of the three demo root keys sign a renewal.
RENEWING_ROOTS = [DEMO / "demo-root-key-1.DEMO-ONLY.pem", DEMO / "demo-root-key-2.DEMO-ONLY.pem"]
RENEW_BEFORE_SECONDS = 30 * 24 * 3600
GAME_EXECUTABLE = "korvessan"
AREAS = ["maps", "textures", "sounds", "music", "models", "locale"]
SUBFOLDERS = 6
FILES_PER_FOLDER = 8


def publish(args, channel, root, version, folder, executable, previous=None):
    command = [args.publisher, "publish", "--key", args.key, "--channel", channel, "--out", str(root),
               "--version", version, "--executable", executable, "--platform", args.platform]
    if previous:
        command += ["--previous", previous]
    subprocess.run(command + [str(folder)], check=True)


def key_list_expiry(root):
    """The expiry of the newest key list under root, or None."""
    outer = json.loads((root / "keys.json").read_text())
    return json.loads(outer["signed"]).get("expires")


def serve_key_list(args, root):
    """Puts the demo's key list beside a release root's latest.json, fresh."""
    if not (root / "keys.json").exists():
        (root / "keys").mkdir(parents=True, exist_ok=True)
        for source in (DEMO / "release-keys" / "keys").iterdir():
            shutil.copy2(source, root / "keys" / source.name)
        shutil.copy2(DEMO / "release-keys" / "keys.json", root / "keys.json")
    expires = key_list_expiry(root)
    if expires is None or expires < time.time() + RENEW_BEFORE_SECONDS:
        subprocess.run([args.publisher, "keys", "renew", "--out", str(root)] + [str(k) for k in RENEWING_ROOTS],
                       check=True, stdout=subprocess.DEVNULL)


# ---------------------------------------------------------------- game files

def data_files(total_bytes):
    """(relative path, size, seed) of every generated data file."""
    rng = random.Random(20261215)
    names = []
    for area in AREAS:
        for sub in range(SUBFOLDERS):
            for n in range(FILES_PER_FOLDER):
                names.append(f"data/{area}/{area[:3]}-{sub:02d}/chunk-{n:02d}.pak")
    weights = [rng.uniform(0.05, 3.0) for _ in names]
    scale = total_bytes / sum(weights)
    return [(name, max(1024, int(w * scale)), i) for i, (name, w) in enumerate(zip(names, weights))]


def write_random(path, size, seed):
    path.parent.mkdir(parents=True, exist_ok=True)
    rng = random.Random(seed)
    with open(path, "wb") as out:
        left = size
        while left:
            piece = min(left, 1 << 20)
            out.write(rng.randbytes(piece))
            left -= piece


def complete_marker(folder):
    """Beside the release's folder, never in it: it is no file of the game."""
    return folder.with_name(folder.name + ".complete")


def make_first_release(folder, game, data_mb):
    if complete_marker(folder).exists():
        return
    if folder.exists():
        shutil.rmtree(folder)
    folder.mkdir(parents=True)
    shutil.copy2(game, folder / GAME_EXECUTABLE)
    os.chmod(folder / GAME_EXECUTABLE, 0o755)
    (folder / "version.txt").write_text(f"KORVESSAN sample game {FIRST}\n")
    for name, size, seed in data_files(data_mb * 1_000_000):
        write_random(folder / name, size, seed)
    complete_marker(folder).write_text("")


def make_second_release(first, second):
    """A copy of the first release (hard links) with a few files changed."""
    if complete_marker(second).exists():
        return
    if second.exists():
        shutil.rmtree(second)
    for path in sorted(first.rglob("*")):
        target = second / path.relative_to(first)
        if path.is_dir():
            target.mkdir(parents=True, exist_ok=True)
        else:
            target.parent.mkdir(parents=True, exist_ok=True)
            os.link(path, target)
    files = sorted(p for p in second.rglob("*.pak"))
    rng = random.Random(7)
    for path in rng.sample(files, 6):
        # A patch changes a few KiB inside the file and adds some at its end.
        data = bytearray(path.read_bytes())
        middle = len(data) // 2
        data[middle:middle + 4096] = rng.randbytes(4096)
        data += rng.randbytes(32 * 1024)
        path.unlink()  # a hard link: never write through it into the first release
        path.write_bytes(bytes(data))
    dropped = files[-1]
    dropped.unlink()
    write_random(second / "data/maps/map-new/saltmarsh.pak", 2_000_000, 99)
    (second / "version.txt").unlink()
    (second / "version.txt").write_text(f"KORVESSAN sample game {SECOND}\n")
    complete_marker(second).write_text("")


# ------------------------------------------------------------------- devlog

POSTS = [
    ("winter-market", "The winter market opens in Vael", "Alpha 4", "2026-12-12", False),
    ("salt-road", "Walking the Salt Road", "Alpha 4", "2026-12-02", False),
    ("smithing-rework", "Smithing, reworked from the anvil up", "Alpha 3", "2026-11-20", True),
    ("launcher-notes", "A new launcher, with deltas", "", "2026-11-08", False),
    ("server-move", "Vael moves to new servers", "Ops", "2026-10-30", True),
    ("herbalist-preview", "Preview: the herbalist", "Alpha 3", "2026-10-18", False),
    ("first-snow", "First snow on the northern pass", "", "2026-10-01", False),
]


def png(width, height, rows):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    raw = b"".join(b"\x00" + bytes(row) for row in rows)
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b"")


def landscape(width, height, seed):
    """A dusk sky, a sun and three ridges of mountains, in colours of the seed."""
    rng = random.Random(seed)
    hue = [rng.randint(40, 200) for _ in range(3)]
    top = [c // 3 for c in hue]
    bottom = [min(255, c + 80) for c in hue]
    sun_x, sun_y, sun_r = rng.uniform(0.2, 0.8) * width, rng.uniform(0.2, 0.45) * height, height * 0.09
    ridges = []
    for layer in range(3):
        base = height * (0.55 + 0.13 * layer)
        amp = height * (0.16 - 0.03 * layer)
        phase = [rng.uniform(0, 6.28) for _ in range(3)]
        shade = [int(c * (0.45 - 0.12 * layer)) for c in hue]
        ridges.append((base, amp, phase, shade))
    import math
    heights = []
    for base, amp, phase, shade in ridges:
        heights.append([base - amp * (0.6 * math.sin(x / width * 5 + phase[0]) + 0.3 * math.sin(x / width * 13 + phase[1])
                                      + 0.1 * math.sin(x / width * 31 + phase[2])) for x in range(width)])
    rows = []
    for y in range(height):
        t = y / height
        sky = [int(top[i] + (bottom[i] - top[i]) * t) for i in range(3)]
        row = bytearray()
        for x in range(width):
            colour = sky
            if (x - sun_x) ** 2 + (y - sun_y) ** 2 < sun_r * sun_r:
                colour = (255, 236, 200)
            for layer, (base, amp, phase, shade) in enumerate(ridges):
                if y > heights[layer][x]:
                    colour = shade
            row += bytes(colour)
        rows.append(row)
    return png(width, height, rows)


def webp(png_bytes, target):
    source = target.with_suffix(".png")
    source.write_bytes(png_bytes)
    subprocess.run(["cwebp", "-quiet", "-q", "80", str(source), "-o", str(target)], check=True)
    source.unlink()


def make_devlog(devlog):
    devlog.mkdir(parents=True, exist_ok=True)
    posts = []
    for index, (slug, title, milestone, date, small) in enumerate(POSTS):
        picture = devlog / (slug + ("-small.webp" if small else ".webp"))
        if not picture.exists():
            width, height = (480, 270) if small else (960, 540)
            webp(landscape(width, height, index + 1), picture)
        post = {"slug": slug, "title": title, "date": date, "picture": True}
        if milestone:
            post["milestone"] = milestone
        if small:
            post["small"] = True
        posts.append(post)
        (devlog / slug).write_text(f"""<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>{title}</title></head>
<body style="font-family: sans-serif; max-width: 960px; margin: 2em auto; background: #111; color: #eee">
<h1>{title}</h1>
<p>{date}{" · " + milestone if milestone else ""}</p>
<img src="{picture.name}" alt="" style="max-width: 100%">
<p>This is a post of the demo devlog. The launcher shows it in its news carousel and opens this page.</p>
</body></html>
""")
    (devlog / "feed.json").write_text(json.dumps({"posts": posts}, indent=2) + "\n")


# ---------------------------------------------------------------- game data

GAME_DATA = {
    "startingLevel": 1,
    "professions": [
        {"id": "smith", "name": {"en": "Smith"}, "baseClass": {"en": "Crafter"},
         "xpToReachLevel": [0, 100, 300, 600, 1000, 1500, 2100, 2800, 3600, 4500]},
        {"id": "herbalist", "name": {"en": "Herbalist"}, "baseClass": {"en": "Gatherer"},
         "xpToReachLevel": [0, 80, 240, 500, 850, 1300, 1850, 2500]},
        {"id": "ranger", "name": {"en": "Ranger"}, "baseClass": {"en": "Fighter"},
         "xpToReachLevel": [0, 120, 360, 720, 1200, 1800, 2520, 3360, 4320, 5400]},
        {"id": "scribe", "name": {"en": "Scribe"}, "baseClass": {"en": "Scholar"},
         "xpToReachLevel": [0, 90, 270, 540, 900, 1350]},
        {"id": "miner", "name": {"en": "Miner"}, "baseClass": {"en": "Gatherer"},
         "xpToReachLevel": [0, 100, 300, 600, 1000, 1500, 2100]},
        {"id": "warden", "name": {"en": "Warden"}, "baseClass": {"en": "Fighter"},
         "xpToReachLevel": [0, 150, 450, 900, 1500, 2250, 3150, 4200]},
    ],
}


# --------------------------------------------------------------------- main

def initial(args):
    out = Path(args.out)
    content = out / "content"
    releases = out / "releases"
    first = releases / f"game-{FIRST}"
    make_first_release(first, args.game, args.data_mb)
    make_second_release(first, releases / f"game-{SECOND}")

    game_root = content / args.platform
    serve_key_list(args, game_root)
    manifests = game_root / "manifests"
    # What was published stays published: a launcher that has installed the
    # second release must not find the server gone back to the first. A
    # fresh demo folder starts again from the first release.
    if not (manifests / f"{FIRST}.json").exists():
        publish(args, "game", game_root, FIRST, first, GAME_EXECUTABLE)

    if args.launcher:
        version = args.launcher_version
        launcher_root = content / "launcher" / args.platform
        serve_key_list(args, launcher_root)
        if not (launcher_root / "manifests" / f"{version}.json").exists():
            staged = releases / f"launcher-{version}"
            shutil.rmtree(staged, ignore_errors=True)
            staged.mkdir(parents=True)
            name = Path(args.launcher).name
            shutil.copy2(args.launcher, staged / name)
            publish(args, "launcher", launcher_root, version, staged, name)

    (content / "launcher").mkdir(parents=True, exist_ok=True)
    (content / "launcher" / "game-data.json").write_text(json.dumps(GAME_DATA, indent=2) + "\n")
    make_devlog(content / "devlog")


def update(args):
    out = Path(args.out)
    game_root = out / "content" / args.platform
    if (game_root / "manifests" / f"{SECOND}.json").exists():
        print(f"release {SECOND} is already published")
        return
    serve_key_list(args, game_root)
    publish(args, "game", game_root, SECOND, out / "releases" / f"game-{SECOND}", GAME_EXECUTABLE, previous=FIRST)


def main():
    parser = argparse.ArgumentParser(description="Makes the demo's content.")
    parser.add_argument("action", choices=["initial", "update"])
    parser.add_argument("--out", required=True)
    parser.add_argument("--publisher", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--game")
    parser.add_argument("--launcher")
    parser.add_argument("--launcher-version", default="1.11.3")
    parser.add_argument("--data-mb", type=int, default=300)
    # The system the releases are for, and the folder they are served from.
    parser.add_argument("--platform", choices=["linux", "windows"], default="linux")
    args = parser.parse_args()
    if args.action == "initial":
        if not args.game:
            parser.error("initial needs --game")
        initial(args)
    else:
        update(args)


if __name__ == "__main__":
    sys.exit(main())
