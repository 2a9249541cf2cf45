#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when any is missing.
# With "run": only what building and running the game need; with "package": that and what
# makes the Debian package.
set -euo pipefail

# Building and running the game (make run).
run_packages=(
  cmake g++ make pkg-config
  qt6-base-dev qt6-base-private-dev qt6-translations-l10n libxcb1-dev qt6-wayland
  fonts-noto-cjk fonts-liberation
)
# What the tests, the benchmarks, the fuzzer and the package add (make test and the rest).
test_packages=(
  clang libclang-rt-14-dev
  libx11-dev libxext-dev libxrandr-dev libxtst-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth xdotool x11-utils imagemagick faketime openbox xfwm4 mutter kwin-x11 kwin-style-breeze icewm
  dbus-bin dbus-x11 xtrace weston
  desktop-file-utils appstream dpkg-dev file fontconfig lintian valgrind
)

# What the Debian package adds to the build (make package): its tools and the library lookup.
package_packages=(dpkg-dev file)

case "${1:-all}" in
  run) packages=("${run_packages[@]}") ;;
  package) packages=("${run_packages[@]}" "${package_packages[@]}") ;;
  all) packages=("${run_packages[@]}" "${test_packages[@]}") ;;
  *) echo "usage: $0 [run|package|all]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

if [[ $(id -u) -ne 0 ]]; then
  echo "Missing packages; install them with:"
  echo "  sudo apt-get install -y ${missing[*]}"
  exit 1
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
