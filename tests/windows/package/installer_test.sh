#!/usr/bin/env bash
# The Windows installer under Wine, in a Wine prefix of its own: a silent
# install into the player's programs folder with a Start menu entry, the
# launcher started from there, and a silent uninstall that removes the program
# and keeps the player's data and settings.
# Usage: installer_test.sh SETUP_EXE WORK_DIR
set -euo pipefail
installer="$(realpath "$1")"
work="$2"

export WINEPREFIX="$work/wineprefix"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64
# The program's own DLLs only: nothing of the build may help it start.
unset WINEPATH QT_PLUGIN_PATH QML_IMPORT_PATH QML2_IMPORT_PATH
rm -rf "$work" && mkdir -p "$work"

failures=0
check() {
  local what="$1"
  shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what" >&2; failures=$((failures + 1)); fi
}

wineboot --init >/dev/null 2>&1
windows_folder() { winepath -u "$(wine cmd /c echo "%$1%" 2>/dev/null | tr -d '\r')"; }
local_data="$(windows_folder LOCALAPPDATA)"
roaming="$(windows_folder APPDATA)"
program_folder="$local_data/Programs/Quenrith"

# What an earlier launcher left: settings and a game folder.
mkdir -p "$local_data/Quenrith/game"
echo '{"parallelDownloads": true}' >"$local_data/Quenrith/settings.json"
echo 'game' >"$local_data/Quenrith/game/data.bin"

wine "$installer" /S
wineserver -w
check "the launcher is installed in the player's programs folder" test -f "$program_folder/quenrith_launcher.exe"
check "Qt finds its plugins beside it" test -f "$program_folder/qt.conf"
check "an uninstaller is there" test -f "$program_folder/uninstall.exe"
check "the Start menu has an entry" \
  test -f "$roaming/Microsoft/Windows/Start Menu/Programs/Korvessan Launcher.lnk"

# Started from there with nothing else on its path, the launcher must load
# its screen and stay up (the server address of the build is not reachable
# here, which the screen shows). The offscreen platform needs no display.
log="$work/launcher.log"
QT_QPA_PLATFORM=offscreen timeout 40 wine "$program_folder/quenrith_launcher.exe" >"$log" 2>&1 &
launcher=$!
sleep 25
check "the installed launcher is still running after 25 s" kill -0 "$launcher"
kill "$launcher" 2>/dev/null || true
wineserver -k >/dev/null 2>&1 || true
wait "$launcher" 2>/dev/null || true
if grep -q -i -e "failed to create" -e "module .* is not installed" -e "cannot load library" "$log"; then
  echo "FAILED: the launcher reported a load failure:" >&2
  cat "$log" >&2
  failures=$((failures + 1))
fi

wine "$program_folder/uninstall.exe" /S
# The uninstaller runs a copy of itself from the temporary folder.
wineserver -w
check "the program folder is gone" test ! -e "$program_folder"
check "the Start menu entry is gone" \
  test ! -e "$roaming/Microsoft/Windows/Start Menu/Programs/Korvessan Launcher.lnk"
check "the player's settings are kept" test -f "$local_data/Quenrith/settings.json"
check "the game is kept" test -f "$local_data/Quenrith/game/data.bin"

wineserver -k >/dev/null 2>&1 || true
exit $((failures > 0))
