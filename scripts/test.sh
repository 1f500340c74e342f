#!/usr/bin/env bash
# Installs what is missing, checks the formatting, builds with warnings as errors and runs
# every test.
# Usage: scripts/test.sh [preset]   (default: werror; also debug, sanitize, libcxx)
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-werror}

bash scripts/setup.sh --test

# Unformatted code fails here, before the build, with the offending lines shown.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git ls-files -z -- '*.cpp' '*.h'
else
  find src tests bench \( -name '*.cpp' -o -name '*.h' \) -print0
fi | xargs -0 clang-format --dry-run --Werror || {
  echo "test: the files above are not formatted: run clang-format -i on them" >&2
  exit 1
}

cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"

# Every temporary folder of the run lives in one, removed however the run ends (the unit
# tests' own folders too, which a Ctrl-C would otherwise leave).
run_tmp=$(mktemp -d "${TMPDIR:-/tmp}/tolvar-tests-XXXXXX")
trap 'rm -rf "$run_tmp"' EXIT
trap 'rm -rf "$run_tmp"; trap - INT; kill -INT $$' INT
trap 'rm -rf "$run_tmp"; trap - TERM; kill -TERM $$' TERM
export TMPDIR=$run_tmp
ctest --preset "$preset"
