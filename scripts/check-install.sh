#!/usr/bin/env bash
# Builds the programs alone (tests off, GoogleTest not looked for, warnings as errors),
# installs them into a fresh prefix and runs the bundled example from there: the report,
# the catalogue records and the catalogue document must be the golden ones.
#
#   scripts/check-install.sh [BUILD_DIR]     (default build-install)
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
build=${1:-build-install}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DQL_TESTS=OFF -DQL_WERROR=ON \
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON >/dev/null
cmake --build "$build" -j"$(nproc)"
cmake --install "$build" --prefix "$work/prefix" >/dev/null

for prog in locate catalog synth catalog-export cards-import; do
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
echo "check-install.sh: the installed programs run and write the golden files"
