#!/usr/bin/env bash
# Builds the programs, then locates the bundled example network's earthquakes with
# `locate` and compiles their catalogue with `catalog`. Results go to out/example/.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
cd "$top"
bash scripts/setup-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)" --target locate catalog >/dev/null
work="$top/out/example"
rm -rf "$work"
mkdir -p "$work"
cp examples/network/* "$work"/
cd "$work"
"$top/build/locate" < locate-answers.txt > locate-console.txt
"$top/build/catalog" < catalog-answers.txt > catalog-console.txt
echo "report:            $work/$(sed -n 1p locate-answers.txt)"
echo "catalogue records: $work/$(sed -n 5p locate-answers.txt)"
echo "catalogue (CP1251): $work/$(sed -n 2p catalog-answers.txt)"
echo "view the catalogue with: iconv -f CP1251 -t UTF-8 '$work/$(sed -n 2p catalog-answers.txt)'"
echo "  (or write it in UTF-8: catalog --document-encoding utf8 ...)"
