#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Static analysis of the tools, their tests and the fuzz targets: clang-tidy
# with the checked-in .clang-tidy over the compile_commands.json of a build,
# then cppcheck. Prints each finding once and exits non-zero if there is any.
#
#   tools/static-analysis.sh [BUILD_DIR]        (default: build/test)
#
# A BUILD_DIR without compile_commands.json is configured first (the test
# preset for build/test); nothing needs to be built. Needs clang-tidy and
# cppcheck (Debian: apt-get install clang-tidy cppcheck).
#
# Left out: bench/, the benchmark's yardstick program, which is no part of
# the tools and is built only to be timed against them.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${1:-build/test}
jobs=$(nproc 2>/dev/null || echo 4)

if [ ! -f "$build/compile_commands.json" ]; then
  if [ "$build" = build/test ]; then
    cmake --preset test >/dev/null
  else
    cmake -S . -B "$build" -DCVT_BUILD_TESTS=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  fi
fi

# The sources of the compile database, then the fuzz targets, which build
# only with clang's libFuzzer and are analysed with flags of their own, and
# platform/windows.cpp, for the Windows target.
mapfile -t sources < <(
  sed -n 's/^ *"file": *"\(.*\)",\{0,1\}$/\1/p' "$build/compile_commands.json" |
    grep -E "^$root/(platform|headertool|converters|inspector|tests)/" | sort -u)
fuzz_sources=("$root"/fuzz/*.cpp)
# The Windows compiler's C++ library folders, for windows.cpp (clang brings
# its own intrinsics and finds the mingw-w64 headers itself).
windows_includes=()
while read -r dir; do
  windows_includes+=("-isystem" "$dir")
done < <(echo | x86_64-w64-mingw32-g++-posix -std=c++20 -E -x c++ - -v 2>&1 |
  sed -n '/#include <...> search starts here/,/End of search list/p' | sed -n 's/^ //p' |
  grep '/c++')
export WINDOWS_INCLUDES="${windows_includes[*]}"
# The folders whose headers the fuzz targets include.
fuzz_includes=()
for dir in platform headertool converters/common converters/pattern converters/program inspector \
  tests/support; do
  fuzz_includes+=("-I$root/$dir")
done
if [ ${#sources[@]} -eq 0 ]; then
  echo "static-analysis: no sources of $root in $build/compile_commands.json" >&2
  exit 2
fi

# Test programs and fuzz targets only: checks that test-only constructs set
# off, each for its reason.
#   cert-err58-cpp  tables of cases and expected texts in static storage; a
#       throw while they are built ends the test program, which is right.
#   readability-function-cognitive-complexity  GoogleTest's assertion macros
#       expand into branches, so a plain table-driven body counts as complex.
#   cert-msc30-c, cert-msc50-cpp, cert-msc32-c, cert-msc51-cpp  generated
#       inputs come from fixed seeds so that a failure repeats; the harness's
#       rand() only varies the names of temporary folders.
#   cert-err34-c  the tests and fuzz targets hold the hex byte lists against
#       sscanf itself.
#   performance-inefficient-vector-operation  argument vectors of a few
#       elements, built once per case.
TEST_RELAXED=-cert-err58-cpp,-readability-function-cognitive-complexity
TEST_RELAXED+=,-cert-msc30-c,-cert-msc50-cpp,-cert-msc32-c,-cert-msc51-cpp
TEST_RELAXED+=,-cert-err34-c,-performance-inefficient-vector-operation

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

status=0

# The house style: every C and C++ source as clang-format leaves it.
mapfile -t formatted < <(git ls-files '*.c' '*.cpp' '*.hpp')
unformatted=()
for file in "${formatted[@]}"; do
  clang-format --style=file "$file" | cmp -s - "$file" || unformatted+=("$file")
done
if [ ${#unformatted[@]} -gt 0 ]; then
  printf '%s: not formatted; run clang-format -i on it\n' "${unformatted[@]}"
  echo "clang-format: ${#unformatted[@]} of ${#formatted[@]} files not formatted"
  status=1
else
  echo "clang-format: clean (${#formatted[@]} files)"
fi

# The licence: every source, script, build file and page names it in its
# first lines. Data, JSON (which has no comments), the Debian templates and
# the texts that are documents of their own are left out.
unlicensed=()
while read -r file; do
  case $file in
    *.json | *.md | LICENSE | .gitignore | *.gitattributes | examples/*.raw | examples/*.words | \
      examples/expected/* | examples/*.png | fuzz/corpus/* | cmake/debian/* | docs/*.png) continue ;;
  esac
  head -n 3 "$file" | grep -q 'SPDX-License-Identifier: MIT' || unlicensed+=("$file")
done < <(git ls-files)
if [ ${#unlicensed[@]} -gt 0 ]; then
  printf '%s: no SPDX-License-Identifier line\n' "${unlicensed[@]}"
  status=1
else
  echo "licence lines: clean"
fi

tidy_one() {
  local file=$1 log
  log=$(mktemp -p "$tmp" tidy.XXXXXX)
  local relax=() fuzz_includes windows_includes
  read -r -a fuzz_includes <<<"$FUZZ_INCLUDES"
  read -r -a windows_includes <<<"$WINDOWS_INCLUDES"
  case $file in
    */tests/* | */fuzz/*) relax=(--checks="$TEST_RELAXED") ;;
  esac
  case $file in
    */fuzz/*) clang-tidy --quiet "${relax[@]}" "$file" -- -std=c++20 "${fuzz_includes[@]}" ;;
    */platform/windows.cpp)
      clang-tidy --quiet "$file" -- -std=c++20 --target=x86_64-w64-mingw32 \
        "${windows_includes[@]}" "-I$root/platform" ;;
    *) clang-tidy --quiet -p "$build" "${relax[@]}" "$file" ;;
  esac >"$log" 2>&1 || echo "$file" >>"$log.failed"
}
export -f tidy_one
export tmp root build TEST_RELAXED
# Arrays do not pass through the environment: each tidy_one takes them again.
export FUZZ_INCLUDES="${fuzz_includes[*]}"

printf '%s\n' "${sources[@]}" "${fuzz_sources[@]}" "$root/platform/windows.cpp" |
  xargs -P "$jobs" -I{} bash -c 'tidy_one "$1"' _ {}
if compgen -G "$tmp/*.failed" >/dev/null; then
  # Each finding once, though a header's may come from several files.
  findings=$(cat "$tmp"/tidy.?????? | grep -E '^[^ ].*:[0-9]+:[0-9]+: (error|warning):' |
    sed "s|^$root/||" | sort -u || true)
  if [ -n "$findings" ]; then
    echo "$findings"
  else
    cat "$tmp"/tidy.??????  # failed without a finding: show why
  fi
  echo "clang-tidy: findings in $(cat "$tmp"/*.failed | wc -l) of $((${#sources[@]} + ${#fuzz_sources[@]})) files"
  status=1
else
  echo "clang-tidy: clean (${#sources[@]} + ${#fuzz_sources[@]} files)"
fi

# cppcheck, each suppression for its reason:
#   missingIncludeSystem  cppcheck reads the standard headers from its own
#       library descriptions (std, posix, googletest), not from the system.
#   useStlAlgorithm  a loop of one push_back reads as plainly as
#       std::transform with a back_inserter.
cppcheck_options=(
  --enable=warning,style,performance,portability --inconclusive
  --library=posix --library=googletest --inline-suppr
  --suppress=missingIncludeSystem --suppress=useStlAlgorithm
  --error-exitcode=1 --quiet -j "$jobs"
  --template='{file}:{line}:{column}: {severity}: {message} [{id}]'
)
cppcheck_status=0
cppcheck "${cppcheck_options[@]}" --project="$build/compile_commands.json" -i bench/ ||
  cppcheck_status=1
cppcheck "${cppcheck_options[@]}" --std=c++20 --language=c++ --library=windows -D_WIN32 \
  "-I$root/platform" platform/windows.cpp || cppcheck_status=1
cppcheck "${cppcheck_options[@]}" --std=c++20 --language=c++ "${fuzz_includes[@]}" \
  "${fuzz_sources[@]}" || cppcheck_status=1
if [ $cppcheck_status -ne 0 ]; then
  echo "cppcheck: findings"
  status=1
else
  echo "cppcheck: clean"
fi
exit $status
