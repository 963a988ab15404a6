# Writes seed inputs for game_data_fuzz into the folder given as argument.
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from edge_json import dump, edges, write  # noqa: E402

out = sys.argv[1]
data = {"startingLevel": 1, "professions": [
    {"id": "smith", "name": {"en": "Smith", "de": "Schmied"}, "baseClass": {"en": "Crafter"},
     "xpToReachLevel": [0, 100, 300, 600]},
    {"id": "odd", "name": {"de": "x"}, "xpToReachLevel": [0, 100, 50, 400]},
    {"id": "stops", "xpToReachLevel": [0, 300, 50]},
    {"id": "empty", "xpToReachLevel": []},
]}
doc = dump(data)
write(out, "game_data", doc)
write(out, "starting_level_5", dump(dict(data, startingLevel=5)))
write(out, "starting_level_negative", dump(dict(data, startingLevel=-9223372036854775808)))
write(out, "no_starting_level", dump({"professions": []}))
write(out, "extreme_table", dump({"professions": [{"id": "x", "xpToReachLevel":
                                                   [-9223372036854775808, 9223372036854775807, -1, 0]}]}))
write(out, "repeated_id", dump({"professions": [{"id": "a", "xpToReachLevel": [0, 1]},
                                                {"id": "a", "xpToReachLevel": [0, 1, 2, 3]}]}))
for name, text in [("professions_not_array", b'{"professions": {}}'),
                   ("starting_level_fraction", b'{"startingLevel": 1.5, "professions": []}'),
                   ("profession_not_object", b'{"professions": ["smith"]}'),
                   ("no_id", b'{"professions": [{"xpToReachLevel": []}]}'),
                   ("no_xp_table", b'{"professions": [{"id": "smith"}]}'),
                   ("xp_not_integer", b'{"professions": [{"id": "s", "xpToReachLevel": [0, 5.5]}]}'),
                   ("xp_unsigned", b'{"professions": [{"id": "s", "xpToReachLevel": [0, 18446744073709551615]}]}'),
                   ("english_not_text", b'{"professions": [{"id": "s", "name": {"en": 1}, "xpToReachLevel": []}]}'),
                   ("name_not_object", b'{"professions": [{"id": "s", "name": "Smith", "xpToReachLevel": []}]}'),
                   ("name_null", b'{"professions": [{"id": "s", "name": null, "xpToReachLevel": []}]}'),
                   ("duplicate_keys", b'{"startingLevel":3,"professions":[],"startingLevel":2,'
                                      b'"professions":[{"id":"a","id":"b","xpToReachLevel":[0,5]}]}')]:
    write(out, name, text)
edges(out, doc)
