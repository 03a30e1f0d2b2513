#!/usr/bin/env bash
# Builds Kelvora and runs every test. Needs no display.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-deps.sh
cmake --preset default
cmake --build --preset default
ctest --preset default
