#!/usr/bin/env bash
# Regenerates the reviewed expected output of the bundled example (tests/golden/):
# the report, the catalogue record file and the catalogue document. Run it after a
# deliberate change of the output, then review `git diff tests/golden` before
# committing: every changed line is a change users will see.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
cd "$top"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)" --target locate catalog >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp examples/network/* "$work"/
( cd "$work" && "$top/build/locate" < locate-answers.txt > /dev/null && "$top/build/catalog" < catalog-answers.txt > /dev/null )
mkdir -p tests/golden
for f in $(sed -n '1p;5p' examples/network/locate-answers.txt) $(sed -n 2p examples/network/catalog-answers.txt); do
  cp "$work/$f" "tests/golden/$f"
done
echo "regenerated: $(ls tests/golden | tr '\n' ' ')"
