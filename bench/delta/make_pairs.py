"""Writes realistic old/new pairs for the delta size comparison into a folder:
<name>.old and <name>.new. Usage: make_pairs.py OUT compile_commands.json"""
import json
import os
import random
import re
import shlex
import subprocess
import sys
import tempfile

out, compile_db = sys.argv[1], sys.argv[2]
rng = random.Random(7)


def write(name, old, new):
    with open(os.path.join(out, name + ".old"), "wb") as f:
        f.write(old)
    with open(os.path.join(out, name + ".new"), "wb") as f:
        f.write(new)


def build_support_library(folder, edit):
    """Our launcher_support library built from its sources, with edit applied
    to json.cpp: two builds of one of our binaries."""
    entries = [e for e in json.load(open(compile_db))
               if "/launcher/support/" in e["file"] and e["file"].endswith(".cpp")]
    objects = []
    for e in entries:
        source = e["file"]
        if os.path.basename(source) == "json.cpp" and edit:
            text = open(source).read()
            text = edit(text)
            source = os.path.join(folder, "json.cpp")
            open(source, "w").write(text)
        args = shlex.split(e["command"])
        i = args.index("-o")
        obj = os.path.join(folder, os.path.basename(e["file"]) + ".o")
        args[i + 1] = obj
        args[args.index("-c") + 1] = source
        subprocess.run(args, cwd=e["directory"], check=True)
        objects.append(obj)
    lib = os.path.join(folder, "liblauncher_support.a")
    subprocess.run(["ar", "rcsD", lib] + sorted(objects), check=True)
    return open(lib, "rb").read()


def edit_json(text):
    # A small source change: one more function in the library.
    return re.sub(r"(namespace quenrith \{)",
                  r"\1\nint benchVariantMarker(int v) { return v * 31 + 7; }\n", text, count=1)


with tempfile.TemporaryDirectory() as a, tempfile.TemporaryDirectory() as b:
    write("support_lib_two_builds", build_support_library(a, None), build_support_library(b, edit_json))

# A large binary with regions inserted and deleted.
qt = "/usr/lib/x86_64-linux-gnu/libQt6Core.so.6"
data = bytearray(open(os.path.realpath(qt), "rb").read())
new = bytearray(data)
for _ in range(20):
    at = rng.randrange(len(new))
    if rng.random() < 0.5:
        new[at:at] = bytes(rng.randrange(256) for _ in range(rng.randrange(10, 3000)))
    else:
        del new[at:at + rng.randrange(10, 3000)]
write("qtcore_inserts_deletes", bytes(data), bytes(new))

# Text mostly rewritten: most lines change, some survive.
headers = "/usr/include/c++/12/bits"
text = b"".join(open(os.path.join(headers, n), "rb").read()
                for n in sorted(os.listdir(headers)) if n.endswith(".h"))[:2_000_000]
lines = text.split(b"\n")
rewritten = []
for line in lines:
    r = rng.random()
    if r < 0.6:
        line = line.replace(b"_M_", b"m_").replace(b"  ", b"\t").replace(b"return", b"co_return")
    if r < 0.2:
        line = line + b" // changed"
    rewritten.append(line)
write("headers_mostly_rewritten", text, b"\n".join(rewritten))
