# Progress for the long steps of the scripts (sourced, not run).
#
#   progress LABEL COMMAND [ARGUMENTS...]
#
# runs COMMAND (a program or a shell function) in the foreground, with its
# standard input, output and exit status, and while it runs prints
# "LABEL: still running (N s)" every PROGRESS_INTERVAL seconds (default 15),
# then "LABEL: done in N s" or "LABEL: failed after N s". It returns
# COMMAND's status. COMMAND runs as the left side of "||": a shell function
# given as COMMAND is not stopped by set -e, so chain its steps with &&.
#
#   progress_start LABEL ... progress_stop
#
# do the same around steps that are not one command (background jobs and
# their waits); progress_stop prints nothing.
#
# The periodic lines come from a background subshell that ends when it is
# stopped, and also by itself as soon as the script that started it is gone
# (a script ended by a failure under set -e, or by Ctrl-C, which background
# jobs of a script ignore). PROGRESS_INTERVAL is a whole number of seconds.

progress_ticker=""

progress_start() {
  local label="$1" interval="${PROGRESS_INTERVAL:-15}" owner=$$
  progress_stop
  (
    elapsed=0
    # It looks for its script every second, so that it holds the script's
    # output (a pipe, say) open for at most a second after the script ends;
    # sleep itself never holds it.
    while sleep 1 </dev/null >/dev/null 2>&1; do
      kill -0 "$owner" 2>/dev/null || exit 0
      elapsed=$((elapsed + 1))
      [ $((elapsed % interval)) -ne 0 ] || echo "$label: still running ($elapsed s)"
    done
  ) &
  progress_ticker=$!
}

progress_stop() {
  if [ -n "$progress_ticker" ]; then
    kill "$progress_ticker" 2>/dev/null || true
    wait "$progress_ticker" 2>/dev/null || true
    progress_ticker=""
  fi
}

progress() {
  local label="$1" started=$SECONDS status=0
  shift
  echo "$label"
  progress_start "$label"
  "$@" || status=$?
  progress_stop
  if [ "$status" -eq 0 ]; then
    echo "$label: done in $((SECONDS - started)) s"
  else
    echo "$label: failed after $((SECONDS - started)) s"
  fi
  return "$status"
}
