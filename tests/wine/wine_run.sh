#!/usr/bin/env bash
# Runs a Windows program under Wine as if it ran here: same arguments,
# standard streams and exit status. SIGTERM and SIGINT reach it as SIGINT,
# which Wine delivers as Ctrl+C: the way a Windows console asks a program to
# stop.
# Usage: wine_run.sh PROGRAM.exe [ARGS...]   (WINEPREFIX set by the caller)
set -u
export WINEDEBUG=${WINEDEBUG:--all}
# No .NET or HTML engine: Wine would offer to download them. No
# winemenubuilder: shortcuts would become menu files in this machine's home.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=;winemenubuilder.exe=d}
wine=${WINE:-$(command -v wine64 || echo /usr/lib/wine/wine64)}

# Job control keeps SIGINT from being ignored in the background program.
set -m
"$wine" "$@" &
pid=$!
trap 'kill -INT "$pid" 2>/dev/null' INT TERM
# A trapped signal ends `wait` early: wait again until the program is gone;
# bash keeps its exit status for the last `wait`.
wait "$pid"
status=$?
while kill -0 "$pid" 2>/dev/null; do
  wait "$pid"
  status=$?
done
wait "$pid" 2>/dev/null
last=$?
[ "$last" -ne 127 ] && status=$last
exit "$status"
