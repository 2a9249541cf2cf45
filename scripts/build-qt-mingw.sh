#!/usr/bin/env bash
# Builds Qt 6.4.2 for 64-bit Windows (mingw-w64) from Debian's qt6-base source package: Core, Gui,
# Widgets and the windows platform plugin, no OpenGL. Debian ships no Qt for mingw; this one is
# built once per machine into a cache outside the tree and reused. Does nothing when complete.
#   NABELO_WINDOWS_CACHE  cache folder (default /var/cache/nabelo)
#   NABELO_QT_JOBS        parallel build steps (default: all cores)
set -euo pipefail

version=6.4.2
cache=${NABELO_WINDOWS_CACHE:-/var/cache/nabelo}
prefix=$cache/qt-$version-mingw
jobs=${NABELO_QT_JOBS:-$(nproc)}
here=$(cd "$(dirname "$0")/.." && pwd)
toolchain=$here/cmake/mingw-w64-x86_64.cmake

[[ -f $prefix/.complete ]] && exit 0

if [[ $(id -u) -ne 0 ]]; then
  echo "The Qt for Windows is built once, as root (apt-get, $cache): sudo $0" >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
needed=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
        dpkg-dev cmake ninja-build qt6-base-dev qt6-base-dev-tools)
missing=()
for p in "${needed[@]}"; do
  [[ $(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true) == "install ok installed" ]] || missing+=("$p")
done

# apt-get source needs a deb-src line for the archive this machine already uses.
added_src=no
if ! grep -rqsE '^(deb-src|Types:.*deb-src)' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  if [[ -f /etc/apt/sources.list.d/debian.sources ]]; then
    sed -E 's/^Types:.*/Types: deb-src/' /etc/apt/sources.list.d/debian.sources \
      > /etc/apt/sources.list.d/nabelo-deb-src.sources
    added_src=yes
  fi
  if grep -qsE '^deb ' /etc/apt/sources.list; then
    sed -nE 's/^deb /deb-src /p' /etc/apt/sources.list > /etc/apt/sources.list.d/nabelo-deb-src.list
    added_src=yes
  fi
fi
if [[ ${#missing[@]} -gt 0 || $added_src == yes ]]; then
  apt-get update -qq
fi
if [[ ${#missing[@]} -gt 0 ]]; then
  echo "Installing: ${missing[*]}"
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

work=$cache/qt-$version-work
mkdir -p "$work"
cd "$work"
srcdir=$work/qtbase-src
if [[ ! -f $srcdir/.unpacked ]]; then
  rm -rf "$srcdir" qt6-base_*
  apt-get source --download-only qt6-base="$(apt-cache showsrc qt6-base | sed -n 's/^Version: //p' \
    | grep "^$version" | sort -V | tail -n1)"
  dpkg-source --no-check -x qt6-base_*.dsc "$srcdir"
  touch "$srcdir/.unpacked"
fi

# Without OpenGL the dynamic-GL branches must not be compiled: 6.4.2 tests only dynamicgl there.
win=$srcdir/src/plugins/platforms/windows/qwindowswindow.cpp
sed -i 's/#if QT_CONFIG(dynamicgl)/#if QT_CONFIG(opengl) \&\& QT_CONFIG(dynamicgl)/' "$win"

# A build that stopped half-way goes on where it was.
cmake -G Ninja -S "$srcdir" -B "$work/build" \
  -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_INSTALL_PREFIX="$prefix" \
  -DQT_HOST_PATH=/usr \
  -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
  -DBUILD_SHARED_LIBS=ON \
  -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
  -DFEATURE_opengl=OFF -DINPUT_opengl=no -DFEATURE_vulkan=OFF \
  -DFEATURE_tabletevent=OFF \
  -DFEATURE_network=OFF -DFEATURE_sql=OFF -DFEATURE_dbus=OFF -DFEATURE_printsupport=OFF \
  -DFEATURE_testlib=OFF -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF
cmake --build "$work/build" -j "$jobs"
rm -rf "$prefix"
cmake --install "$work/build"
# The licence note of the Windows package names the source it was built from.
dpkg-parsechangelog -l "$srcdir/debian/changelog" -S Version > "$prefix/debian-source"
date -u +%FT%TZ > "$prefix/.complete"
cd /
rm -rf "$work"
echo "Qt $version for mingw in $prefix"
