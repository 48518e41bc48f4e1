#!/usr/bin/env bash
# Installs the build into a fresh prefix and checks what a desktop and a shell will look for.
# Usage: check_install.sh BUILD_DIR
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" > /dev/null
failed=0
expect() {
  if [[ -e $prefix/$1 ]]; then echo "ok: $1"; else echo "MISSING: $1"; failed=1; fi
}
for f in bin/kelvo-cli share/man/man1/kelvo-cli.1.gz share/doc/kelvo/OFL.txt \
         share/doc/kelvo/copyright; do
  expect "$f"
done
if grep -q '^KELVO_GUI:BOOL=ON' "$build/CMakeCache.txt"; then
  for f in bin/kelvo share/applications/dev.kelvo.Kelvo.desktop \
           share/metainfo/dev.kelvo.Kelvo.metainfo.xml \
           share/icons/hicolor/scalable/apps/dev.kelvo.Kelvo.svg; do
    expect "$f"
  done
  for size in 16 24 32 48 64 128 256; do expect "share/icons/hicolor/${size}x${size}/apps/dev.kelvo.Kelvo.png"; done
  desktop-file-validate --no-hints "$prefix/share/applications/dev.kelvo.Kelvo.desktop" || failed=1
  grep -q '^Icon=dev.kelvo.Kelvo$' "$prefix/share/applications/dev.kelvo.Kelvo.desktop" || failed=1
  [[ $("$prefix/bin/kelvo" --version) == Kelvo\ * ]] || { echo "kelvo --version"; failed=1; }
fi
version=$("$prefix/bin/kelvo-cli" --version)
echo "kelvo-cli --version: $version"
[[ $version == "Kelvo $(sed -n 's/^KELVO_VERSION:STRING=//p' "$build/CMakeCache.txt")" ]] || failed=1
# Not grep -q: its early exit would end zcat by SIGPIPE, which pipefail takes for a failure.
zcat "$prefix/share/man/man1/kelvo-cli.1.gz" | grep '^\.SH NAME' > /dev/null || { echo "man page"; failed=1; }
exit $failed
