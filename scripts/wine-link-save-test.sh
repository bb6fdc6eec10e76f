#!/usr/bin/env bash
# Checks under Wine that a save of the Windows build through a symbolic link
# replaces the link's target, in the target's folder, and keeps the link.
# The link is a POSIX one, which Wine follows as Windows follows its own
# (Wine makes none itself: its CreateSymbolicLinkW does nothing).
# Usage: scripts/wine-link-save-test.sh WINDOWS_UTIL.exe
# The tool runs under Wine (WINEPREFIX as set by the caller).
set -euo pipefail
tool="$(realpath "$1")"
[ -f "$tool" ] || { echo "wine-link-save: $tool is missing" >&2; exit 1; }
command -v wine >/dev/null || { echo "wine-link-save: wine is missing" >&2; exit 1; }

work="$(mktemp -d "${TMPDIR:-/tmp}/cvspam-link-save-XXXXXX")"
trap 'rm -rf "$work"' EXIT
mkdir "$work/real"
printf 'Token\t3\t2\nhello\t2\t1\nworld\t1\t4\n' > "$work/source.txt"
printf 'Token\t0\t0\n' > "$work/real/dict.txt"
ln -s real/dict.txt "$work/dict.txt"

windows() { local path="Z:$1"; printf '%s' "${path//\//\\}"; }
wine "$tool" convert --force "$(windows "$work/source.txt")" "$(windows "$work/dict.txt")" \
  >/dev/null

failures=0
fail() {
  echo "wine-link-save: FAILED: $*" >&2
  failures=$((failures + 1))
}
[ -L "$work/dict.txt" ] || fail "the link was replaced by a file"
[ "$(readlink "$work/dict.txt")" = real/dict.txt ] || fail "the link points elsewhere"
grep -q '^hello' "$work/real/dict.txt" || fail "the link's target was not saved"
[ "$(ls -A "$work/real")" = dict.txt ] || fail "files left beside the target: $(ls -A "$work/real")"
[ "$(ls -A "$work" | tr '\n' ' ')" = "dict.txt real source.txt " ] ||
  fail "files left beside the link: $(ls -A "$work")"
exit "$failures"
