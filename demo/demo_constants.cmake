# Build constants of the demo launcher (quenrith_launcher_demo): the local
# stack that scripts/demo starts, and the demo release key, which signs only
# the demo's generated content. include() this file to get both.
set(QUENRITH_DEMO_PORT 8470)
set(QUENRITH_DEMO_SERVER_BASE_URL "http://127.0.0.1:${QUENRITH_DEMO_PORT}/")
file(READ "${CMAKE_CURRENT_LIST_DIR}/demo-release-public-key.txt" QUENRITH_DEMO_RELEASE_PUBLIC_KEY)
string(STRIP "${QUENRITH_DEMO_RELEASE_PUBLIC_KEY}" QUENRITH_DEMO_RELEASE_PUBLIC_KEY)
