# Writes seed inputs for delta_fuzz into the folder given as argument.
import os
import struct
import sys
import zlib

out = sys.argv[1]
old = b"abcdefgh"
body = (b"QRD1" + struct.pack("<Iq", 4, 11) + b"\x01" + struct.pack("<I", 1)
        + b"\x02" + struct.pack("<I", 3) + b"xyz" + b"\x01" + struct.pack("<I", 0))


def seed(name, flags, old_file, expected, delta):
    with open(os.path.join(out, name), "wb") as f:
        f.write(bytes([flags]) + struct.pack("<Hi", len(old_file), expected) + old_file + delta)


seed("example_body", 1, old, 11, body)
seed("example_body_chunked", 3, old, 11, body)
seed("example_zlib", 0, old, 11, zlib.compress(body, 9))
seed("example_zlib_chunked", 2, old, 11, zlib.compress(body, 9))
seed("empty_old", 1, b"", 2, b"QRD1" + struct.pack("<Iq", 4, 2) + b"\x01\0\0\0\0\x02\x02\0\0\0hi")
