#!/usr/bin/env bash
# Builds the tools and every test with AddressSanitizer and
# UndefinedBehaviorSanitizer (preset "sanitizers") into ASAN_BUILD_DIR
# (default: build-asan) and runs the whole test suite. The tests run the
# tool with its standard error thrown away, so every sanitizer report goes to
# a log file instead; the run fails when a test fails or when any log holds
# a report. (A run of the tool that a test kills on purpose can leave an
# empty log file, or one with only the leak checker's complaint that it could
# not stop the dying process's threads: neither is a report.)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${ASAN_BUILD_DIR:-$root/build-asan}"
# shellcheck source=scripts/progress.sh
. "$root/scripts/progress.sh"
"$root/scripts/install-deps.sh" tests
build_all() {
  cmake --preset sanitizers -S "$root" -B "$build" >/dev/null &&
    cmake --build "$build" -j "$(nproc)" >/dev/null
}
progress "sanitizers: building into $build" build_all
logs="$build/sanitizer-logs"
rm -rf "$logs"
mkdir -p "$logs"
export ASAN_OPTIONS="log_path=$logs/asan:detect_leaks=1:halt_on_error=1:abort_on_error=0"
export UBSAN_OPTIONS="log_path=$logs/ubsan:print_stacktrace=1:halt_on_error=1"
echo "sanitizers: running every test"
status=0
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" || status=1

noise='Unable to get registers from thread|LeakSanitizer has encountered a fatal error|^HINT: |Tracer caught signal|^==[0-9]+==$'
reports=()
while IFS= read -r -d '' log; do
  grep -Evq "$noise" "$log" && reports+=("$log")
done < <(find "$logs" -type f -size +0 -print0)
if [ ${#reports[@]} -gt 0 ]; then
  echo "Sanitizer reports:" >&2
  for report in "${reports[@]}"; do
    echo "---- $report" >&2
    head -40 "$report" >&2
  done
  status=1
fi
exit "$status"
