#!/usr/bin/env bash
# Builds the libFuzzer targets (clang), replays every kept regression input and every seed, then
# fuzzes each target briefly, two at a time.
#
#   scripts/fuzz.sh                     the short pass CI runs
#   scripts/fuzz.sh run TARGET SECONDS [libFuzzer flags...]
#                                       one longer run; new inputs go to build/fuzz/corpus/TARGET
#
# FUZZ_SECONDS (default 25) is each target's time in the short pass, FUZZ_JOBS (default 2) how
# many run at once, FUZZ_BUILD_JOBS the build's parallelism; FUZZ_SKIP_BUILD=1 runs what is built.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build/fuzz"
bin="$build/tests/fuzz"
samples="$root/../shared/samples"
kept="$root/tests/fuzz/regressions"
seeds_in_tree="$root/tests/fuzz/seeds"
seconds="${FUZZ_SECONDS:-25}"
jobs="${FUZZ_JOBS:-2}"

targets=(read_csv read_tsv read_xml read_xlsx read_xls read_htm read_html xlsx_parts
  inspect_columns evaluate extract_oos_metrics multipart_form)

build_targets() {
  CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_FUZZ=ON \
    -DCORVANE_TESTS=OFF -DCORVANE_BENCHMARKS=OFF >/dev/null
  cmake --build "$build" -j"${FUZZ_BUILD_JOBS:-$(nproc)}" --target corvane_fuzz_targets >/dev/null
}

# The sample files a target starts from (read where they lie: nothing is copied into the tree).
sample_files() {
  local pattern
  case "$1" in
    read_csv | read_tsv) pattern='.*\.csv' ;;
    read_xml) pattern='.*\.xml' ;;
    read_xlsx) pattern='.*\.xlsx' ;;
    read_xls) pattern='.*\.xls' ;;
    read_htm | read_html) pattern='.*\.html?' ;;
    inspect_columns | evaluate | extract_oos_metrics) pattern='.*\.(csv|xml|xlsx|html?)' ;;
    *) return 0 ;;
  esac
  [ -d "$samples" ] && find "$samples" -type f -regextype posix-extended -regex "$pattern" | sort
}

# Seed folders of a target: its kept inputs, its hand-made seeds and, for the part-list target,
# the sample workbooks unpacked into part lists (made in the build folder).
seed_folders() {
  local target="$1"
  mkdir -p "$kept/$target"
  echo "$kept/$target"
  [ -d "$seeds_in_tree/$target" ] && echo "$seeds_in_tree/$target"
  if [ "$target" = xlsx_parts ]; then
    local parts="$build/seeds/xlsx_parts"
    # shellcheck disable=SC2046
    "$bin/xlsx_parts_seeds" "$parts" $(sample_files read_xlsx)
    echo "$parts"
  fi
}

# Options every run shares: a hang or a runaway allocation is a finding, as is any leak.
common_flags=(-rss_limit_mb=2048 -malloc_limit_mb=2048 -timeout=20 -detect_leaks=1)
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"

# The legacy-workbook library's own faults (it crashes, loops and reads out of bounds on damaged
# files) are contained in the application, which runs it in a worker process; read_xls runs it
# in-process, so its reports are sorted: one whose innermost frame of code, past the sanitizer
# runtime and the C library, lies in that library is the library's; any other is a finding.
is_library_fault() {
  local frame
  frame="$(grep -E '^ +#[0-9]+ 0x' "$1" | grep -vE '__interceptor_|__asan|__sanitizer|__lsan|__ubsan|fuzzer::| in (malloc|calloc|realloc) |libc\.so|/sysdeps/' |
    head -1)"
  [[ "$frame" == *libfreexl* ]]
}

# Runs one input of read_xls; fails unless it passes or stops only on the library's own fault.
replay_legacy_input() {
  local input="$1" report="$build/logs/read_xls.replay.one.log"
  "$bin/fuzz_read_xls" "${common_flags[@]}" -timeout=10 "$input" >"$report" 2>&1 && return 0
  is_library_fault "$report" && { echo "     contained library fault: ${input#"$root"/}"; return 0; }
  echo "FAIL replay read_xls on $input"
  tail -40 "$report"
  return 1
}

# Runs every kept input and seed of the target once.
replay() {
  local target="$1" folders files
  mapfile -t folders < <(seed_folders "$target")
  mapfile -t files < <(sample_files "$target")
  local inputs=()
  for folder in "${folders[@]}"; do
    while IFS= read -r file; do inputs+=("$file"); done < <(find "$folder" -type f | sort)
  done
  inputs+=("${files[@]}")
  [ ${#inputs[@]} -eq 0 ] && return 0
  if [ "$target" = read_xls ]; then
    for input in "${inputs[@]}"; do replay_legacy_input "$input" || return 1; done
    echo "ok   replay read_xls (${#inputs[@]} inputs)"
    return 0
  fi
  "$bin/fuzz_$target" "${common_flags[@]}" "${inputs[@]}" >"$build/logs/$target.replay.log" 2>&1 ||
    { echo "FAIL replay $target (see $build/logs/$target.replay.log)"; tail -40 "$build/logs/$target.replay.log"; return 1; }
  echo "ok   replay $target (${#inputs[@]} inputs)"
}

# Fuzzes the target for the given time from its seeds; further flags go to libFuzzer.
fuzz_for() {
  local target="$1" time="$2"
  shift 2
  local corpus="$build/corpus/$target" folders files links
  mkdir -p "$corpus" "$build/findings/$target"
  mapfile -t folders < <(seed_folders "$target")
  mapfile -t files < <(sample_files "$target")
  links="$build/samples/$target"
  rm -rf "$links" && mkdir -p "$links"
  [ ${#files[@]} -gt 0 ] && ln -sf "${files[@]}" "$links/"
  local dictionary=() contained=()
  # The library's faults must not end the run: read_xls keeps going past them, and its findings
  # are sorted afterwards.
  [ "$target" = read_xls ] && contained=(-fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 -timeout=10)
  case "$target" in
    read_xml | read_xlsx | xlsx_parts) dictionary=(-dict="$root/tests/fuzz/dicts/xml.dict") ;;
    read_htm | read_html) dictionary=(-dict="$root/tests/fuzz/dicts/html.dict") ;;
  esac
  local findings="$build/findings/$target" log="$build/logs/$target.fuzz.log"
  "$bin/fuzz_$target" "${common_flags[@]}" "${dictionary[@]}" "${contained[@]}" -max_total_time="$time" \
    -print_final_stats=1 -artifact_prefix="$findings/" "$@" "$corpus" "${folders[@]}" "$links" >"$log" 2>&1 ||
    { echo "FAIL fuzz $target (see $log)"; tail -60 "$log"; return 1; }
  if [ "$target" = read_xls ]; then
    local finding
    for finding in "$findings"/*; do
      [ -f "$finding" ] || continue
      replay_legacy_input "$finding" >/dev/null || { replay_legacy_input "$finding"; return 1; }
      rm -f "$finding"  # the library's own: nothing of ours to keep
    done
  fi
  local runs
  runs="$(grep -oE '(stat::number_of_executed_units: |^#)[0-9]+' "$log" | tail -1 | grep -oE '[0-9]+$')"
  echo "ok   fuzz $target ${time}s, ${runs:-?} runs"
}

mkdir -p "$build/logs"
if [ "${1:-}" = run ]; then
  [ $# -ge 3 ] || { echo "usage: scripts/fuzz.sh run TARGET SECONDS [libFuzzer flags...]" >&2; exit 2; }
  [ -n "${FUZZ_SKIP_BUILD:-}" ] || build_targets
  fuzz_for "$2" "$3" "${@:4}"
  exit
fi

build_targets
export -f replay fuzz_for seed_folders sample_files is_library_fault replay_legacy_input
export root build bin samples kept seeds_in_tree
export common_flags_line="${common_flags[*]}"
# Each target replays its inputs, then fuzzes with small inputs; FUZZ_JOBS targets at a time.
printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c '
  common_flags=($common_flags_line)
  replay {} && fuzz_for {} '"$seconds"' -max_len=32768'
