#!/bin/sh
# Runs the browser test: installs playwright-core once (never a browser), then drives Debian's
# Chromium against the program named by CORVANE_BINARY (default: the release build).
set -eu
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
cd "$here"
if [ ! -f node_modules/playwright-core/package.json ]; then
  PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund
fi
CORVANE_BINARY="${CORVANE_BINARY:-$root/build/release/corvane}"
export CORVANE_BINARY
exec node --test --test-reporter=spec screens.test.mjs
