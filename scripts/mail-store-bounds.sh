#!/usr/bin/env bash
# Runs cvspamutil on hostile mail stores with its address space limited
# (ulimit -v), and checks that each run ends as it should, with its status
# and without a signal: an mbox of a million header lines, and a message of
# 100 MB in a folder, in an mbox and in a Maildir, trained with --dry-run
# and for real, and imported. The memory a run may take is a small multiple
# of what training reads of a message, never the size of a message or of a
# mail store's headers.
#
# Usage: scripts/mail-store-bounds.sh CVSPAMUTIL
# It runs as the ctest test Bounds.MailStores (label "bounds"):
#   ctest --test-dir build -L bounds --output-on-failure
# Exits 77 (the test is skipped) when the build reads no mail stores.
set -euo pipefail
tool="$(realpath "${1:?usage: mail-store-bounds.sh CVSPAMUTIL}")"
if grep -q "not available in this build" <<<"$("$tool" help import)"; then
  echo "mail-store-bounds: this build reads no mail stores; skipped" >&2
  exit 77
fi
work="$(mktemp -d "${TMPDIR:-/tmp}/cvspam-mailstore-bounds-XXXXXX")"
trap 'rm -rf "$work"' EXIT
limit_kb=$((96 * 1024))
megabyte=1048576

mkdir -p "$work/host" "$work/ham" "$work/big" "$work/Maildir/cur" "$work/Maildir/new" "$work/dicts"
export CVSPAM_HOST_DIR="$work/host"
printf 'Subject: ham\n\nan ordinary ham message\n' >"$work/ham/1.eml"
awk 'BEGIN {
  print "From a@example.com Sat Jan  1 00:00:00 2000"
  for (i = 0; i < 1000000; i++) print "X-Header-" i ": value"
  print ""; print "body"; print ""
  print "From b@example.com Sat Jan  1 00:00:00 2000"; print "Subject: two"; print ""; print "second"
}' >"$work/headers.mbox"
{ printf 'Subject: huge\n\n'; yes 'a line of body text with several words in it' | head -c $((100 * megabyte)) || true; printf '\n'; } >"$work/big/1.eml"
{ printf 'From a@example.com Sat Jan  1 00:00:00 2000\n'; cat "$work/big/1.eml"; printf '\n'; } >"$work/big.mbox"
ln "$work/big/1.eml" "$work/Maildir/cur/1700000000.M1.host:2,S"

failures=0
# run EXPECTED-STATUS WHAT ARGS...: one run under the limit.
run() {
  local expected="$1" what="$2"
  shift 2
  local status=0
  (ulimit -v "$limit_kb"; exec "$tool" "$@") >"$work/out" 2>"$work/err" || status=$?
  if [ "$status" -ne "$expected" ]; then
    echo "FAILED: $what: exit status $status (expected $expected)$([ "$status" -gt 128 ] && echo ", signal $((status - 128))")"
    sed 's/^/  /' "$work/err" | head -5
    failures=$((failures + 1))
  else
    echo "ok: $what"
  fi
}

for store in headers.mbox big big.mbox Maildir; do
  run 0 "train --dry-run of $store" train --create --dry-run "$work/dicts/d.txt" "$work/$store" "$work/ham"
  run 0 "train of $store" train --create "$work/dicts/$store.txt" "$work/$store" "$work/ham"
done
run 0 "import of headers.mbox" import --mbox "$work/headers.mbox" "$work/out-headers"
run 0 "import of big.mbox" import --mbox "$work/big.mbox" "$work/out-big"
if ! cmp -s "$work/big/1.eml" "$work/out-big/000001.eml"; then
  echo "FAILED: the message imported from big.mbox is not the message"
  failures=$((failures + 1))
fi
# Nothing but dictionaries, their backups and their digests beside them.
left="$(cd "$work/dicts" && ls -A | grep -v -E '^\.?[A-Za-z.]+\.txt(\.[0-9]+)?(\.digests)?$' || true)"
if [ -n "$left" ]; then
  echo "FAILED: left beside the dictionaries: $left"
  failures=$((failures + 1))
fi
[ "$failures" -eq 0 ]
