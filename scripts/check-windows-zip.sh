#!/usr/bin/env bash
# Checks the Windows ZIP: it holds both executables, README.txt and
# registry.example.reg in one folder; each executable's version resource
# names version 3.5 and a description; both run under Wine the way
# README.txt shows, and cvspamutil.exe explains a sample message with the
# record cvspamcmd.exe -s prints; and importing registry.example.reg changes no value of
# the filter's key.
# Usage: scripts/check-windows-zip.sh ZIP   (Wine's WINEPREFIX as set by the caller)
set -euo pipefail
zip="$(realpath "$1")"
work="$(mktemp -d "${TMPDIR:-/tmp}/cvspam-zip-XXXXXX")"
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "zip: FAILED: $*" >&2
  failures=$((failures + 1))
}

unzip -q "$zip" -d "$work"
folder="$work/$(basename "$zip" .zip)"
expected="README.txt cvspamcmd.exe cvspamutil.exe registry.example.reg"
[ "$(cd "$folder" 2>/dev/null && ls | sort | tr '\n' ' ' | sed 's/ $//')" = "$expected" ] ||
  fail "the ZIP does not hold exactly $expected in $(basename "$folder")/"

# The version resource: its strings are UTF-16, each name followed by its
# value.
for program in cvspamcmd cvspamutil; do
  exe="$folder/$program.exe"
  strings -n 3 -el "$exe" > "$work/strings"
  for field in FileVersion ProductVersion; do
    grep -A1 -x "$field" "$work/strings" | tail -1 | grep -qx '3\.5' ||
      fail "$program.exe has no $field 3.5"
  done
  grep -A1 -x FileDescription "$work/strings" | tail -1 | grep -q 'Bayesian spam filter' ||
    fail "$program.exe has no FileDescription"
  grep -A1 -x OriginalFilename "$work/strings" | tail -1 | grep -qx "$program.exe" ||
    fail "$program.exe has no OriginalFilename"
done

# Run as README.txt says: wine, from the folder of the executables.
grep -q 'wine cvspamcmd.exe' "$folder/README.txt" || fail "README.txt does not say how to run it under Wine"
(cd "$folder" && wine cvspamcmd.exe 2>/dev/null || true) | tr -d '\r' > "$work/usage"
grep -q '^Spam Training Command Line Utility. Version 3.5$' "$work/usage" ||
  fail "cvspamcmd.exe from the ZIP did not print its banner"
(cd "$folder" && wine cvspamutil.exe --version 2>/dev/null) | tr -d '\r' | grep -qx 'cvspamutil 3.5' ||
  fail "cvspamutil.exe from the ZIP did not print its version"

# The commands at work on the sample mail: a dictionary made by
# cvspamcmd.exe, a message explained by cvspamutil.exe with the record that
# cvspamcmd.exe -s prints, and the dictionary's figures.
samples="$(cd "$(dirname "$0")/.." && pwd)/samples"
mkdir "$work/run" && cp -r "$samples" "$work/run/samples"
(cd "$work/run" && wine "$folder/cvspamcmd.exe" -c dictionary.txt samples\\spam samples\\ham \
  >/dev/null 2>&1 || true)
# (cvspamcmd's exit status is always 1.)
scored="$(cd "$work/run" && { wine "$folder/cvspamcmd.exe" -s dictionary.txt samples\\score-me.eml \
  2>/dev/null || true; } | tr -d '\r' | grep '^Result=')" || true
explained="$(cd "$work/run" && wine "$folder/cvspamutil.exe" explain dictionary.txt \
  samples\\score-me.eml 2>/dev/null | tr -d '\r' | grep '^Result=')" || true
[ -n "$scored" ] && [ "$scored" = "$explained" ] ||
  fail "cvspamutil.exe explain gave \"$explained\" where cvspamcmd.exe -s gave \"$scored\""
(cd "$work/run" && wine "$folder/cvspamutil.exe" stats dictionary.txt 2>/dev/null) | tr -d '\r' |
  grep -q '^Messages: *18 spam, 18 ham$' || fail "cvspamutil.exe stats did not read the dictionary"

# Importing the example changes no setting of a live filter.
key='HKLM\SOFTWARE\Wow6432Node\Corvistane\Corvistane\Agents\MTA\Filters\MTAFILTER'
wine reg add "$key" /v "Bayesian Training Mode" /t REG_DWORD /d 1 /f >/dev/null 2>&1
wine reg add "$key" /v "Bayesian Purge Significance" /t REG_SZ /d 0.25 /f >/dev/null 2>&1
(cd "$folder" && wine reg import registry.example.reg >/dev/null 2>&1) || fail "reg import registry.example.reg failed"
wineserver -w
wine reg query "$key" 2>/dev/null | tr -d '\r' > "$work/after"
grep -Eq 'Bayesian Training Mode +REG_DWORD +0x1$' "$work/after" ||
  fail "importing registry.example.reg changed \"Bayesian Training Mode\""
grep -Eq 'Bayesian Purge Significance +REG_SZ +0\.25$' "$work/after" ||
  fail "importing registry.example.reg changed \"Bayesian Purge Significance\""
[ "$(grep -c 'REG_' "$work/after")" -eq 2 ] || fail "importing registry.example.reg added values: $(cat "$work/after")"
wine reg delete 'HKLM\SOFTWARE\Wow6432Node\Corvistane' /f >/dev/null 2>&1 || true

[ "$failures" -eq 0 ] || exit 1
echo "zip: $(basename "$zip") holds both executables with version 3.5; they run under Wine; its registry example sets nothing"
