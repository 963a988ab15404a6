# Writes seed inputs for install_index_fuzz into the folder given as argument.
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from edge_json import dump, edges, write  # noqa: E402

out = sys.argv[1]
h = "2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824"
index = {"version": "1.0.0", "files": {
    "bin/game.exe": {"sha256": h, "modified": 1717171717171},
    "data\\world.pak": {"sha256": h, "modified": 0},
    "Spiele äö/ü.txt": {"sha256": "00", "modified": -5},
}}
doc = dump(index)
write(out, "written_by_launcher", doc)
write(out, "entry_not_object", dump({"version": "0", "files": {"a": h, "b": [1], "c": None}}))
write(out, "time_not_integer", dump({"version": "0", "files": {"a": {"sha256": h, "modified": 1.0},
                                                              "b": {"sha256": 5, "modified": "1"}}}))
write(out, "files_is_array", dump({"version": "0", "files": [{"sha256": h}]}))
write(out, "no_files", dump({"version": "0"}))
write(out, "duplicate_keys",
      b'{"files":{"a":{"sha256":"x","modified":1},"b":{},"a":{"modified":2,"modified":"3"}},'
      b'"files":{"c":{"sha256":"' + h.encode() + b'","sha256":7}},"version":1}')
write(out, "files_repeated_then_not_object", b'{"files":{"a":{}},"files":5}')
write(out, "nested_files", dump({"x": {"files": {"a": {"sha256": h}}}, "files": {"b": {"x": {"sha256": h}}}}))
write(out, "huge_times", b'{"files":{"a":{"sha256":"h","modified":9223372036854775807},'
                         b'"b":{"modified":9223372036854775808},"c":{"modified":-9223372036854775808}}}')
write(out, "crashed_midway", doc[:40])
edges(out, doc)
