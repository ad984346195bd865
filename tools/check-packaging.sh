#!/usr/bin/env bash
# Checks what a user installs: the release build installs the three tools and
# their manual pages, the pages render without a warning, and the Debian and
# tar packages hold the same six files.
#
#   tools/check-packaging.sh        (after cmake --workflow --preset release)
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/release
expected=(bin/quarnel bin/lumbrisoke bin/dravelot
          share/man/man1/quarnel.1 share/man/man1/lumbrisoke.1 share/man/man1/dravelot.1)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "check-packaging: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$work/prefix" >/dev/null
for f in "${expected[@]}"; do
  [ -f "$work/prefix/$f" ] || fail "cmake --install did not install $f"
done

warnings=$(groff -man -ww -z man/*.1 2>&1)
[ -z "$warnings" ] || fail "the manual pages render with warnings: $warnings"

(cd "$build" && cpack -G DEB -B "$work/packages" >/dev/null && cpack -G TGZ -B "$work/packages" >/dev/null)
deb=$(ls "$work"/packages/*.deb)
tgz=$(ls "$work"/packages/*.tar.gz)
deb_files=$(dpkg-deb -c "$deb" | awk '{print $6}')
tgz_files=$(tar -tzf "$tgz")
for f in "${expected[@]}"; do
  grep -q "^\./usr/$f\$" <<<"$deb_files" || fail "$(basename "$deb") lacks /usr/$f"
  grep -q "/$f\$" <<<"$tgz_files" || fail "$(basename "$tgz") lacks $f"
done
echo "check-packaging: install, manual pages, $(basename "$deb") and $(basename "$tgz") as expected"
