# Writes seed inputs for auth_reply_fuzz into the folder given as argument.
# Byte 0: bits 0-2 the status (200, 401, 429, 500, 403, 400, 503, or
# 100 + byte 1), bits 3-5 the content type (0 none, 1 application/json,
# 2 json utf-8, 3 text/html, 4 problem+json, 5 json latin-1, 6 text utf-16,
# 7 unknown charset); the body follows byte 1.
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from edge_json import dump, edges, write  # noqa: E402

out = sys.argv[1]


def head(status, content_type, raw=0):
    return bytes([status | content_type << 3, raw])


token = {"accessToken": "a" * 48, "expiresInSeconds": 3600, "refreshToken": "r" * 48}
doc = dump(token)
write(out, "token_reply", doc, head(0, 1))
write(out, "token_reply_short_life", dump(dict(token, expiresInSeconds=60)), head(0, 2))
write(out, "token_reply_huge_life", dump(dict(token, expiresInSeconds=9223372036854775807)), head(0, 1))
write(out, "token_reply_negative_life", dump(dict(token, expiresInSeconds=-9223372036854775808)), head(0, 1))
write(out, "token_reply_fraction", dump(dict(token, expiresInSeconds=3600.0)), head(0, 1))
write(out, "token_reply_no_refresh", dump({"accessToken": "a" * 48, "expiresInSeconds": 5}), head(0, 1))
write(out, "token_reply_bad_refresh", dump(dict(token, refreshToken=7)), head(0, 1))
write(out, "token_reply_latin1", dump(dict(token, accessToken="caf\u00e9" * 12)).decode().encode("latin-1"), head(0, 5))
write(out, "token_reply_no_type", doc, head(0, 0))
write(out, "not_json_quoting_token", b"tok_" + b"s" * 60 + b" <html>", head(0, 1))
write(out, "json_cut_in_token", b'{"accessToken":"' + b"t" * 60, head(0, 1))
write(out, "utf16_odd", b"{\x00}", head(0, 6))
write(out, "unknown_charset", doc, head(0, 7))
for code in ["invalid_credentials", "invalid_email", "weak_password", "email_taken", "invalid_invite",
             "too_many_attempts", "invalid_token", "unknown_code", "INVALID_TOKEN"]:
    write(out, "error_" + code, dump({"code": code}), head(1, 1))
write(out, "slow_down_with_code", dump({"code": "too_many_attempts"}), head(2, 1))
write(out, "slow_down_not_json", b"Too Many Requests", head(2, 3))
write(out, "error_code_number", dump({"code": 5}), head(3, 1))
write(out, "error_problem_json", dump({"code": "invalid_token", "detail": "x"}), head(1, 4))
write(out, "error_html", b"<html>invalid_token</html>", head(4, 3))
write(out, "error_odd_status", dump({"code": "email_taken"}), head(7, 1, 155))
write(out, "error_status_100", dump(token), head(7, 1, 0))
write(out, "duplicate_keys", b'{"code":"invalid_token","code":"email_taken"}', head(1, 1))
write(out, "token_duplicate_keys", b'{"accessToken":"a","expiresInSeconds":1,"refreshToken":"r","accessToken":5}',
      head(0, 1))
edges(out, doc, head(0, 1))
