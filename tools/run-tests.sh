#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds every test with the test preset and runs it, after bringing in what
# the tests need and the machine lacks (tools/packages.sh): GoogleTest and
# the stb image headers.
#
#   tools/run-tests.sh [CTEST ARGUMENTS...]
#
# The arguments go to ctest, e.g. one case or one program's cases:
#   tools/run-tests.sh -R '^quarnel_unit_test\.HexItem\.'
# CVT_NO_SETUP=1 skips the check, for libraries that CMake finds elsewhere.
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/packages.sh

need libgtest-dev '/usr/lib/*/cmake/GTest/GTestConfig.cmake'
need libstb-dev /usr/include/stb/stb_image.h
install_needed run-tests "the tests (GoogleTest, stb image headers)"

cmake --preset test
cmake --build --preset test
ctest --preset test "$@"
