#!/usr/bin/env bash
# Cross-builds both Windows executables and the tests with MinGW-w64 (preset
# "mingw-w64") into WIN_BUILD_DIR (default: build-win64) and, in a Wine
# prefix of that folder:
# - runs the test suite under Wine (label "unit"), with its progress;
# - checks that dictionaries written by the Windows build and by the POSIX
#   build (BUILD_DIR, default: build) read the same in the other (label
#   "interop");
# - makes the ZIP (cpack) and checks it: its files, the version resource of
#   both executables, that they run under Wine as its README says, and that
#   importing its example registry file changes no setting.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${WIN_BUILD_DIR:-$root/build-win64}"
posix_build="${BUILD_DIR:-$root/build}"

# shellcheck source=scripts/progress.sh
. "$root/scripts/progress.sh"
"$root/scripts/install-deps.sh" windows tests
build_posix() {
  cmake --preset default -S "$root" -B "$posix_build" >/dev/null &&
    cmake --build "$posix_build" -j "$(nproc)" --target cvspamcmd >/dev/null
}
build_windows() {
  cmake --preset mingw-w64 -S "$root" -B "$build" -DCVSPAM_POSIX_TOOL="$posix_build/cvspamcmd" \
    >/dev/null &&
    cmake --build "$build" -j "$(nproc)" >/dev/null
}
if [ ! -x "$posix_build/cvspamcmd" ]; then
  progress "windows: building the POSIX cvspamcmd into $posix_build for the interoperability test" \
    build_posix
fi
progress "windows: cross-building into $build" build_windows

# A prefix of our own, made once: its first start takes about a minute and
# some 700 MB.
export WINEPREFIX="$build/wineprefix"
export WINEDEBUG=-all
# No downloads of Wine's .NET and HTML engines; the tools need neither.
export WINEDLLOVERRIDES="mscoree,mshtml="
# Wine names files on the disk in the locale's character set: without a
# UTF-8 locale (a fresh machine sets none), a file name with a letter
# beyond ASCII cannot be made at all. C.UTF-8 is part of every glibc.
export LC_ALL=C.UTF-8
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  make_prefix() { wineboot -i >/dev/null 2>&1 && wineserver -w; }
  progress "windows: creating the Wine prefix $WINEPREFIX (about a minute, 700 MB)" make_prefix
fi

status=0
log="$build/wine-tests.log"
echo "windows: running the test suite under Wine (a few minutes; a line every 25 tests)"
start=$SECONDS
if ! ctest --test-dir "$build" -V -L unit 2>&1 | tee "$log" | awk '
    /\[       OK \]/ { passed++; if (passed % 25 == 0) printf "windows: %d tests passed\n", passed }
    /\[  FAILED  \]/ { print "windows: " $0 }
    /tests passed, .* tests failed/ { print "windows: " $0 }'; then
  status=1
fi
if [ "$status" -ne 0 ]; then
  echo "windows: the test suite failed under Wine; its output is in $log" >&2
  grep -B5 -A20 'Failure$' "$log" | head -80 >&2 || true
fi
echo "windows: the suite took $((SECONDS - start)) s"

progress "windows: interoperability of the dictionaries with the POSIX build" \
  ctest --test-dir "$build" --output-on-failure -L interop || status=1

rm -f "$build"/cvspamcmd-*-win64.zip
progress "windows: making the ZIP" bash -c 'cd "$1" && cpack -G ZIP >/dev/null' cpack "$build"
zip="$(ls "$build"/cvspamcmd-*-win64.zip)"
progress "windows: checking the ZIP" "$root/scripts/check-windows-zip.sh" "$zip" || status=1

wineserver -k 2>/dev/null || true
exit "$status"
