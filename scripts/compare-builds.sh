#!/usr/bin/env bash
# Runs two builds of cvspamcmd over the same corpus and compares every
# output and every dictionary they write: -c, -v, -s, -m and -p, with a text
# and an XML dictionary, in calculation modes 0, 1 and 2. The lines that
# give a time in milliseconds are the only ones left out of the comparison.
#
#   bash scripts/compare-builds.sh OLD_CVSPAMCMD NEW_CVSPAMCMD CORPUS
#
# CORPUS holds train/{spam,ham} and test/{spam,ham} (bench/prepare_corpus.py
# lays the public corpus out so). Exits 0 when everything is identical, 1
# with the first differences otherwise.
set -euo pipefail
[ $# -eq 3 ] || { echo "usage: $0 OLD_CVSPAMCMD NEW_CVSPAMCMD CORPUS" >&2; exit 2; }
old="$(realpath "$1")"; new="$(realpath "$2")"; corpus="$(realpath "$3")"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
key='[HKEY_LOCAL_MACHINE\SOFTWARE\Wow6432Node\Corvistane\Corvistane\Agents\MTA\Filters\MTAFILTER]'
spam=("$corpus"/test/spam/*); ham=("$corpus"/test/ham/*)
samples=("${spam[@]:0:40}" "${ham[@]:0:40}")

run_all() {  # BINARY OUTDIR MODE EXT
  local bin="$1" out="$2" mode="$3" ext="$4"
  mkdir -p "$out/host"
  printf 'Windows Registry Editor Version 5.00\n\n%s\n"Bayesian Calculation Mode"=dword:%08x\n' \
    "$key" "$mode" > "$out/host/registry.reg"
  export CVSPAM_HOST_DIR="$out/host"
  local dict="d.$ext"  # relative, so that both runs print the same path
  (
    cd "$out"
    "$bin" -c "$dict" "$corpus/train/spam" "$corpus/train/ham" > c.out 2>&1 || true
    cp "$dict" c.dict
    "$bin" -v "$dict" "$corpus/test/spam" > v-spam.out 2>&1 || true
    "$bin" -v "$dict" "$corpus/test/ham" > v-ham.out 2>&1 || true
    for m in "${samples[@]}"; do "$bin" -s "$dict" "$m"; done > s.out 2>&1 || true
    "$bin" -m "$dict" "$corpus/test/spam" "$corpus/test/ham" > m.out 2>&1 || true
    cp "$dict" m.dict
    "$bin" -p "$dict" > p.out 2>&1 || true
    cp "$dict" p.dict
    sed -i -E '/^Time Taken: [0-9]+ milliseconds/d' ./*.out
    rm -rf host "$dict"
  )
}

status=0
for ext in txt xml; do
  for mode in 0 1 2; do
    run_all "$old" "$work/old-$ext-$mode" "$mode" "$ext"
    run_all "$new" "$work/new-$ext-$mode" "$mode" "$ext"
    if diff -r "$work/old-$ext-$mode" "$work/new-$ext-$mode" > "$work/diff" 2>&1; then
      echo "$ext dictionary, mode $mode: identical ($(cat "$work/old-$ext-$mode"/*.out | wc -l) lines of output, $(ls "$work/old-$ext-$mode"/*.dict | wc -l) dictionaries)"
    else
      echo "$ext dictionary, mode $mode: DIFFERENT"
      head -20 "$work/diff"
      status=1
    fi
  done
done
exit $status
