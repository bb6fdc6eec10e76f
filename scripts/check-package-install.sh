#!/usr/bin/env bash
# Installs the Debian package with apt, checks what it put where and that
# the installed tools run with the default host folder, removes it (the
# host folder and its settings stay), purges it and checks that nothing of
# it is left: no file it installed, no /var/lib/cvspamcmd, nothing dpkg
# remembers. For a throwaway machine (CI): as root only, and it refuses to
# run where cvspamcmd is installed or /var/lib/cvspamcmd already exists,
# whose files a purge would delete.
# Usage: scripts/check-package-install.sh cvspamcmd_VERSION_ARCH.deb
set -euo pipefail
deb="$(realpath "$1")"
host=/var/lib/cvspamcmd
if [ "$(id -u)" -ne 0 ]; then
  echo "install check: needs root" >&2
  exit 1
fi
if dpkg-query -W -f='${Status}' cvspamcmd 2>/dev/null | grep -q 'installed\|config-files' || [ -e "$host" ]; then
  echo "install check: cvspamcmd or $host is already on this machine; skipped" >&2
  exit 0
fi
failed=0
check() { if ! eval "$1"; then echo "install check: FAILED: $2" >&2; failed=1; fi; }
export DEBIAN_FRONTEND=noninteractive

echo "install check: apt-get install $(basename "$deb")"
apt-get install -y -qq "$deb" >/dev/null
paths="$(dpkg -L cvspamcmd)"
doc=/usr/share/doc/cvspamcmd
for file in /usr/bin/cvspamcmd /usr/bin/cvspamutil /usr/share/man/man1/cvspamcmd.1.gz \
            /usr/share/man/man1/cvspamutil.1.gz $doc/README.md $doc/registry.example.reg \
            $doc/copyright $doc/examples/score-me.eml $doc/examples/spam/spam-001.eml \
            $doc/examples/ham/ham-001.eml $doc/examples/verify/verify-001.eml; do
  check "[ -f $file ]" "$file is not installed"
done
check '[ "$(stat -c "%U:%G %a" $host)" = "root:root 755" ]' "$host is not a root:root 0755 folder"

# The installed tools, with the default host folder, on the installed
# examples as the manual page shows them.
work="$(mktemp -d)"
(cd "$work" && cp -r $doc/examples samples &&
  env -u CVSPAM_HOST_DIR cvspamcmd -c dictionary.txt samples/spam samples/ham || true) > "$work/out"
check "grep -q '^Dictionary Creation Completed:' $work/out" "cvspamcmd -c on the examples did not complete"
env -u CVSPAM_HOST_DIR cvspamcmd -r >/dev/null || true
check "[ -f $host/registry.reg ]" "cvspamcmd -r wrote no $host/registry.reg"
env -u CVSPAM_HOST_DIR cvspamutil settings > "$work/out" 2>&1 || true
check "grep -q '^Registry: $host/registry.reg' $work/out" "cvspamutil settings does not read $host"
# cvspamutil's commands on the same dictionary and mail.
# (cvspamcmd's exit status is always 1.)
(cd "$work" && { env -u CVSPAM_HOST_DIR cvspamcmd -s dictionary.txt samples/score-me.eml || true; } |
  grep '^Result=' > scored) || true
(cd "$work" && env -u CVSPAM_HOST_DIR cvspamutil explain dictionary.txt samples/score-me.eml |
  grep '^Result=' > explained) || true
check "[ -s $work/scored ] && cmp -s $work/scored $work/explained" \
  "cvspamutil explain does not give the record of cvspamcmd -s"
for command in "stats dictionary.txt" "lookup dictionary.txt your" \
               "convert dictionary.txt dictionary.xml" \
               "evaluate dictionary.xml samples/spam samples/ham" \
               "train --create trained.txt samples/spam samples/ham"; do
  check "(cd $work && env -u CVSPAM_HOST_DIR cvspamutil $command >/dev/null 2>&1)" \
    "cvspamutil $command failed"
done
rm -rf "$work"

echo "install check: apt-get remove cvspamcmd"
apt-get remove -y -qq cvspamcmd >/dev/null
check "[ -f $host/registry.reg ]" "apt-get remove deleted the settings in $host"
echo "install check: apt-get purge cvspamcmd"
apt-get purge -y -qq cvspamcmd >/dev/null
check "! dpkg-query -W cvspamcmd >/dev/null 2>&1" "dpkg still knows cvspamcmd after the purge"
check "[ ! -e $host ]" "$host is left after the purge"
while IFS= read -r path; do
  # Folders shared with other packages (/usr/bin, ...) stay.
  if [ -e "$path" ] && { [ ! -d "$path" ] || [[ "$path" == $doc* ]]; }; then
    check false "$path is left after the purge"
  fi
done <<<"$paths"
[ "$failed" -eq 0 ] || exit 1
echo "install check: installed, used, removed and purged; nothing of it is left"
