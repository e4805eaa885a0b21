#!/usr/bin/env bash
# Clang leg: the module, the renderer and every native test suite built with clang 14 (the clang
# preset, warnings as errors) and run under ctest. GCC builds everything else; a second compiler
# catches what one of them lets through.
#
# TF_JOBS (default 2) sets the parallel jobs.
set -euo pipefail
cd "$(dirname "$0")/../.."
jobs="${TF_JOBS:-2}"

scripts/install-deps core clang
cmake --preset clang >/dev/null
cmake --build --preset clang -j "$jobs"
ctest --preset clang -j "$jobs"
