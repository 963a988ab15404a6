# Writes seed inputs for manifest_fuzz into the folder given as argument.
import base64
import json
import os
import sys

out = sys.argv[1]
vectors = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "patch", "fixtures",
                       "release_signature")


def fixture(name):
    with open(os.path.join(vectors, name), "rb") as f:
        return f.read()


def seed(name, mode, data):
    with open(os.path.join(out, name), "wb") as f:
        f.write(bytes([mode]) + data)


message = fixture("message.json")
signature = base64.b64decode(fixture("message.json.sig.b64"))
key = base64.b64decode(fixture("test_release_key.pub.b64"))
h = "2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824"
rich = {
    "version": "2.0.0", "channel": "game", "platform": "windows", "executable": "bin\\game.exe",
    "files": [
        {"path": "bin\\game.exe", "size": 5, "sha256": h, "executable": True},
        {"path": "data/world.pak", "size": 300000, "sha256": h,
         "delta": {"from": h, "sha256": h, "size": 1234}},
        {"path": "../escape.txt", "size": 0, "sha256": h, "delta": [1]},
    ],
}

seed("signed_manifest", 0, message)
seed("rich_manifest", 0, json.dumps(rich).encode())
seed("climbing_executable", 0, json.dumps(dict(rich, executable="../escape.txt")).encode())
seed("raw_signature", 1, signature + message)
seed("raw_key_and_signature", 2, key + signature + message)
sig_text = fixture("message.json.sig.b64") + b" \n"
seed("texts", 3, bytes([len(sig_text)]) + sig_text + fixture("test_release_key.pub.b64"))
