# Writes seed inputs for launcher_release_fuzz into the folder given as argument.
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from edge_json import dump, edges, write  # noqa: E402

out = sys.argv[1]
doc = dump({"version": "1.12.0", "minimum": "1.0.0"})
write(out, "wanted", doc)
cases = {
    "current": {"version": "1.11.3"},
    "required_no_minimum": {"version": "1.12.0"},
    "required_minimum": {"version": "2.0.0", "minimum": "1.11.4"},
    "older": {"version": "1.11.2"},
    "two_pieces": {"version": "1.11"},
    "four_pieces": {"version": "1.11.3.0"},
    "letter": {"version": "1.x.3"},
    "signs": {"version": "+1.-11.3"},
    "spaces": {"version": " 1.11.3 "},
    "beyond_int": {"version": "1.2147483648.0", "minimum": "0.0.2147483647"},
    "leading_zeros": {"version": "01.011.0003"},
    "arabic_digits": {"version": "\u0661.11.3"},
    "empty_pieces": {"version": "1..3"},
    "minimum_null": {"version": "1.12.0", "minimum": None},
    "minimum_number": {"version": "1.12.0", "minimum": 1},
    "version_number": {"version": 1.12},
    "bad_version_high_minimum": {"version": "x", "minimum": "9.0.0"},
    "no_version": {"minimum": "1.0.0"},
}
for name, record in cases.items():
    write(out, name, dump(record))
write(out, "duplicate_keys", b'{"version":"9.9.9","minimum":"9.9.9","version":"1.0.0","minimum":"1.0.0"}')
edges(out, doc)
