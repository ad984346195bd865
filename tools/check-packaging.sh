#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks what a user installs and what a packager ships:
# - the release configuration, built in a folder of its own
#   (build/check-packaging, so that build/release and its install_manifest.txt
#   stay the user's), installs the tools, their manual pages, cvinspect's bash
#   completion and the licence, and its .tgz holds the same files;
# - the package build's .deb (made by its workflow) holds the tools, the compressed pages, the
#   completion, the copyright file and changelog.gz, and lintian finds no error or warning;
# - every page renders without a warning or a replacement mark under
#   groff -ww (plain and -Tutf8), mandoc -Tlint and mandoc -Tutf8, and fits
#   80 columns under man -l and mandoc (tools/check-pages.sh);
# - the pages and both packages carry the project's version.
# The tools come from the build's tools.txt, so every tool and its page is
# checked. A checker that is missing is installed first, as tools/packages.sh
# installs packages, or named with its Debian package before anything is
# checked.
#
#   cmake --workflow --preset package && tools/check-packaging.sh
set -euo pipefail
cd "$(dirname "$0")/.."
release=build/check-packaging
package=build/package
fail() { echo "check-packaging: $*" >&2; exit 1; }

. tools/packages.sh
need_command groff-base groff
need_command mandoc mandoc
need_command lintian lintian
need_command dpkg dpkg-deb
need_command gzip gzip
install_needed check-packaging "the checkers of the pages and packages"
[ -f "$package/tools.txt" ] || fail "$package is not built: run cmake --workflow --preset package"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --preset release -B "$release" -DCVT_BUILD_BENCH=OFF >/dev/null
cmake --build "$release" >/dev/null
export LC_ALL=C.UTF-8

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$release/CMakeCache.txt")
[ -n "$version" ] || fail "no project version in $release/CMakeCache.txt"
package_version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$package/CMakeCache.txt")
[ "$package_version" = "$version" ] || fail "$package has version $package_version, $release $version"
mapfile -t tools <"$release/tools.txt"
doc=share/doc/cassette-vision-tools
completion=share/bash-completion/completions/cvinspect

# The release build: install and .tgz.
expected=("$doc/LICENSE" "$completion")
for tool in "${tools[@]}"; do
  expected+=("bin/$tool" "share/man/man1/$tool.1")
done
cmake --install "$release" --prefix "$work/prefix" >/dev/null
for f in "${expected[@]}"; do
  [ -f "$work/prefix/$f" ] || fail "cmake --install did not install $f"
done
cmp -s "$work/prefix/$completion" completion/cvinspect.bash ||
  fail "the installed $completion is not completion/cvinspect.bash"
(cd "$release" && cpack -G TGZ -B "$work/tgz" >/dev/null)
tgz=$(ls "$work"/tgz/*.tar.gz)
case $(basename "$tgz") in
  cassette-vision-tools-"$version"-*) ;;
  *) fail "$(basename "$tgz") is not named for version $version" ;;
esac
tgz_files=$(tar -tzf "$tgz")
for f in "${expected[@]}"; do
  grep -q "/$f\$" <<<"$tgz_files" || fail "$(basename "$tgz") lacks $f"
done

# The pages, as installed: four renderings, each without a warning, and the
# UTF-8 ones without a replacement mark (mandoc's <?>, U+FFFD).
pages=()
for tool in "${tools[@]}"; do
  page="$work/prefix/share/man/man1/$tool.1"
  pages+=("$page")
  grep -q "^\.TH .*\"cassette-vision-tools $version\"" "$page" ||
    fail "$tool.1 does not carry version $version: $(head -n 1 "$page")"
  groff_plain=$(groff -man -ww -z "$page" 2>&1)
  [ -z "$groff_plain" ] || fail "groff -man -ww warns on $tool.1: $groff_plain"
  groff_utf8=$(groff -man -ww -Tutf8 "$page" 2>&1 >"$work/$tool.groff") || true
  [ -z "$groff_utf8" ] || fail "groff -man -ww -Tutf8 warns on $tool.1: $groff_utf8"
  lint=$(mandoc -Tlint -Wall "$page" 2>&1) || fail "mandoc -Tlint fails on $tool.1: $lint"
  [ -z "$lint" ] || fail "mandoc -Tlint warns on $tool.1: $lint"
  mandoc_utf8=$(mandoc -Tutf8 "$page" 2>&1 >"$work/$tool.mandoc") || fail "mandoc -Tutf8 fails on $tool.1"
  [ -z "$mandoc_utf8" ] || fail "mandoc -Tutf8 warns on $tool.1: $mandoc_utf8"
  for rendering in groff mandoc; do
    if grep -q -e '<?>' -e $'\xef\xbf\xbd' "$work/$tool.$rendering"; then
      fail "$rendering -Tutf8 shows replacement marks in $tool.1: $(grep -e '<?>' -e $'\xef\xbf\xbd' "$work/$tool.$rendering" | head -n 3)"
    fi
  done
done

tools/check-pages.sh "${pages[@]}" >/dev/null || fail "the pages do not fit 80 columns"

# The package build: .deb contents, version and lintian.
debs=("$package"/cassette-vision-tools_"$version"_*.deb)
[ -f "${debs[0]}" ] || fail "$package holds no .deb of version $version: run cmake --workflow --preset package"
deb=${debs[0]}
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] ||
  fail "$(basename "$deb") has version $(dpkg-deb -f "$deb" Version), the project $version"
deb_expected=("$doc/copyright" "$doc/changelog.gz" "$completion")
for tool in "${tools[@]}"; do
  deb_expected+=("bin/$tool" "share/man/man1/$tool.1.gz")
done
deb_files=$(dpkg-deb -c "$deb" | awk '{print $6}')
for f in "${deb_expected[@]}"; do
  grep -q "^\./usr/$f\$" <<<"$deb_files" || fail "$(basename "$deb") lacks /usr/$f"
done
dpkg-deb --fsys-tarfile "$deb" | tar -xOf - "./usr/$doc/changelog.gz" | gzip -dc |
  head -n 1 | grep -q "^cassette-vision-tools ($version) " ||
  fail "the changelog in $(basename "$deb") does not start with version $version"
for tool in "${tools[@]}"; do
  dpkg-deb --fsys-tarfile "$deb" | tar -xOf - "./usr/share/man/man1/$tool.1.gz" | gzip -dc |
    cmp -s - "$work/prefix/share/man/man1/$tool.1" ||
    fail "$tool.1.gz in $(basename "$deb") differs from the page the release build installs"
done
dpkg-deb --fsys-tarfile "$deb" | tar -xOf - "./usr/$completion" | cmp -s - completion/cvinspect.bash ||
  fail "/usr/$completion in $(basename "$deb") is not completion/cvinspect.bash"
# Informational tags (I:) are shown but do not fail the check.
lintian_status=0
lintian_output=$(lintian --info --display-info --fail-on error,warning "$deb" 2>&1) || lintian_status=$?
[ -z "$lintian_output" ] || printf '%s\n' "$lintian_output"
[ "$lintian_status" -eq 0 ] || fail "lintian finds errors or warnings in $(basename "$deb")"

echo "check-packaging: version $version; install, $(basename "$tgz"), $(basename "$deb") (lintian: no error or warning) and the pages of ${tools[*]} as expected"
