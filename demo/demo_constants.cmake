# Build constants of the demo launcher (quenrith_launcher_demo): the local
# stack that scripts/demo starts, and the demo release key, which signs only
# the demo's generated content. include() this file to get both.
set(QUENRITH_DEMO_PORT 8470)
set(QUENRITH_DEMO_SERVER_BASE_URL "http://127.0.0.1:${QUENRITH_DEMO_PORT}/")
file(READ "${CMAKE_CURRENT_LIST_DIR}/demo-release-public-key.txt" QUENRITH_DEMO_RELEASE_PUBLIC_KEY)
string(STRIP "${QUENRITH_DEMO_RELEASE_PUBLIC_KEY}" QUENRITH_DEMO_RELEASE_PUBLIC_KEY)
# The demo's release key list (demo/release-keys, signed by the demo root keys
# demo/demo-root-key-*.DEMO-ONLY.pem): the demo launcher trusts it, and
# make_content.py serves it beside both release roots.
set(QUENRITH_DEMO_RELEASE_KEY_LIST "${CMAKE_CURRENT_LIST_DIR}/release-keys")
