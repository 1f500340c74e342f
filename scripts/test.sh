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

# The naming, bug-prone and performance checks of .clang-tidy, over the build's own sources.
# (setup.sh installs it on Debian and Ubuntu; on macOS it comes with Homebrew's llvm.)
if [ "$preset" = werror ] && ! command -v run-clang-tidy >/dev/null 2>&1; then
  echo "test: run-clang-tidy not found (Homebrew: brew install llvm); the clang-tidy checks are skipped" >&2
elif [ "$preset" = werror ]; then
  run-clang-tidy -quiet -p "build/$preset" "$PWD/src/" >"build/$preset/clang-tidy.log" 2>&1 || {
    grep -E 'error:|warning:' "build/$preset/clang-tidy.log" >&2 || tail -n 40 "build/$preset/clang-tidy.log" >&2
    echo "test: clang-tidy found the problems above (whole log: build/$preset/clang-tidy.log)" >&2
    exit 1
  }
fi

# Every temporary folder of the run lives in one, removed however the run ends (the unit
# tests' own folders too, which a Ctrl-C would otherwise leave).
run_tmp=$(mktemp -d "${TMPDIR:-/tmp}/tolvar-tests-XXXXXX")
trap 'rm -rf "$run_tmp"' EXIT
trap 'rm -rf "$run_tmp"; trap - INT; kill -INT $$' INT
trap 'rm -rf "$run_tmp"; trap - TERM; kill -TERM $$' TERM
export TMPDIR=$run_tmp
ctest --preset "$preset"
