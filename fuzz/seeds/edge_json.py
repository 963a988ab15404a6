# Hand-made edge files shared by the seed scripts of the JSON readers: each
# takes one valid document (bytes) and writes variants that stress the reader.
import json
import os

DEPTH = 1000


def write(out, name, data, prefix=b""):
    with open(os.path.join(out, name), "wb") as f:
        f.write(prefix + data)


def edges(out, doc, prefix=b""):
    """doc: a valid JSON object document (bytes) of the target's shape."""
    write(out, "edge_bom", b"\xef\xbb\xbf" + doc, prefix)
    write(out, "edge_utf16_bom", b"\xff\xfe" + doc.decode("utf-8").encode("utf-16-le"), prefix)
    write(out, "edge_empty", b"", prefix)
    write(out, "edge_null", b"null", prefix)
    write(out, "edge_array", b"[" + doc + b"]", prefix)
    write(out, "edge_truncated", doc[: len(doc) // 2], prefix)
    write(out, "edge_trailing", doc + b" {}", prefix)
    write(out, "edge_nul_byte", doc[:-1] + b"\x00}", prefix)
    write(out, "edge_deep_arrays", b"[" * DEPTH + b"]" * DEPTH, prefix)
    write(out, "edge_deep_objects", b'{"a":' * DEPTH + b"1" + b"}" * DEPTH, prefix)
    write(out, "edge_deep_unclosed", b"[" * DEPTH, prefix)
    write(out, "edge_deep_inside", doc[:-1] + b',"deep":' + b"[" * DEPTH + b"]" * DEPTH + b"}", prefix)
    numbers = b'{"a":1e400,"b":-1e400,"c":18446744073709551615,"d":18446744073709551616,' \
              b'"e":-9223372036854775808,"f":-9223372036854775809,"g":1.0,"h":-0,"i":1E-400}'
    write(out, "edge_huge_numbers", numbers, prefix)
    write(out, "edge_invalid_utf8_string", b'{"a":"\xc3\x28","b":"\xed\xa0\x80","c":"\xf4\x90\x80\x80"}', prefix)
    write(out, "edge_invalid_utf8_raw", doc + b"\xff\xfe", prefix)
    write(out, "edge_overlong_utf8", b'{"a":"\xc0\xaf"}', prefix)
    write(out, "edge_lone_surrogate", b'{"a":"\\ud800","b":"\\udc00\\ud800"}', prefix)
    write(out, "edge_escapes", b'{"a":"\\u0000\\u001f\\"\\\\\\/\\b\\f\\n\\r\\t","b":"\\ud83d\\ude00"}', prefix)
    write(out, "edge_comment", b"/* c */" + doc, prefix)


def dump(value):
    return json.dumps(value, separators=(",", ":"), ensure_ascii=False).encode("utf-8")
