#!/usr/bin/env bash
# The package test: check_package.sh BUILD_DIR VERSION WORK_DIR
#
# Builds the .deb from BUILD_DIR with CPack, checks its metadata and file list,
# unpacks it and runs the unpacked programs' --version with no library path
# set. As root with dpkg, it also installs the package into a throw-away root
# and starts the window there on the offscreen platform for a few seconds; it
# must still be running and must have opened its support log.
set -euo pipefail

build="$1"
version="$2"
work="$3"

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

rm -rf "$work"
mkdir -p "$work/out"
cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail "cpack did not build the package"; }
debs=("$work"/out/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one .deb in $work/out, found: ${debs[*]}"
deb="${debs[0]}"
echo "package: $(basename "$deb")"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = vantrell-upload ] || fail "Package is \"$(field Package)\""
[ "$(field Version)" = "$version" ] || fail "Version is \"$(field Version)\", not $version"
depends="$(field Depends)"
echo "Depends: $depends"
for needed in 'libqt6core6' 'libqt6widgets6' 'libqt6network6' 'libmpv2' 'libssl3' \
  'fonts-noto-cjk' 'fonts-material-design-icons-iconfont'; do
  [[ ", $depends," == *", $needed"[\ ,\(]* ]] || fail "Depends lacks $needed"
done

# The layout: programs in bin/, the cipher library beside them in lib/, the
# desktop files under share/. Nothing else in bin/ (no tests, no tools).
listing="$(dpkg-deb -c "$deb" | awk '{print $6}')"
for path in \
  ./usr/bin/vantrell_uploader ./usr/bin/vantrell ./usr/lib/libvantrell_crypto.so \
  ./usr/share/applications/vantrell-uploader.desktop \
  ./usr/share/metainfo/com.quellmark.vantrell.upload.metainfo.xml \
  ./usr/share/icons/hicolor/scalable/apps/vantrell-uploader.svg \
  ./usr/share/icons/hicolor/48x48/apps/vantrell-uploader.png \
  ./usr/share/icons/hicolor/128x128/apps/vantrell-uploader.png \
  ./usr/share/icons/hicolor/256x256/apps/vantrell-uploader.png \
  ./usr/share/man/man1/vantrell.1 ./usr/share/man/man1/vantrell_uploader.1; do
  grep -qxF "$path" <<<"$listing" || fail "the package lacks $path"
done
extra_bin="$(grep '^\./usr/bin/.' <<<"$listing" | grep -vxF -e ./usr/bin/vantrell_uploader -e ./usr/bin/vantrell || true)"
[ -z "$extra_bin" ] || fail "unexpected programs in the package: $extra_bin"

unpacked="$work/unpacked"
dpkg-deb -x "$deb" "$unpacked"
for size in 48 128 256; do
  png="$unpacked/usr/share/icons/hicolor/${size}x${size}/apps/vantrell-uploader.png"
  # Width and height are the big-endian words at offsets 16 and 20 of a PNG.
  dims="$(od -An -tu1 -j16 -N8 "$png" | tr -s ' ' | sed 's/^ //')"
  expected="0 0 $((size >> 8)) $((size & 255)) 0 0 $((size >> 8)) $((size & 255))"
  [ "$dims" = "$expected" ] || fail "$png is not ${size}x${size} (header bytes: $dims)"
done
grep -q "Vantrell Upload $version" "$unpacked/usr/share/man/man1/vantrell_uploader.1" ||
  fail "the manual page does not carry the version"

# The programs run from the unpacked tree with no help from the environment.
cli="$(env -u LD_LIBRARY_PATH "$unpacked/usr/bin/vantrell" --version)" || fail "vantrell --version failed"
[ "$cli" = "vantrell $version" ] || fail "vantrell --version said \"$cli\""
gui="$(env -u LD_LIBRARY_PATH -u DISPLAY -u WAYLAND_DISPLAY "$unpacked/usr/bin/vantrell_uploader" --version)" ||
  fail "vantrell_uploader --version failed"
[ "$gui" = "Vantrell Upload $version" ] || fail "vantrell_uploader --version said \"$gui\""
echo "unpacked programs answer --version"

if [ "$(id -u)" -ne 0 ] || ! command -v dpkg >/dev/null; then
  echo "not root or no dpkg: installing into a throw-away root and starting the window are skipped"
  exit 0
fi

# A dpkg database of its own; the dependencies are this machine's (the window
# runs with the system's libraries), so they are not looked up in the new root.
root="$work/root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
: >"$root/var/lib/dpkg/status"
dpkg --root="$root" --force-depends --force-script-chrootless -i "$deb" >"$work/dpkg.log" 2>&1 ||
  { cat "$work/dpkg.log" >&2; fail "dpkg could not install the package into $root"; }
dpkg --root="$root" -s vantrell-upload | grep -q '^Status: install ok installed' ||
  fail "dpkg does not list the package as installed in $root"

# A private profile: no settings, keyring or log of the user are read or written.
home="$work/home"
mkdir -p "$home/config" "$home/data" "$home/state" "$home/cache" "$home/runtime"
chmod 700 "$home/runtime"
status=0
env -u LD_LIBRARY_PATH -u DBUS_SESSION_BUS_ADDRESS -u DISPLAY -u WAYLAND_DISPLAY \
  HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_STATE_HOME="$home/state" \
  XDG_CACHE_HOME="$home/cache" XDG_RUNTIME_DIR="$home/runtime" QT_QPA_PLATFORM=offscreen \
  timeout -s TERM 8 "$root/usr/bin/vantrell_uploader" >"$work/window.log" 2>&1 || status=$?
# 124: still running when the time was up, which is what a started window does.
if [ "$status" -ne 124 ]; then
  cat "$work/window.log" >&2
  fail "the installed window ended by itself with status $status within 8 s"
fi
log="$home/state/vantrell/log/vantrell_uploader.log"
[ -s "$log" ] || fail "the installed window wrote no support log at $log"
grep -q "Vantrell Upload $version started" "$log" || fail "the support log lacks the start line: $(cat "$log")"
echo "installed into $root; the window started and wrote $log"
