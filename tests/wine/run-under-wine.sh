#!/usr/bin/env bash
# Wine for the tests, each run in a prefix of its own.
#   run-under-wine.sh --make-prefix DIR     a fresh prefix in DIR, the Japanese font linked in
#   run-under-wine.sh --copy-prefix TEMPLATE DIR   a private copy of a prefix
#   run-under-wine.sh TEMPLATE PROGRAM ARG...  runs PROGRAM in a private copy of the prefix TEMPLATE;
#                                           NABELO_WINE_DLL_DIRS (colon-separated) go on its WINEPATH
set -euo pipefail
export WINEDEBUG=${WINEDEBUG:--all}
# No downloads of the .NET and HTML engines when a prefix is made.
export WINEDLLOVERRIDES="mscoree,mshtml="

multi_sz_hex() {  # one ASCII string as REG_MULTI_SZ bytes of a REGEDIT4 file
  local s=$1 out="" i
  for ((i = 0; i < ${#s}; i++)); do out+=$(printf '%02x,' "'${s:i:1}"); done
  printf '%s00,00' "$out"
}

# A prefix is 700 MB, nearly all of it DLLs wine never changes: those are shared as hard links.
# The registry is copied (wineserver replaces it by renaming, but a private copy costs little).
copy_prefix() {
  cp -al "$1/." "$2/"
  for f in "$1"/*.reg; do cp --remove-destination "$f" "$2/"; done
}

if [[ ${1:-} == --copy-prefix ]]; then
  copy_prefix "$2" "$3"
  exit 0
fi

if [[ ${1:-} == --make-prefix ]]; then
  prefix=$2
  rm -rf "$prefix"
  mkdir -p "$(dirname "$prefix")"
  export WINEPREFIX=$prefix
  unset DISPLAY WAYLAND_DISPLAY
  wineboot --init >/dev/null 2>&1
  # Every face the program or wine may pick falls back to the Japanese one for its glyphs.
  cjk="NotoSansCJK-Regular.ttc,Noto Sans CJK JP"
  reg=$prefix/fonts.reg
  {
    printf 'REGEDIT4\r\n\r\n'
    printf '[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows NT\\CurrentVersion\\FontLink\\SystemLink]\r\n'
    for face in "Tahoma" "Segoe UI" "MS Shell Dlg" "MS Shell Dlg 2" "Microsoft Sans Serif" "Arial"; do
      printf '"%s"=hex(7):%s\r\n' "$face" "$(multi_sz_hex "$cjk")"
    done
    printf '\r\n[HKEY_CURRENT_USER\\Software\\Wine\\Fonts\\Replacements]\r\n'
    for face in "MS UI Gothic" "MS Gothic" "MS PGothic" "Meiryo" "Meiryo UI" "Yu Gothic UI"; do
      printf '"%s"="Noto Sans CJK JP"\r\n' "$face"
    done
  } >"$reg"
  wine regedit /S "$(winepath -w "$reg" 2>/dev/null)" >/dev/null 2>&1
  wineserver -w
  exit 0
fi

template=$1
shift
prefix=$(mktemp -d "${TMPDIR:-/tmp}/nabelo-wine-XXXXXX")
copy_prefix "$template" "$prefix"
cleanup() {
  WINEPREFIX=$prefix wineserver -k >/dev/null 2>&1 || true
  rm -rf "$prefix"
}
trap cleanup EXIT
export WINEPREFIX=$prefix
if [[ -n ${NABELO_WINE_DLL_DIRS:-} ]]; then
  path=""
  IFS=: read -ra dirs <<<"$NABELO_WINE_DLL_DIRS"
  for d in "${dirs[@]}"; do path+="${path:+;}Z:${d//\//\\}"; done
  export WINEPATH=$path
fi
status=0
wine "$@" || status=$?
exit $status
