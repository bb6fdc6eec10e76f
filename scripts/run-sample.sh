#!/usr/bin/env bash
# Builds cvspamcmd alone (not the tests) into BUILD_DIR (default: build) and
# runs its main job on the sample corpus in samples/: create a dictionary
# from the spam and ham folders, score one message and verify a folder. The
# host folder (registry, event log) is a fresh one in the build folder
# unless CVSPAM_HOST_DIR is set.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
# shellcheck source=scripts/progress.sh
. "$root/scripts/progress.sh"
"$root/scripts/install-deps.sh" tests
echo "run-sample: configuring $build"
cmake --preset default -S "$root" -B "$build" >/dev/null
build_tool() {
  cmake --build "$build" -j "$(nproc)" --target cvspamcmd | grep -E '^\[ *[0-9]+%\] (Linking|Built target)'
}
echo "run-sample: $(nproc) jobs; about half a minute on 2 cores the first time"
progress "run-sample: building cvspamcmd" build_tool || true
[ -x "$build/cvspamcmd" ] || { echo "run-sample: the build failed" >&2; exit 1; }
tool="$build/cvspamcmd"
work="$build/sample-run"
rm -rf "$work"
mkdir -p "$work/host"
export CVSPAM_HOST_DIR="${CVSPAM_HOST_DIR:-$work/host}"
dictionary="$work/sample-dictionary.txt"
# The tool's exit status is always 1: its output tells how a command went.
echo
echo "run-sample: \$ cvspamcmd -c $dictionary samples/spam samples/ham"
"$tool" -c "$dictionary" "$root/samples/spam" "$root/samples/ham" || true
echo
echo "run-sample: \$ cvspamcmd -s $dictionary samples/score-me.eml"
"$tool" -s "$dictionary" "$root/samples/score-me.eml" || true
echo
echo "run-sample: \$ cvspamcmd -v $dictionary samples/verify"
"$tool" -v "$dictionary" "$root/samples/verify" || true
