#!/usr/bin/env bash
# Hardening leg: the whole test suite under AddressSanitizer and UndefinedBehaviorSanitizer (the
# asan-ubsan preset), once more under valgrind memcheck, the concurrency stress tests under
# ThreadSanitizer (the tsan preset), and the two fuzzers (host calls through the effect record, and
# the LV2 entry with time:Position atoms), each for a bounded time from its seed corpus and every
# past finding.
#
#   .ci/legs/hardening.sh [asan] [memcheck] [tsan] [fuzz]     (no argument: all four)
#
# TF_FUZZ_SECONDS (default 40) bounds each fuzzer's run; TF_JOBS (default 2) the parallel jobs.
# A fuzzer finding fails the leg; its input is printed in base64 so it can be taken from the log,
# saved under fuzz/regressions/host_calls/ (or lv2/) and replayed from then on.
set -euo pipefail
cd "$(dirname "$0")/../.."
root="$PWD"
jobs="${TF_JOBS:-2}"
fuzz_seconds="${TF_FUZZ_SECONDS:-40}"
steps=("$@")
[ ${#steps[@]} -eq 0 ] && steps=(asan memcheck tsan fuzz)

timed() {  # timed NAME COMMAND...
  local name="$1"; shift
  local t0=$SECONDS
  echo "--- hardening: $name"
  "$@"
  echo "--- hardening: $name passed in $((SECONDS - t0)) s"
}

# The sanitizers' options are in the preset. The check of the module's exports and dependencies
# is not built there: it is about the module that ships, and a sanitized module needs the
# sanitizer runtimes and the shared C++ runtime on purpose.
asan() {
  cmake --preset asan-ubsan >/dev/null
  cmake --build --preset asan-ubsan -j "$jobs"
  ctest --preset asan-ubsan -j "$jobs"
}

# The audio thread against a host's other threads, with every access checked for data races: any
# report fails the test (halt_on_error, set by the preset). No suppressions.
tsan() {
  cmake --preset tsan >/dev/null
  cmake --build --preset tsan -j "$jobs"
  ctest --preset tsan
}

# Each test program runs once under valgrind with all its tests (ctest -T memcheck would start
# valgrind once per test case). The allocation-counting test replaces the allocator, as valgrind
# does: it is left out.
memcheck() {
  local build="$root/build/memcheck"
  cmake --preset memcheck >/dev/null
  cmake --build --preset memcheck -j "$jobs"
  local logs="$build/memcheck"
  rm -rf "$logs"
  mkdir -p "$logs"
  local programs
  programs="$(cmake -DBUILD_DIR="$build" -DEXCLUDE_LABEL=allocator \
    -P "$root/.ci/legs/memcheck_programs.cmake" 2>&1)"
  [ -n "$programs" ] || { echo "no test program found in $build"; return 1; }

  local n=0 pids=() names=()
  while IFS=$'\t' read -r dir cmdline; do
    n=$((n + 1))
    local log="$logs/$n-$(basename "${cmdline%% *}").log"
    # shellcheck disable=SC2086 # the command line is split into its words on purpose
    (cd "$dir" && exec valgrind --error-exitcode=1 --leak-check=full \
      --errors-for-leak-kinds=definite,indirect --show-leak-kinds=definite,indirect \
      --num-callers=40 --suppressions="$root/tests/hardening/valgrind.supp" \
      $cmdline) >"$log" 2>&1 &
    pids+=($!)
    names+=("$log")
    if [ ${#pids[@]} -ge "$jobs" ]; then
      memcheck_wait "${pids[0]}" "${names[0]}"
      pids=("${pids[@]:1}")
      names=("${names[@]:1}")
    fi
  done <<<"$programs"
  local i
  for i in "${!pids[@]}"; do memcheck_wait "${pids[$i]}" "${names[$i]}"; done
  [ ! -e "$logs/failed" ]
}

memcheck_wait() {  # memcheck_wait PID LOG
  if wait "$1"; then
    echo "memcheck clean: $(basename "$2" .log) ($(grep -Eo '[0-9]+ tests? from [0-9]+ test suites? ran' "$2" | tail -n 1))"
  else
    echo "memcheck FAILED: $(basename "$2" .log); its log:"
    cat "$2"
    touch "$(dirname "$2")/failed"
  fi
}

# Both fuzzers are built, their kept inputs replayed (ctest), then each runs for TF_FUZZ_SECONDS
# from its seeds and every past finding.
fuzz() {
  cmake --preset fuzz >/dev/null
  cmake --build --preset fuzz -j "$jobs" --target tf_host_calls_fuzzer tf_lv2_fuzzer
  # The kept inputs first: seeds and past findings.
  ctest --preset fuzz
  run_fuzzer tf_host_calls_fuzzer host_calls
  run_fuzzer tf_lv2_fuzzer lv2
}

run_fuzzer() {  # run_fuzzer PROGRAM INPUTS: INPUTS names the folders under fuzz/corpus, regressions
  local program="$1" inputs="$2"
  local work
  work="$(mktemp -d)"
  mkdir -p "$work/corpus" "$work/findings"
  cp "$root/fuzz/corpus/$inputs"/* "$work/corpus/"
  local dirs=("$work/corpus")
  if compgen -G "$root/fuzz/regressions/$inputs/*" >/dev/null; then
    dirs+=("$root/fuzz/regressions/$inputs")
  fi
  echo "--- hardening: $program for ${fuzz_seconds} s"
  if ! "$root/build/fuzz/fuzz/$program" -max_total_time="$fuzz_seconds" -timeout=20 \
      -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$work/findings/" "${dirs[@]}" \
      >"$work/log" 2>&1; then
    tail -n 60 "$work/log"
    local finding
    for finding in "$work"/findings/*; do
      [ -e "$finding" ] || continue
      echo "finding $(basename "$finding") of $program, base64 (save it under" \
        "fuzz/regressions/$inputs/):"
      base64 -w 0 "$finding"
      echo
    done
    return 1
  fi
  grep -E "^(Done|stat::number_of_executed_units|stat::new_units_added)" "$work/log" || true
  rm -rf "$work"
}

scripts/install-deps core hardening
for step in "${steps[@]}"; do
  case "$step" in
    asan) timed "asan-ubsan preset" asan ;;
    memcheck) timed "valgrind memcheck" memcheck ;;
    tsan) timed "tsan preset (concurrency)" tsan ;;
    fuzz) timed "host-call and LV2 fuzzers (${fuzz_seconds} s each)" fuzz ;;
    *) echo "unknown step: $step"; exit 2 ;;
  esac
done
