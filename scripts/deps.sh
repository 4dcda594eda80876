#!/usr/bin/env bash
# Installs the Debian packages that the build, the tests, the tools, the
# benchmarks and the fuzz stage need, if any are missing.
set -euo pipefail
packages=(
  g++ cmake ninja-build make pkg-config                              # build
  libgtest-dev libcli11-dev libbenchmark-dev                        # tests, command lines, benchmarks
  libpng-dev                                                        # inspect pictures
  libassimp-dev libimagequant-dev libstb-dev                        # import
  assimp-testmodels glmark2-data                                    # real models for the tests
  minetest-data                                                     # real game assets for the tests (12 MB)
  assimp-utils                                                      # the import library's own export, for the tests
  clang-14 libclang-rt-14-dev                                      # fuzz targets
  clang-format                                                      # the formatting check
  libmeshoptimizer-dev                                              # simplification; the strip benchmark's baseline
  zlib1g-dev                                                        # the strip benchmark's level archive
  openarena-081-maps                                                # real game levels for the strip benchmark (40 MB)
  chromium                                                          # inspect tests: the page in a real browser
  python3                                                           # the scene mutation test
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}" >&2
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
fi
