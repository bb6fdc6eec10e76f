#!/usr/bin/env bash
# Checks that the README, the documents of docs/, the two manual pages and
# the example registry file agree with the tools themselves:
# - every setting that "cvspamutil settings" reads, with its default, is in
#   the README's tables, in cvspamcmd(1)'s SETTINGS and, commented out at
#   that default, in the example registry file, which sets no value as
#   shipped;
# - the usage text in docs/TROUBLESHOOTING.md is the one cvspamcmd prints,
#   and the manual's synopsis and the README's list of commands have each
#   of its commands with their arguments;
# - every cvspamutil command of "cvspamutil --help" is in cvspamutil(1) and
#   in the README;
# - every cvspamcmd option and cvspamutil command that a document shows in
#   code is one the tools know;
# - every link between the documents leads to a file that is there;
# - both manual pages carry the version the tools print.
# Usage: tests/docs_check.sh CVSPAMCMD CVSPAMUTIL SOURCE_DIR
# A pipe into "grep -q" would fail now and then under pipefail: grep stops
# at its first match, and what still writes into the pipe gets SIGPIPE. The
# tests read a variable or a file instead.
set -uo pipefail
cmd="$1" util="$2" src="$3"
readme="$src/README.md"
troubleshooting="$src/docs/TROUBLESHOOTING.md"
documents=("$readme" "$src"/docs/*.md "$src/docs/README.windows.txt")
# The administrator's daily loop, which the README already shows: these
# cvspamutil commands are being added. Empty this list once "cvspamutil
# --help" lists them.
pending_commands=""
# Documents written elsewhere, which the README already links to. Empty
# this list once they are in docs/.
pending_files=""
manual="$src/docs/cvspamcmd.1"
util_manual="$src/docs/cvspamutil.1"
example="$src/docs/registry.example.reg"
failures=0
fail() {
  echo "docs: $*" >&2
  failures=$((failures + 1))
}

host="$(mktemp -d "${TMPDIR:-/tmp}/cvspam-docs-XXXXXX")"
trap 'rm -rf "$host"' EXIT
export CVSPAM_HOST_DIR="$host"

# ---- Settings: name and default from the tool, one per line "name|default".
settings="$("$util" settings --json | awk -F'"' '
  $2 == "name" { name = $4 }
  $2 == "default" { print name "|" $4 }')"
[ "$(printf '%s\n' "$settings" | grep -c '|')" -ge 6 ] ||
  fail "cvspamutil settings --json gave no list of settings: $settings"
while IFS='|' read -r name default; do
  [ -n "$name" ] || continue
  grep -Fq ".BR \"$name \" \"(" "$manual" ||
    fail "cvspamcmd.1 has no SETTINGS entry for \"$name\""
  grep -Fq "default $default)" <<<"$(grep -F ".BR \"$name \" \"(" "$manual")" ||
    fail "cvspamcmd.1 does not give \"$name\" the default $default"
  grep -Eq "\| \`?$default\`? \|" <<<"$(grep -F "| \`$name\` |" "$readme")" ||
    fail "the README's settings table does not give \"$name\" the default $default"
  if grep -Fq ".BR \"$name \" \"(DWORD," "$manual"; then
    line="$(printf ';"%s"=dword:%08x' "$name" "$default")"
  else
    line=";\"$name\"=\"$default\""
  fi
  grep -Fxq "$line" "$example" || fail "registry.example.reg lacks the line $line"
done <<<"$settings"
grep -n '^"' "$example" | sed 's/^/docs: registry.example.reg sets a value: /' >&2 &&
  failures=$((failures + 1))

# ---- cvspamcmd's usage text, as printed and as documented.
usage="$("$cmd" 2>/dev/null)"
documented="$(awk '/^    \$ cvspamcmd$/ { on = 1; next }
                   on && /^    / { print substr($0, 5); next }
                   on && /^$/ { print; next }
                   on { exit }' "$troubleshooting" | sed -e :a -e '/^\n*$/{$d;N;ba' -e '}')"
[ "$documented" = "$(printf '%s\n' "$usage" | sed -e :a -e '/^\n*$/{$d;N;ba' -e '}')" ] ||
  fail "TROUBLESHOOTING.md's usage text (after \"\$ cvspamcmd\") is not what cvspamcmd prints"
synopsis="$(awk '/^\.SH SYNOPSIS/ { on = 1; next } /^\.SH/ { on = 0 }
                 on && /^\.B \\-/ { if (line != "") print line; line = $2 }
                 on && /^\.I / { sub(/^\.I /, ""); line = line " " $0 }
                 END { if (line != "") print line }' "$manual" | sed 's/\\-/-/g')"
while read -r option arguments; do
  wanted="$(echo "$option $arguments" | sed 's/ *$//')"
  grep -Fxq -e "$wanted" <<<"$synopsis" ||
    fail "cvspamcmd.1's SYNOPSIS lacks \"$wanted\""
  grep -Eq "^    cvspamcmd $wanted +[a-z]" "$readme" ||
    fail "the README's list of commands lacks \"cvspamcmd $wanted\""
done < <(printf '%s\n' "$usage" | grep -E '^    -[a-z]')

# ---- cvspamutil's commands.
commands="$("$util" --help | awk '/^Commands:/ { on = 1; next } on && /^  [a-z]/ { print $1 } on && /^$/ { exit }')"
[ -n "$commands" ] || fail "cvspamutil --help lists no commands"
for command in $commands; do
  grep -Eq "^\.(SS|SH|TP|B|BR|IP) .*\b$command\b" "$util_manual" ||
    fail "cvspamutil.1 does not document the command $command"
  grep -q "cvspamutil $command\b" "$readme" ||
    fail "the README does not mention \"cvspamutil $command\""
done

# ---- What the documents show in code: a span `...` (which may run over a
# line end) or a block indented by four spaces (after "$ " perhaps).
in_code() {
  tr '\n' ' ' <"$1" | grep -oE '`[^`]+`' | tr -d '`'
  grep -E '^    ' "$1" | sed -E 's/^ +(\$ )?//'
}
known_commands=" $(echo $commands) help $pending_commands "
options="$(printf '%s\n' "$usage" | awk '/^    -[a-z]/ { print $1 }')"
for document in "${documents[@]}"; do
  name="${document#"$src"/}"
  while read -r option; do
    grep -Fxq -e "$option" <<<"$options" ||
      fail "$name shows \"cvspamcmd $option\", which cvspamcmd does not know"
  done < <(in_code "$document" | grep -oE '(^|[ |(])cvspamcmd(\.exe)? -[a-zA-Z]+' | awk '{ print $NF }' | sort -u)
  while read -r command; do
    case "$known_commands" in
      *" $command "*) ;;
      *) fail "$name shows \"cvspamutil $command\", which is no cvspamutil command" ;;
    esac
  done < <(in_code "$document" | grep -oE '(^|[ |(])cvspamutil(\.exe)? [a-z]+' | awk '{ print $NF }' | sort -u)
done

# ---- Links between the documents: [text](path), relative, anchors aside.
for document in "$readme" "$src"/docs/*.md; do
  name="${document#"$src"/}"
  while read -r target; do
    path="$(dirname "$document")/${target%%#*}"
    relative="$(realpath -m --relative-to="$src" "$path")"
    case " $pending_files " in *" $relative "*) continue ;; esac
    [ -e "$path" ] || fail "$name links to $target, which is not there"
  done < <(grep -oE '\]\([^)#:]+(#[^)]*)?\)' "$document" | sed -E 's/^\]\(//; s/\)$//')
done

# ---- Versions.
version="$("$util" --version | awk '{ print $2 }')"
grep -q "Version $version\$" <<<"$usage" ||
  fail "cvspamcmd and cvspamutil print different versions"
for page in "$manual" "$util_manual"; do
  head -1 "$page" | grep -q "\"cvspam[a-z]* $version\"" ||
    fail "$(basename "$page") does not carry version $version in its .TH line"
done

[ "$failures" -eq 0 ] || { echo "docs: $failures disagreement(s)" >&2; exit 1; }
echo "docs: the README, docs/, both manual pages and the example registry file agree with the tools"
