#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite: once as a release build, once under AddressSanitizer and UBSan,
# and the concurrency tests under ThreadSanitizer.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
jobs="$(nproc)"
bash "$root/scripts/setup.sh"

run_suite() {
  local dir="$1"; shift
  cmake -S "$root" -B "$dir" "$@" >/dev/null
  cmake --build "$dir" -j"$jobs"
  (cd "$dir" && ctest --output-on-failure -j"$jobs")
}

run_suite "$root/build/release" -DCMAKE_BUILD_TYPE=Release
run_suite "$root/build/sanitize" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_SANITIZE=ON -DCORVANE_BENCHMARKS=OFF
# ThreadSanitizer: only the concurrency tests' own program is built.
cmake -S "$root" -B "$root/build/tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_TSAN=ON -DCORVANE_BENCHMARKS=OFF >/dev/null
cmake --build "$root/build/tsan" -j"$jobs" --target corvane_concurrency_tests
(cd "$root/build/tsan" && ctest --output-on-failure -j"$jobs")
bash "$root/scripts/fuzz.sh"
