# Writes seed inputs for news_fuzz into the folder given as argument. Byte 0
# picks the base (bits 0-1) and Latin-1 decoding (bit 2).
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from edge_json import dump, edges, write  # noqa: E402

out = sys.argv[1]
posts = [
    {"slug": "patch-1-2", "title": "Patch 1.2", "milestone": "Alpha 3", "date": "2024-01-05", "picture": True},
    {"slug": "p", "title": "T", "picture": True, "small": True},
    {"slug": "Hello", "title": "capital"},
    {"slug": "-hello", "title": "leading hyphen"},
    {"slug": "a" * 41, "title": "41"},
    {"slug": "a" * 42, "title": "42"},
    {"slug": "hello\n", "title": "line break"},
    {"slug": "t80", "title": "x" * 80},
    {"slug": "t81", "title": "x" * 81},
    {"slug": "emoji", "title": "\U0001F600" * 40},
    {"slug": "emoji41", "title": "\U0001F600" * 41},
    {"slug": "m13", "title": "T", "milestone": "m" * 13, "date": "2024-1-05"},
    {"slug": "d", "title": "T", "date": "2024-13-45", "picture": "true"},
    {"slug": "digits", "title": "T", "date": "\u0661\u0662\u0663\u0664-01-01"},
    "not an object",
    {"slug": "../escape", "title": "T"},
    {"slug": "q?x#y", "title": "T"},
]
doc = dump({"posts": posts})
for base in range(4):
    write(out, "feed_base%d" % base, doc, bytes([base]))
write(out, "feed_latin1", dump({"posts": [{"slug": "a", "title": "caf\u00e9"}]}).decode().encode("latin-1"), b"\x04")
write(out, "twelve_posts", dump({"posts": [{"slug": "s%d" % i, "title": "P%d" % i} for i in range(12)]}), b"\x00")
write(out, "posts_not_array", dump({"posts": {"slug": "a", "title": "T"}}), b"\x01")
write(out, "duplicate_keys", b'{"posts":[{"slug":"a","slug":"B","title":"T"}],"posts":[{"slug":"b","title":"x","title":""}]}', b"\x02")
edges(out, doc, b"\x00")
