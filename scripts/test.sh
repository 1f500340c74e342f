#!/usr/bin/env bash
# Installs what is missing, checks the formatting, builds with warnings as errors and runs
# every test.
# Usage: scripts/test.sh [preset]   (default: werror; also debug, sanitize, libcxx)
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-werror}

# Ctrl-C (or TERM, HUP) at any moment ends the run by that signal, once what it started
# has ended and its temporary folder is gone; a step that catches the signal and exits
# as if it failed (ninja does) ends it the same way.
run_tmp= tidy_pid=
cleanup() {
  trap '' INT TERM HUP
  if [ -n "$tidy_pid" ]; then
    kill -TERM -- "-$tidy_pid" 2>/dev/null || true
    wait "$tidy_pid" 2>/dev/null || true
  fi
  [ -z "$run_tmp" ] || rm -rf "$run_tmp"
}
on_signal() {
  cleanup
  trap - "$1" EXIT
  kill -s "$1" $$
}
trap cleanup EXIT
trap 'on_signal INT' INT
trap 'on_signal TERM' TERM
trap 'on_signal HUP' HUP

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
  # On Ctrl-C the runner SIGKILLs its whole process group: it gets a group of its own,
  # which this script ends itself, so that the kill never reaches the script.
  python3 -c 'import os, sys; os.setpgid(0, 0); os.execvp(sys.argv[1], sys.argv[1:])' \
    run-clang-tidy -quiet -p "build/$preset" "$PWD/src/" >"build/$preset/clang-tidy.log" 2>&1 &
  tidy_pid=$!
  tidy_status=0
  wait "$tidy_pid" || tidy_status=$?
  tidy_pid=
  [ "$tidy_status" -eq 0 ] || {
    grep -E 'error:|warning:' "build/$preset/clang-tidy.log" >&2 || tail -n 40 "build/$preset/clang-tidy.log" >&2
    echo "test: clang-tidy found the problems above (whole log: build/$preset/clang-tidy.log)" >&2
    exit 1
  }
fi

# Every temporary folder of the run lives in one, removed however the run ends: the unit
# tests' own folders and GoogleTest's captures of output (TEST_TMPDIR, else /tmp) too.
run_tmp=$(mktemp -d "${TMPDIR:-/tmp}/tolvar-tests-XXXXXX")
export TMPDIR=$run_tmp TEST_TMPDIR=$run_tmp
ctest --preset "$preset"
