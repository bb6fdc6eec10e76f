#!/usr/bin/env bash
# Builds the Debian package of cvspamcmd from debian/ with dpkg-buildpackage
# (debhelper, Debian's hardening flags) in a copy of the source tree under
# PACKAGE_BUILD_DIR (default: build-package), and checks it with lintian:
# any error or warning fails. Prints the path of the .deb last.
#
# DEB_BUILD_OPTIONS is passed on: by default the package build runs the quick
# tests; DEB_BUILD_OPTIONS=nocheck leaves them out.
#
# With CVSPAM_PACKAGE_INSTALL_CHECK=1 (root only) it also installs the
# package with apt, checks what it put where, removes it, purges it and
# checks that nothing of it is left. It refuses to do so on a machine where
# cvspamcmd is installed or /var/lib/cvspamcmd already exists, whose owner's
# files a purge would delete.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${PACKAGE_BUILD_DIR:-$root/build-package}"
"$root/scripts/install-deps.sh" package
(cd "$root" && dpkg-checkbuilddeps) || {
  echo "package: debian/control needs packages that scripts/install-deps.sh did not install" >&2
  exit 1
}

rm -rf "$build"
mkdir -p "$build/src"
# A copy without build folders or version control: dpkg-buildpackage writes
# its build folder and files into the tree, and the results beside it.
tar -C "$root" --exclude='./build*' --exclude='./.git' --exclude='./obj-*' -cf - . |
  tar -C "$build/src" -xf -
echo "package: dpkg-buildpackage -us -uc -b in $build/src (DEB_BUILD_OPTIONS=${DEB_BUILD_OPTIONS:-})"
if ! (cd "$build/src" && umask 022 &&
      dpkg-buildpackage -us -uc -b -j"$(nproc)" > "$build/dpkg-buildpackage.log" 2>&1); then
  tail -40 "$build/dpkg-buildpackage.log" >&2
  echo "package: dpkg-buildpackage failed; the whole log is $build/dpkg-buildpackage.log" >&2
  exit 1
fi
deb="$(ls "$build"/cvspamcmd_*.deb | grep -v dbgsym)"
changes="$(ls "$build"/cvspamcmd_*.changes)"

report="$build/lintian.txt"
# lintian refuses to run as root unless told it may.
echo "package: lintian $(basename "$changes")"
if ! lintian --allow-root --fail-on error,warning --info "$changes" > "$report" 2>&1; then
  cat "$report" >&2
  echo "package: lintian reports errors or warnings in $deb" >&2
  exit 1
fi
cat "$report"

if [ "${CVSPAM_PACKAGE_INSTALL_CHECK:-0}" = 1 ]; then
  host=/var/lib/cvspamcmd
  if [ "$(id -u)" -ne 0 ]; then
    echo "package: the install check needs root" >&2
    exit 1
  fi
  if dpkg-query -W -f='${Status}' cvspamcmd 2>/dev/null | grep -q 'installed' || [ -e "$host" ]; then
    echo "package: cvspamcmd or $host is already on this machine; install check skipped" >&2
  else
    failed=0
    check() { if ! eval "$1"; then echo "package: install check failed: $2" >&2; failed=1; fi; }
    export DEBIAN_FRONTEND=noninteractive
    echo "package: apt-get install $deb, then remove and purge it"
    apt-get install -y -qq "$deb" >/dev/null
    paths="$(dpkg -L cvspamcmd)"
    for file in /usr/bin/cvspamcmd /usr/bin/cvspamutil /usr/share/man/man1/cvspamcmd.1.gz \
                /usr/share/man/man1/cvspamutil.1.gz /usr/share/doc/cvspamcmd/README.md \
                /usr/share/doc/cvspamcmd/registry.example.reg \
                /usr/share/doc/cvspamcmd/examples/score-me.eml; do
      check "[ -f $file ]" "$file is not installed"
    done
    check '[ "$(stat -c "%U:%G %a" $host)" = "root:root 755" ]' "$host is not root:root 0755"
    # The installed tools run on the installed examples with the default
    # host folder, and write their settings there.
    work="$(mktemp -d)"
    examples=/usr/share/doc/cvspamcmd/examples
    (cd "$work" && env -u CVSPAM_HOST_DIR cvspamcmd -c dictionary.txt "$examples/spam" "$examples/ham" || true) > "$work/out"
    check "grep -q '^Dictionary Creation Completed:' $work/out" "cvspamcmd -c on the examples"
    env -u CVSPAM_HOST_DIR cvspamcmd -r >/dev/null || true
    check "[ -f $host/registry.reg ]" "cvspamcmd -r wrote no $host/registry.reg"
    env -u CVSPAM_HOST_DIR cvspamutil settings > "$work/out" || true
    check "grep -q '^Registry: $host/registry.reg' $work/out" "cvspamutil settings does not read $host"
    rm -rf "$work"
    apt-get remove -y -qq cvspamcmd >/dev/null
    check "[ -f $host/registry.reg ]" "apt remove deleted the settings in $host"
    apt-get purge -y -qq cvspamcmd >/dev/null
    check "! dpkg-query -W -f='\${Status}' cvspamcmd 2>/dev/null | grep -q 'installed\|config-files'" \
          "dpkg still knows cvspamcmd after the purge"
    check "[ ! -e $host ]" "$host is left after the purge"
    while IFS= read -r path; do
      # Folders shared with other packages stay.
      if [ -e "$path" ] && [ ! -d "$path" ]; then check false "$path is left after the purge"; fi
    done <<<"$paths"
    for folder in /usr/share/doc/cvspamcmd; do
      check "[ ! -e $folder ]" "$folder is left after the purge"
    done
    [ "$failed" -eq 0 ] || exit 1
    echo "package: installed, used, removed and purged; nothing of it is left"
  fi
fi
echo "$deb"
