#!/usr/bin/env bash
# Checks scripts/progress.sh, which the long steps of the scripts run under:
# a step that runs longer than the interval prints its periodic lines and
# then how it ended; the step's exit status and standard input pass
# through; no line comes after the step has ended; and a script that dies
# with the ticker running (set -e) does not keep its output open, which
# would hold up whatever reads it.
# Usage: tests/progress_check.sh SOURCE_DIR
set -uo pipefail
src="$1"
failures=0
fail() {
  echo "progress: $*" >&2
  failures=$((failures + 1))
}
work="$(mktemp -d "${TMPDIR:-/tmp}/cvspam-progress-XXXXXX")"
trap 'rm -rf "$work"' EXIT

# What a script printed, with the seconds left out (they depend on the
# machine's load) and a run of periodic lines as one: the lines must count
# up from 1 s, one a second.
shape() {
  awk '
    / still running \([0-9]+ s\)$/ {
      n = $0; sub(/.*\(/, "", n); sub(/ s\)$/, "", n)
      if (n != ++ticks) print "TICK " n " OUT OF ORDER"
      if (ticks == 1) { sub(/ \([0-9]+ s\)$/, ""); print }
      next
    }
    { ticks = 0; sub(/ in [0-9]+ s$/, " in N s"); sub(/ after [0-9]+ s$/, " after N s"); print }'
}

# check NAME SCRIPT EXPECTED: runs SCRIPT with the helper sourced and an
# interval of 1 s, in the background (they mostly sleep), and leaves a file
# in $work/failed when it prints other than EXPECTED. The steps that tick
# run 2.5 s, so that the first tick has time to come on a loaded machine.
mkdir "$work/failed"
check() {
  {
    actual="$(PROGRESS_INTERVAL=1 bash -c ". \"$src/scripts/progress.sh\"; $2" 2>&1 | shape)"
    [ "$actual" = "$3" ] || { fail "$1: printed (seconds left out)
$actual
where it should print
$3"; touch "$work/failed/$BASHPID"; }
  } &
}

check "a long step, and nothing after its end" \
  'progress step sleep 2.5; sleep 1.5; echo end' \
  'step
step: still running
step: done in N s
end'
check "a failing step keeps its status" \
  'progress step bash -c "sleep 2.5; exit 3"; echo "status $?"' \
  'step
step: still running
step: failed after N s
status 3'
check "standard input reaches the step" \
  'echo input | progress step cat' \
  'step
input
step: done in N s'
check "around background jobs" \
  'progress_start jobs; sleep 2.5 & wait $!; progress_stop; sleep 1.5; echo end' \
  'jobs: still running
end'

wait
failures=$((failures + $(ls "$work/failed" | wc -l)))

# A script ended by set -e while its ticker runs: whatever reads its output
# sees the end within a second or so, not at the next tick 30 s on.
cat >"$work/dies.sh" <<SCRIPT
set -e
. "$src/scripts/progress.sh"
progress_start ticker
false
SCRIPT
start=$(date +%s%N)
# (timeout: a ticker that never ends must fail the check, not hang it.)
PROGRESS_INTERVAL=30 bash "$work/dies.sh" | timeout 10 cat >/dev/null
elapsed_ms=$((($(date +%s%N) - start) / 1000000))
[ "$elapsed_ms" -lt 5000 ] ||
  fail "the output of a script that died with its ticker running stayed open for $elapsed_ms ms"

[ "$failures" -eq 0 ] || exit 1
echo "progress: periodic lines, status, input and the end of a step as they should be"
