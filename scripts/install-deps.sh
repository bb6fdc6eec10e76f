#!/usr/bin/env bash
# Installs the Debian packages that a build or a test needs, only those
# missing: package names, or these groups of them:
#   tools     what building cvspamcmd and cvspamutil needs (the Build-Depends
#             of debian/control, less debhelper)
#   tests     tools, and what the tests use (GoogleTest, groff, time)
#   package   tests, and what builds and checks the Debian package:
#             build-essential, debhelper, dpkg-dev, lintian, and then
#             whatever else dpkg-checkbuilddeps finds missing of
#             debian/control
#   windows   the MinGW-w64 cross-compiler, GoogleTest's sources and Wine
#   fuzz      clang 14 and its libFuzzer run-time
#   coverage  tests, and gcovr (scripts/coverage.sh)
# Usage: scripts/install-deps.sh GROUP_OR_PACKAGE...
# The package lists are refreshed (apt-get update) once, before the first
# install, and not again for an hour. As root it runs apt-get itself;
# otherwise through sudo.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
packages=()
checkBuildDeps=0
for item in "$@"; do
  case "$item" in
    tools) packages+=(cmake make g++ pkg-config libpugixml-dev libgmime-3.0-dev) ;;
    tests) packages+=(cmake make g++ pkg-config libpugixml-dev libgmime-3.0-dev libgtest-dev groff time) ;;
    package) packages+=(cmake make g++ pkg-config libpugixml-dev libgmime-3.0-dev libgtest-dev groff time
                        build-essential debhelper dpkg-dev lintian)
             checkBuildDeps=1 ;;
    windows) packages+=(cmake make g++-mingw-w64-x86-64 googletest wine wine64 unzip) ;;
    fuzz) packages+=(cmake make pkg-config libpugixml-dev clang-14 libclang-rt-14-dev) ;;
    coverage) packages+=(cmake make g++ pkg-config libpugixml-dev libgmime-3.0-dev libgtest-dev groff time
                         gcovr) ;;
    *) packages+=("$item") ;;
  esac
done
# shellcheck source=scripts/progress.sh
. "$root/scripts/progress.sh"
run=()
if [ "$(id -u)" -ne 0 ] && command -v sudo >/dev/null; then run=(sudo); fi
refreshed=0

aptInstall() { "${run[@]}" apt-get install -y -qq --no-install-recommends "$@" >/dev/null; }

# Installs those of the packages named that are not installed yet.
installMissing() {
  local missing=() package
  for package in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
      [[ " ${missing[*]-} " == *" $package "* ]] || missing+=("$package")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ] && [ ${#run[@]} -eq 0 ]; then
    echo "install-deps: these packages are missing: ${missing[*]}" >&2
    echo "install-deps: install them as root (apt-get install ${missing[*]}), or run this as root" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  if [ "$refreshed" = 0 ] &&
     [ -z "$(find /var/lib/apt/lists -maxdepth 1 -name '*_Packages*' -mmin -60 2>/dev/null | head -1)" ]; then
    progress "install-deps: refreshing the package lists (apt-get update)" \
      "${run[@]}" apt-get update -qq
    refreshed=1
  fi
  echo "install-deps: installing ${missing[*]}"
  progress "install-deps: apt-get install" aptInstall "${missing[@]}"
}

installMissing "${packages[@]}"

# The package build begins with dpkg-checkbuilddeps, which also asks for
# what debian/control does not name (build-essential). What it still finds
# missing is installed by name: without its version, its architecture
# qualifier (":native") or its build profiles, the first of alternatives,
# and the package that provides debhelper-compat.
if [ "$checkBuildDeps" = 1 ]; then
  unmet="$(cd "$root" && dpkg-checkbuilddeps 2>&1 >/dev/null |
           sed -n 's/.*Unmet build dependencies: //p')" || true
  if [ -n "$unmet" ]; then
    read -r -a names <<< "$(printf '%s\n' "$unmet" |
      sed -e 's/([^)]*)//g' -e 's/\[[^]]*\]//g' -e 's/<[^>]*>//g' \
          -e 's/ *| *[^ ]*//g' -e 's/:[a-z0-9-]*//g' -e 's/\bdebhelper-compat\b/debhelper/g')"
    installMissing "${names[@]}"
    if ! (cd "$root" && dpkg-checkbuilddeps); then
      echo "install-deps: dpkg-checkbuilddeps still finds build dependencies missing" >&2
      exit 1
    fi
  fi
fi
