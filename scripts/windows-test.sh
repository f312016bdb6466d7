#!/usr/bin/env bash
# The Windows step of the test command: setup, the cross-build of both programs
# and every test, the tests under Wine (the window test inside Xvfb), and the
# zip and the installer for Windows users (build/windows/tovask-ftp-*-windows-x64.zip
# and tovask-ftp-*-windows-x64-setup.exe, made by the build).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/windows-setup.sh
./scripts/windows-build.sh

# One Wine session for the whole run: the prefix booted once and its server
# kept up, or every test would pay for (and stall on) starting Wine.
# No .NET or HTML engine (Wine would offer to download them), and no
# winemenubuilder: an installer's shortcuts would become menu files in this
# machine's home.
export WINEPREFIX=$PWD/build/windows/wine WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver64)
# The server first, made persistent; then the prefix is made or brought up.
# (Wine's sockets live in its server: tests and server share one network.)
mkdir -p "$WINEPREFIX"
"$wineserver" -k 2>/dev/null || true
"$wineserver" -p
trap '"$wineserver" -k 2>/dev/null || true' EXIT
"$wine" wineboot -i >/dev/null 2>&1

status=0
ctest --test-dir build/windows --output-on-failure -j "$(nproc)" || status=$?
log=build/windows/Testing/Temporary/LastTest.log
cp "$log" build/windows/Testing/first-run.log
# Now and then Wine starts no program for a test: it fails at once without a
# line of output. Those, and only when no test failed otherwise, run once more.
failed=build/windows/Testing/Temporary/LastTestsFailed.log
if [ "$status" -ne 0 ] && unstarted=$(awk -f scripts/wine-unstarted.awk "$log") &&
  [ -n "$unstarted" ] && [ "$(echo "$unstarted" | wc -l)" -eq "$(wc -l <"$failed")" ]; then
  echo "windows: Wine did not start, running once more: $(echo $unstarted)"
  status=0
  ctest --test-dir build/windows --output-on-failure --rerun-failed || status=$?
fi
# Tests that cannot run under Wine say why; the reasons belong in the output.
awk '/^[0-9]+\/[0-9]+ Testing: / { test = $3 }
     /^SKIPPED: / { print "windows: skipped " test ": " substr($0, 10) }
     skip { print "windows: skipped " test ": " $0; skip = 0 }
     /: Skipped$/ { skip = 1 }' build/windows/Testing/first-run.log | sort -u
[ "$status" -eq 0 ] || exit "$status"

(cd build/windows && cpack -G ZIP >/dev/null)
echo "windows: $(ls build/windows/tovask-ftp-*-windows-x64.zip)"
echo "windows: $(ls build/windows/tovask-ftp-*-windows-x64-setup.exe)"
