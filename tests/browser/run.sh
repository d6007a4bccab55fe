#!/bin/sh
# Runs the browser test (scripts/setup.sh installs its driver, playwright-core): drives Debian's
# Chromium against the program named by CORVANE_BINARY (default: the release build).
set -eu
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
cd "$here"
if [ ! -f node_modules/playwright-core/package.json ]; then
  echo "playwright-core is missing: run scripts/setup.sh first" >&2
  exit 1
fi
CORVANE_BINARY="${CORVANE_BINARY:-$root/build/release/corvane}"
export CORVANE_BINARY
exec node --test --test-reporter=spec screens.test.mjs
