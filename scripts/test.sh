#!/usr/bin/env bash
# The full test, which CI runs through .ci/run: installs what is missing,
# then builds and runs every test in six phases, goes on after a phase that
# fails, and fails at the end if any did. Each phase prints what it is doing.
#
# BUILD_DIR (default build) is the Linux build; the other phases use
# build-package, build-win64, build-asan and build-fuzz.
# CVSPAM_PACKAGE_INSTALL_CHECK=1 (set by .ci/run) also installs, removes and
# purges the Debian package (see scripts/package.sh).
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
cd "$root"

cat <<'TEXT'
Full test: the Linux build and its tests, the large-input bounds check, the
Debian package (dpkg-buildpackage and lintian), the Windows build under Wine
with its ZIP, every test under the sanitizers, and every fuzz target for a
minute. It takes about 15 minutes on 2 cores (longer when other builds
share them) and uses about 1.5 GB of disk in the build* folders (910 MB of
it the Windows build with its Wine prefix). For the unit tests alone, see
the quick test command of docs/DEVELOPING.md.
TEXT
available_kb=$(df -Pk "$root" | awk 'NR == 2 { print $4 }')
if [ "$available_kb" -lt $((3 * 1024 * 1024)) ]; then
  echo "test: warning: only $((available_kb / 1024)) MB free here; the full test needs about 1.5 GB" >&2
fi

# Everything every phase needs, in one go.
"$root/scripts/install-deps.sh" package windows fuzz || exit 1

# shellcheck source=scripts/progress.sh
. "$root/scripts/progress.sh"
start=$SECONDS
failed=()
phase() {
  local name="$1"
  shift
  echo
  echo "==== [$(( (SECONDS - start) / 60 )) min $(( (SECONDS - start) % 60 )) s] $name"
  "$@" || failed+=("$name")
}
linux_build() {
  cmake --preset default -S "$root" -B "$build" >/dev/null &&
    cmake --build "$build" -j "$(nproc)" | grep -E '^\[ *[0-9]+%\] (Linking|Built target)' &&
    [ "${PIPESTATUS[0]}" -eq 0 ]
}
linux_tests() {
  progress "test: building into $build" linux_build &&
    ctest --test-dir "$build" --output-on-failure -j "$(nproc)" -LE slow
}

phase "1/6 Linux build, unit and command-line tests, documents" linux_tests
phase "2/6 Large and hostile inputs (ctest -L bounds)" \
  ctest --test-dir "$build" --output-on-failure -V -L bounds
# The quick tests just ran on this source; the package build need not run
# them again.
phase "3/6 Debian package" env DEB_BUILD_OPTIONS=nocheck "$root/scripts/package.sh"
phase "4/6 Windows build under Wine, interoperability, ZIP" \
  env BUILD_DIR="$build" "$root/scripts/test-windows.sh"
phase "5/6 Every test under AddressSanitizer and UndefinedBehaviorSanitizer" \
  "$root/scripts/test-sanitizers.sh"
phase "6/6 Fuzzing" "$root/scripts/fuzz.sh" 60

echo
echo "==== Done in $(( (SECONDS - start) / 60 )) min $(( (SECONDS - start) % 60 )) s;" \
     "build folders: $(du -sch "$root"/build* 2>/dev/null | tail -1 | cut -f1)"
if [ ${#failed[@]} -gt 0 ]; then
  printf 'FAILED: %s\n' "${failed[@]}" >&2
  exit 1
fi
echo "Every phase passed."
