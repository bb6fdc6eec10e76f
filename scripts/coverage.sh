#!/usr/bin/env bash
# Branch coverage of the tools' own code under the Linux tests: builds the
# preset "coverage" (gcov's counters, -O0) into COVERAGE_BUILD_DIR (default
# build-coverage), clears the counters of any earlier run, runs the tests not
# labelled slow (the unit tests, the documents' checks, the mail-store bounds
# check) and then, on its own so that its time limits hold, the large-input
# bounds check (labelled bounds and slow: a few seconds), and prints with
# gcovr the branches taken of each source file and then of each folder and
# in total. The tests, the fuzz targets, the benchmarks and the build folders
# are left out of the figures; so are the branches that only an exception
# takes. JOBS (default: the number of cores) is passed to the build and to
# the first ctest. The per-file report is also kept in <build>/coverage.txt
# and the figures in <build>/coverage.json.
# Usage: scripts/coverage.sh
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${COVERAGE_BUILD_DIR:-$root/build-coverage}"
jobs="${JOBS:-$(nproc)}"
cd "$root"
# shellcheck source=scripts/progress.sh
. "$root/scripts/progress.sh"
"$root/scripts/install-deps.sh" coverage

build_all() {
  cmake --preset coverage -S "$root" -B "$build" >/dev/null &&
    cmake --build "$build" -j "$jobs" >/dev/null
}
progress "coverage: building into $build" build_all
find "$build" -name '*.gcda' -delete

status=0
echo "coverage: running the tests not labelled slow, then the large-input bounds check"
progress_start "coverage: tests"
{ ctest --test-dir "$build" --output-on-failure -j "$jobs" -LE slow || status=1
  ctest --test-dir "$build" --output-on-failure -L bounds -L slow || status=1
} >"$build/coverage-ctest.log" 2>&1
progress_stop
grep 'tests passed' "$build/coverage-ctest.log" || tail -n 5 "$build/coverage-ctest.log"
if [ "$status" != 0 ]; then
  grep -E '^[[:space:]]*[0-9]+ - ' "$build/coverage-ctest.log" >&2 || true
  echo "coverage: some tests failed (see $build/coverage-ctest.log); the figures below count what ran" >&2
fi

# Paths are matched relative to the root (the current folder).
progress "coverage: gcovr" gcovr --root "$root" --exclude-throw-branches \
      --exclude 'tests/' --exclude 'fuzz/' --exclude 'bench/' --exclude 'build.*' \
      --branches --txt "$build/coverage.txt" --json-summary "$build/coverage.json" "$build"
cat "$build/coverage.txt"

echo
echo "Branch coverage by folder"
python3 - "$build/coverage.json" <<'PYTHON'
import json, sys
report = json.load(open(sys.argv[1]))
folders = {}
for entry in report["files"]:
    folder = entry["filename"].split("/")[0] if "/" in entry["filename"] else "."
    taken, total = folders.get(folder, (0, 0))
    folders[folder] = (taken + entry["branch_covered"], total + entry["branch_total"])
def line(name, taken, total):
    percent = 100.0 * taken / total if total else 100.0
    print(f"{name:<12} {taken:>6} / {total:<6} {percent:5.1f}%")
for folder in sorted(folders, key=str.lower):
    line(folder, *folders[folder])
line("TOTAL", report["branch_covered"], report["branch_total"])
PYTHON
exit "$status"
