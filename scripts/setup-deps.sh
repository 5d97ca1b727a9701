#!/usr/bin/env bash
# Installs what the build needs when it is missing (Debian): a C++ compiler, CMake,
# GoogleTest, pugixml and nlohmann-json, and for the optional parts Google Benchmark, clang and xmllint.
# --browser adds Chromium and libpng for the map's browser test (not part of --all).
set -euo pipefail
need=()
command -v g++ >/dev/null || need+=(g++)
command -v cmake >/dev/null || need+=(cmake)
[ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
[ -f /usr/include/pugixml.hpp ] || need+=(libpugixml-dev)
[ -f /usr/include/nlohmann/json.hpp ] || need+=(nlohmann-json3-dev)
if [ "${1:-}" = "--all" ]; then
  [ -f /usr/include/benchmark/benchmark.h ] || need+=(libbenchmark-dev)
  command -v clang++ >/dev/null || need+=(clang)
  command -v xmllint >/dev/null || need+=(libxml2-utils)
fi
for arg in "$@"; do
  if [ "$arg" = "--browser" ]; then
    command -v chromium >/dev/null || need+=(chromium)
    [ -f /usr/include/png.h ] || need+=(libpng-dev)
  fi
done
if [ ${#need[@]} -gt 0 ]; then
  echo "installing: ${need[*]}"
  if [ "$(id -u)" = 0 ]; then
    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}"
  else
    sudo apt-get update -qq && sudo DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}"
  fi
fi
