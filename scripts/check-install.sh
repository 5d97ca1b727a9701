#!/usr/bin/env bash
# Checks the build without tests and the install rules: the programs-only configuration
# (tests off, GoogleTest not looked for, warnings as errors) must configure; the programs
# are installed into a fresh prefix and run the bundled example from there, whose
# report, catalogue records and catalogue document must be the golden ones.
#
#   scripts/check-install.sh            install the programs of build/
#   scripts/check-install.sh --fresh    build the programs-only tree in build-install/ and
#                                       install that (CI; under a minute of compiling)
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake -S . -B build-install -DCMAKE_BUILD_TYPE=Release -DQL_TESTS=OFF -DQL_WERROR=ON \
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON >/dev/null
installed=build
if [ "${1:-}" = "--fresh" ]; then
  cmake --build build-install -j"$(nproc)"
  installed=build-install
fi
cmake --install "$installed" --prefix "$work/prefix" >/dev/null

for prog in locate catalog synth catalog-export cards-import fit-model relocate; do
  "$work/prefix/bin/$prog" --version >/dev/null
done
test -f "$work/prefix/share/doc/quakeloc/README.md"
test -f "$work/prefix/share/doc/quakeloc/examples/catalog-settings.txt"

mkdir "$work/run"
cp examples/network/* "$work/run/"
(
  cd "$work/run"
  "$work/prefix/bin/locate" < locate-answers.txt > locate-console.txt
  "$work/prefix/bin/catalog" < catalog-answers.txt > catalog-console.txt
)
for f in report.txt catalog.dat catalog.txt; do
  cmp "$work/run/$f" "$top/tests/golden/$f"
done
echo "check-install.sh: the programs installed from $installed/ run and write the golden files"
