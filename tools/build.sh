#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the tools, optimised, with the release preset, after bringing in
# what the build needs and the machine lacks (tools/packages.sh): the stb
# image headers that cvinspect reads and writes PNG pictures with.
#
#   tools/build.sh [PRESET]
#
# PRESET is a workflow preset, release when none is given (package for the
# Debian package). CVT_NO_SETUP=1 skips the check, for headers that CMake
# finds elsewhere (CVT_STB_INCLUDE_DIR).
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/packages.sh

need libstb-dev /usr/include/stb/stb_image.h
install_needed build "the tools (stb image headers)"

cmake --workflow --preset "${1:-release}"
