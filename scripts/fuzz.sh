#!/usr/bin/env bash
# Builds the libFuzzer targets (preset fuzz: clang, ASan, UBSan) and runs each for
# the given number of seconds, starting from its seed corpus in fuzz/corpus/.
# Usage: scripts/fuzz.sh [seconds-per-target] [target...]   (default 60, all targets)
# What a run finds is kept in build/fuzz/findings/<target>/ (crash-*, timeout-*, oom-*);
# the script fails when any target found something. New inputs that reach new code
# collect in build/fuzz/corpus/<target>/, never in the seed corpus.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
targets=("$@")

cmake --preset fuzz >/dev/null
# Quiet when it builds; a failed build shows its errors rather than ending without a word.
cmake --build --preset fuzz -j8 >build/fuzz/build.log 2>&1 || {
  grep -E 'error|FAILED' build/fuzz/build.log >&2 || tail -n 40 build/fuzz/build.log >&2
  echo "fuzz: the fuzz targets do not build (whole log: build/fuzz/build.log)" >&2
  exit 1
}

# Every target fuzz/CMakeLists.txt builds, unless some are named.
if [ ${#targets[@]} -eq 0 ]; then
  for binary in build/fuzz/fuzz/fuzz_*; do
    [ -x "$binary" ] && targets+=("${binary##*/fuzz_}")
  done
fi

failed=()
for t in "${targets[@]}"; do
  work=build/fuzz/corpus/$t
  findings=build/fuzz/findings/$t
  mkdir -p "$work" "$findings"
  echo "fuzz: $t for ${seconds}s" >&2
  if ! build/fuzz/fuzz/fuzz_"$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -max_len=65536 -print_final_stats=1 -artifact_prefix="$findings/" \
      "$work" fuzz/corpus/"$t" >"$findings/log.txt" 2>&1; then
    failed+=("$t")
    tail -n 40 "$findings/log.txt" >&2
  fi
  grep -E '^stat::number_of_executed_units|^stat::new_units_added' "$findings/log.txt" |
    sed "s/^/fuzz: $t /" >&2 || true
done

if [ ${#failed[@]} -ne 0 ]; then
  echo "fuzz: findings in: ${failed[*]} (see build/fuzz/findings/)" >&2
  exit 1
fi
