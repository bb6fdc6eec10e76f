#!/usr/bin/env bash
# Installs the Debian packages that a build or a test needs, only those
# missing: package names, or these groups of them:
#   tools     what building cvspamcmd and cvspamutil needs (the Build-Depends
#             of debian/control, less debhelper)
#   tests     tools, and what the tests use (GoogleTest, groff, time)
#   package   tests, and what builds and checks the Debian package
#   windows   the MinGW-w64 cross-compiler, GoogleTest's sources and Wine
#   fuzz      clang 14 and its libFuzzer run-time
# Usage: scripts/install-deps.sh GROUP_OR_PACKAGE...
# The package lists are refreshed (apt-get update) once, before the first
# install, and not again for an hour. As root it runs apt-get itself;
# otherwise through sudo.
set -euo pipefail
packages=()
for item in "$@"; do
  case "$item" in
    tools) packages+=(cmake make g++ pkg-config libpugixml-dev libgmime-3.0-dev) ;;
    tests) packages+=(cmake make g++ pkg-config libpugixml-dev libgmime-3.0-dev libgtest-dev groff time) ;;
    package) packages+=(cmake make g++ pkg-config libpugixml-dev libgmime-3.0-dev libgtest-dev groff time
                        debhelper dpkg-dev lintian) ;;
    windows) packages+=(cmake make g++-mingw-w64-x86-64 googletest wine wine64 unzip) ;;
    fuzz) packages+=(cmake make pkg-config libpugixml-dev clang-14 libclang-rt-14-dev) ;;
    *) packages+=("$item") ;;
  esac
done
missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    [[ " ${missing[*]-} " == *" $package "* ]] || missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

run=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null; then
    echo "install-deps: these packages are missing: ${missing[*]}" >&2
    echo "install-deps: install them as root (apt-get install ${missing[*]}), or run this as root" >&2
    exit 1
  fi
  run=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
if [ -z "$(find /var/lib/apt/lists -maxdepth 1 -name '*_Packages*' -mmin -60 2>/dev/null | head -1)" ]; then
  echo "install-deps: refreshing the package lists (apt-get update)"
  "${run[@]}" apt-get update -qq
fi
echo "install-deps: installing ${missing[*]}"
"${run[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
