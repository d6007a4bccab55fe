#!/usr/bin/env bash
# Sets up, builds and starts Corvane. Extra arguments go to the program.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/setup.sh"
cmake -S "$root" -B "$root/build/release" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$root/build/release" --target corvane -j"$(nproc)"
exec "$root/build/release/corvane" "$@"
