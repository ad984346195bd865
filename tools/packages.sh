# SPDX-License-Identifier: MIT
# Sourced by tools/build.sh and tools/run-tests.sh: brings in the Debian
# packages that a build needs and the machine lacks. On Debian or Ubuntu they
# are installed with apt-get, as root or through sudo where that needs no
# password, after one line that says so; anywhere else, or without the right
# to install, it names the packages and stops.
#
#   need PACKAGE FILE-PATTERN   notes PACKAGE when no file matches the pattern
#   need_command PACKAGE COMMAND...
#                               notes PACKAGE when none of the commands is found
#   install_needed WHO WHAT     installs what was noted; WHO names the caller
#                               in messages, WHAT says what the packages are for
# A package is noted once, however many needs name it.
# CVT_NO_SETUP=1 skips the installing, for a machine where CMake finds the
# libraries elsewhere.
#
# It also has CMake and CTest use every processor: the presets name no job
# count, and without one Make and CTest run one job at a time.
# CMAKE_BUILD_PARALLEL_LEVEL and CTEST_PARALLEL_LEVEL, where set, still rule.

cvt_processors=$(nproc 2>/dev/null || getconf _NPROCESSORS_ONLN 2>/dev/null || echo 2)
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$cvt_processors}
export CTEST_PARALLEL_LEVEL=${CTEST_PARALLEL_LEVEL:-$cvt_processors}

cvt_packages=()
cvt_note() {
  local noted
  for noted in "${cvt_packages[@]}"; do
    [ "$noted" != "$1" ] || return 0
  done
  cvt_packages+=("$1")
}
need() { compgen -G "$2" >/dev/null || cvt_note "$1"; }
need_command() {
  local package=$1 command
  shift
  for command in "$@"; do
    command -v "$command" >/dev/null 2>&1 && return 0
  done
  cvt_note "$package"
}

install_needed() {
  local who=$1 what=$2
  [ "${CVT_NO_SETUP:-0}" != 1 ] || return 0
  [ ${#cvt_packages[@]} -gt 0 ] || return 0
  local as_root
  if [ "$(id -u)" = 0 ]; then
    as_root=()
  elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
    as_root=(sudo -n)
  else
    as_root=(none)
  fi
  if ! command -v apt-get >/dev/null 2>&1 || [ "${as_root[*]}" = none ]; then
    printf '%s: %s needs %s; install it (Debian: apt-get install %s), or set CVT_NO_SETUP=1 if CMake finds it elsewhere\n' \
      "$who" "$what" "${cvt_packages[*]}" "${cvt_packages[*]}" >&2
    exit 1
  fi
  printf '%s: installing %s (for %s) with apt-get\n' "$who" "${cvt_packages[*]}" "$what" >&2
  local log
  log=$(mktemp)
  if ! { "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q &&
         "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
           apt-get install -y -q --no-install-recommends "${cvt_packages[@]}"; } >"$log" 2>&1; then
    cat "$log" >&2
    rm -f "$log"
    printf '%s: apt-get could not install %s\n' "$who" "${cvt_packages[*]}" >&2
    exit 1
  fi
  rm -f "$log"
}
