# Writes seed inputs for settings_fuzz into the folder given as argument.
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from edge_json import dump, edges, write  # noqa: E402

out = sys.argv[1]
doc = dump({"gameFolder": "D:\\Games", "parallelDownloads": False})
write(out, "drive_folder", doc)
write(out, "posix_folder", dump({"parallelDownloads": True, "gameFolder": "/srv/Spiele äö"}))
write(out, "extra_keys", dump({"gameFolder": "D:/G", "theme": "dark", "parallelDownloads": False, "x": [1]}))
for name, folder in [("network", "\\\\server\\share\\game"), ("network_mixed", "\\/server"), ("relative", "games"),
                     ("empty", ""), ("comma", "D:\\Games,old"), ("drive_relative", "C:x"), ("drive_only", "C:"),
                     ("nul_inside", "C:\\a\u0000b")]:
    write(out, "folder_" + name, dump({"gameFolder": folder}))
write(out, "folder_number", dump({"gameFolder": 5, "parallelDownloads": False}))
write(out, "parallel_as_text", dump({"gameFolder": "D:\\Games", "parallelDownloads": "false"}))
write(out, "duplicate_keys", b'{"gameFolder":"D:\\\\A","parallelDownloads":false,"gameFolder":"x","parallelDownloads":true}')
edges(out, doc)
