#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds every test with the test preset and runs it, after bringing in what
# the tests need and the machine lacks: GoogleTest. On Debian or Ubuntu the
# missing packages are installed with apt-get (as root, or through sudo where
# that needs no password); anywhere else it says what to install and stops.
#
#   tools/run-tests.sh [CTEST ARGUMENTS...]
#
# The arguments go to ctest, e.g. one case or one program's cases:
#   tools/run-tests.sh -R '^quarnel_unit_test\.HexItem\.'
# CVT_NO_SETUP=1 skips the check, for a GoogleTest that CMake finds elsewhere.
set -euo pipefail
cd "$(dirname "$0")/.."
say() { printf 'run-tests: %s\n' "$*" >&2; }

# The Debian packages the test preset needs, each with a file that shows it
# is there.
packages=()
need() { compgen -G "$2" >/dev/null || packages+=("$1"); }
if [ "${CVT_NO_SETUP:-0}" != 1 ]; then
  need libgtest-dev '/usr/lib/*/cmake/GTest/GTestConfig.cmake'
fi

if [ ${#packages[@]} -gt 0 ]; then
  if [ "$(id -u)" = 0 ]; then
    as_root=()
  elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
    as_root=(sudo -n)
  else
    as_root=(none)
  fi
  if ! command -v apt-get >/dev/null 2>&1 || [ "${as_root[*]}" = none ]; then
    say "the tests need ${packages[*]} (GoogleTest); install it (Debian: apt-get install ${packages[*]}), or set CVT_NO_SETUP=1 if CMake finds GoogleTest elsewhere"
    exit 1
  fi
  say "installing ${packages[*]} (GoogleTest) with apt-get"
  log=$(mktemp)
  trap 'rm -f "$log"' EXIT
  if ! { "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q &&
         "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
           apt-get install -y -q --no-install-recommends "${packages[@]}"; } >"$log" 2>&1; then
    cat "$log" >&2
    say "apt-get could not install ${packages[*]}"
    exit 1
  fi
fi

cmake --preset test
cmake --build --preset test
ctest --preset test "$@"
