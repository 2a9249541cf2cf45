#!/usr/bin/env bash
# Readies the Windows build and its tests: the mingw-w64 cross compiler, wine, NSIS, a Japanese
# locale for wine, and the Qt for mingw (built once per machine, scripts/build-qt-mingw.sh).
# Exit 0 when all is there; otherwise one line saying why, and exit 1.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cache=${NABELO_WINDOWS_CACHE:-/var/cache/nabelo}
qt=$cache/qt-6.4.2-mingw

packages=(g++-mingw-w64-x86-64-posix wine wine64 nsis imagemagick locales)
missing=()
for p in "${packages[@]}"; do
  [[ $(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true) == "install ok installed" ]] || missing+=("$p")
done
# wine takes its language from the C library's locale, which must exist.
has_locale() { locale -a 2>/dev/null | grep -qiE '^ja_JP\.utf-?8$'; }

if [[ ${#missing[@]} -gt 0 || ! -f $qt/.complete ]] || ! has_locale; then
  if [[ $(id -u) -ne 0 ]]; then
    echo "Windows build and tests skipped: not root, and missing:${missing[*]:+ ${missing[*]}}$([[ -f $qt/.complete ]] || echo " the Qt for mingw ($here/build-qt-mingw.sh)")"
    exit 1
  fi
  if [[ ${#missing[@]} -gt 0 ]]; then
    export DEBIAN_FRONTEND=noninteractive
    if ! { apt-get update -qq && apt-get install -y -qq --no-install-recommends "${missing[@]}"; } >/dev/null 2>&1; then
      echo "Windows build and tests skipped: apt-get could not install ${missing[*]}"
      exit 1
    fi
  fi
  if ! has_locale && ! localedef -i ja_JP -c -f UTF-8 ja_JP.UTF-8 >/dev/null 2>&1; then
    echo "Windows build and tests skipped: cannot make the locale ja_JP.UTF-8 that wine needs"
    exit 1
  fi
  if [[ ! -f $qt/.complete ]]; then
    log=$cache/build-qt-mingw.log
    mkdir -p "$cache"
    echo "Building Qt 6.4.2 for Windows once for this machine (half an hour of CPU time); log: $log"
    if ! "$here/build-qt-mingw.sh" >"$log" 2>&1; then
      echo "Windows build and tests skipped: the Qt for mingw did not build; see $log"
      exit 1
    fi
  fi
fi
exit 0
