# Writes seed inputs for delta_encoder_fuzz into the folder given as argument.
# Byte 0 picks the block size, bytes 1-2 the old file's length (u16 LE); the
# old file follows, the new file is the rest.
import os
import random
import struct
import sys

out = sys.argv[1]


def seed(name, block, old, new):
    with open(os.path.join(out, name), "wb") as f:
        f.write(bytes([block]) + struct.pack("<H", len(old)) + old + new)


rng = random.Random(7)
text = bytes(rng.randrange(256) for _ in range(600))
seed("identical", 0, text, text)
seed("edited_middle", 3, text, text[:200] + b"inserted" + text[260:])
seed("moved_blocks", 10, text, text[300:] + text[:300])
seed("empty_old", 5, b"", text[:100])
seed("empty_new", 5, text[:100], b"")
seed("both_empty", 48, b"", b"")
seed("repeats", 0, b"ab" * 200, b"ab" * 150 + b"ba" * 60)
