#!/usr/bin/env bash
# Checks Plotsnare's desktop integration: the desktop entry, the AppStream metainfo, that the two
# agree with each other and with the icons, and that the pre-rendered icons have their nominal size.
#
#   scripts/check-desktop-files.sh [--no-install] [--install-from BUILD_DIR]
#
#   --no-install            never call apt-get; exit 77 (skipped) when a validator is missing
#   --install-from BUILD    also install BUILD into a temporary prefix ("cmake --install") and check
#                           that every file lands where desktops look for it
#
# Validators: desktop-file-validate (desktop-file-utils) and appstreamcli (appstream). Exits non-zero
# on the first failed group of checks, after reporting every fault of that group.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
packaging=$root/packaging
icon_sizes=(16 24 32 48 64 128 256)
icon_name=plotsnare
binary_name=plotsnare

may_install=1
build_dir=
while [ $# -gt 0 ]; do
  case $1 in
    --no-install) may_install=0 ;;
    --install-from) build_dir=${2:?--install-from needs a build folder}; shift ;;
    *) echo "usage: $0 [--no-install] [--install-from BUILD_DIR]" >&2; exit 2 ;;
  esac
  shift
done

faults=0
fault() { echo "FAIL: $*" >&2; faults=$((faults + 1)); }
end_group() { [ "$faults" -eq 0 ] || exit 1; }

# --- the validators -------------------------------------------------------------------------------
missing=()
command -v desktop-file-validate >/dev/null || missing+=(desktop-file-utils)
command -v appstreamcli >/dev/null || missing+=(appstream)
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$may_install" -eq 0 ]; then
    echo "SKIP: not installed: ${missing[*]}" >&2
    exit 77
  fi
  sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  if ! "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null 2>&1; then
    "${sudo[@]}" apt-get update -qq
    "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  fi
fi

# --- the source files -----------------------------------------------------------------------------
shopt -s nullglob
desktop_files=("$packaging"/*.desktop)
metainfo_files=("$packaging"/*.metainfo.xml)
shopt -u nullglob
[ ${#desktop_files[@]} -eq 1 ] || fault "expected one .desktop file in packaging/, found ${#desktop_files[@]}"
[ ${#metainfo_files[@]} -eq 1 ] || fault "expected one .metainfo.xml file in packaging/, found ${#metainfo_files[@]}"
end_group
desktop=${desktop_files[0]}
metainfo=${metainfo_files[0]}
desktop_id=$(basename "$desktop")
app_id=${desktop_id%.desktop}

# Hints (for instance two main categories) are advice; errors and warnings fail.
desktop-file-validate "$desktop" || fault "desktop-file-validate rejects $desktop_id"
appstreamcli validate --no-net "$metainfo" || fault "appstreamcli rejects $(basename "$metainfo")"

# Software centres join the metainfo to the menu entry by these names.
xml_text() { sed -n "s:.*<$1[^>]*>\([^<]*\)</$1>.*:\1:p" "$metainfo" | head -n 1; }
desktop_key() { sed -n "s/^$1=//p" "$desktop" | head -n 1; }
[ "$(basename "$metainfo")" = "$app_id.metainfo.xml" ] ||
  fault "metainfo file $(basename "$metainfo") is not named after the desktop entry ($app_id.metainfo.xml)"
[ "$(xml_text id)" = "$app_id" ] || fault "metainfo <id> '$(xml_text id)' is not '$app_id'"
[ "$(xml_text launchable)" = "$desktop_id" ] ||
  fault "metainfo <launchable> '$(xml_text launchable)' is not '$desktop_id'"
[ "$(xml_text binary)" = "$binary_name" ] || fault "metainfo <binary> '$(xml_text binary)' is not '$binary_name'"
# The program, optionally followed by the file it opens (%f).
exec_line=$(desktop_key Exec)
[ "${exec_line%% %f}" = "$binary_name" ] || fault "desktop Exec '$exec_line' is not '$binary_name' or '$binary_name %f'"
[ "$(desktop_key Icon)" = "$icon_name" ] || fault "desktop Icon '$(desktop_key Icon)' is not '$icon_name'"
[ "$(xml_text icon)" = "$icon_name" ] || fault "metainfo <icon> '$(xml_text icon)' is not '$icon_name'"

# The pre-rendered icons: a PNG's width and height are the big-endian words at bytes 16 and 20.
png_size() { od -An -tu1 -j16 -N8 "$1" | awk '{ printf "%dx%d", $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8 }'; }
[ -f "$root/resources/$icon_name.svg" ] || fault "resources/$icon_name.svg is missing"
for size in "${icon_sizes[@]}"; do
  png=$packaging/icons/$size/$icon_name.png
  if [ ! -f "$png" ]; then
    fault "packaging/icons/$size/$icon_name.png is missing"
  elif [ "$(head -c 8 "$png" | od -An -tx1 | tr -d ' \n')" != 89504e470d0a1a0a ]; then
    fault "packaging/icons/$size/$icon_name.png is not a PNG file"
  elif [ "$(png_size "$png")" != "${size}x${size}" ]; then
    fault "packaging/icons/$size/$icon_name.png is $(png_size "$png"), not ${size}x${size}"
  fi
done
end_group

# --- the installed tree ---------------------------------------------------------------------------
if [ -n "$build_dir" ]; then
  prefix=$(mktemp -d)
  trap 'rm -rf "$prefix"' EXIT
  "${CMAKE:-cmake}" --install "$build_dir" --prefix "$prefix" >/dev/null
  expected=("bin/$binary_name" "bin/$binary_name-pdf-page"
    "share/applications/$desktop_id"
    "share/metainfo/$app_id.metainfo.xml"
    "share/icons/hicolor/scalable/apps/$icon_name.svg"
    "share/mime/packages/$app_id.xml"
    "share/icons/hicolor/scalable/mimetypes/application-x-plotsnare-project.svg")
  for size in "${icon_sizes[@]}"; do
    expected+=("share/icons/hicolor/${size}x${size}/apps/$icon_name.png")
  done
  for file in "${expected[@]}"; do
    [ -f "$prefix/$file" ] || fault "not installed: $file"
  done
  [ ! -f "$prefix/bin/$binary_name" ] || [ -x "$prefix/bin/$binary_name" ] || fault "bin/$binary_name is not executable"
  # The PDF page helper runs from the installed tree (it answers a call without arguments with its usage).
  helper_status=0
  "$prefix/bin/$binary_name-pdf-page" >/dev/null 2>&1 || helper_status=$?
  [ "$helper_status" -eq 1 ] || fault "bin/$binary_name-pdf-page does not run (status $helper_status)"
  appstreamcli validate-tree --no-net "$prefix" >/dev/null || fault "appstreamcli rejects the installed tree"
  end_group
fi

echo "desktop files OK ($app_id)"
