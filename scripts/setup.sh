#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need; does nothing when all are present.
set -euo pipefail

packages=(
  build-essential cmake pkg-config git
  nlohmann-json3-dev libcli11-dev libgtest-dev libgmock-dev libbenchmark-dev
  libpugixml-dev libzip-dev zlib1g-dev libfreexl-dev libgumbo-dev
  libeigen3-dev libssl-dev uuid-dev
  clang libclang-rt-14-dev
  libcairo2-dev libfreetype-dev libfontconfig-dev fontconfig fonts-dejavu-core
  poppler-utils
  libcpp-httplib-dev libkainjow-mustache-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev xdg-utils
  xvfb xauth x11-utils xdotool chromium
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done

# The browser tests drive Chromium from Node; a machine may already carry its own Node and npm.
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  missing+=(nodejs npm)
fi

root="$(cd "$(dirname "$0")/.." && pwd)"

# The browser tests' driver, from npm; never a browser of its own: they drive Debian's Chromium.
install_browser_driver() {
  if [ ! -f "$root/tests/browser/node_modules/playwright-core/package.json" ]; then
    (cd "$root/tests/browser" && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error)
  fi
}

if [ ${#missing[@]} -eq 0 ]; then
  install_browser_driver
  exit 0
fi

sudo_prefix=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_prefix=(sudo)
fi

echo "Installing: ${missing[*]}"
"${sudo_prefix[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_prefix[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
install_browser_driver
