#!/usr/bin/env bash
# Builds stripconv, generates the sample model and converts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build
mkdir -p out
./build/tools/make_sample_model out/sample.model
./build/stripconv out/sample.model out/sample
ls -l out/sample.*
