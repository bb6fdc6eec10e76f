#!/usr/bin/env bash
# Builds the Debian package of cvspamcmd from debian/ with dpkg-buildpackage
# (debhelper, Debian's hardening flags) in a copy of the source tree under
# PACKAGE_BUILD_DIR (default: build-package), and checks it with lintian:
# any error or warning fails. Prints the path of the .deb last.
#
# DEB_BUILD_OPTIONS is passed on: by default the package build runs the quick
# tests; DEB_BUILD_OPTIONS=nocheck leaves them out.
#
# With CVSPAM_PACKAGE_INSTALL_CHECK=1 (root only) it also installs,
# removes and purges the package and checks that nothing of it is left
# (scripts/check-package-install.sh).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${PACKAGE_BUILD_DIR:-$root/build-package}"
# shellcheck source=scripts/progress.sh
. "$root/scripts/progress.sh"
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
# About two and a half minutes on 2 cores with the tests: a line every 15 s.
echo "package: building in $build/src (DEB_BUILD_OPTIONS=${DEB_BUILD_OPTIONS:-})"
if ! progress "package: dpkg-buildpackage -us -uc -b" \
     bash -c 'cd "$1" && umask 022 && dpkg-buildpackage -us -uc -b -j"$(nproc)" > "$2" 2>&1' \
     dpkg-buildpackage "$build/src" "$build/dpkg-buildpackage.log"; then
  tail -40 "$build/dpkg-buildpackage.log" >&2
  echo "package: dpkg-buildpackage failed; the whole log is $build/dpkg-buildpackage.log" >&2
  exit 1
fi
# The copy and its build folder are no longer needed (some 190 MB).
rm -rf "$build/src"
deb="$(ls "$build"/cvspamcmd_*.deb | grep -v dbgsym)"
changes="$(ls "$build"/cvspamcmd_*.changes)"

report="$build/lintian.txt"
# lintian refuses to run as root unless told it may.
if ! progress "package: lintian $(basename "$changes")" \
     bash -c 'lintian --allow-root --fail-on error,warning --info "$1" > "$2" 2>&1' \
     lintian "$changes" "$report"; then
  cat "$report" >&2
  echo "package: lintian reports errors or warnings in $deb" >&2
  exit 1
fi
cat "$report"

if [ "${CVSPAM_PACKAGE_INSTALL_CHECK:-0}" = 1 ]; then
  "$root/scripts/check-package-install.sh" "$deb"
fi
echo "$deb"
