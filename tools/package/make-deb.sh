#!/bin/sh
# Builds the Debian package of the client from a finished build folder:
#   tools/package/make-deb.sh BUILD [OUTDIR]
# The package installs the program under /opt/tarvelo (which is how the
# updater recognises a package install) with /usr/bin/tarvelo pointing at it.
set -eu

build=$(cd "${1:?usage: make-deb.sh BUILD [OUTDIR]}" && pwd)
out=$(mkdir -p "${2:-$build}" && cd "${2:-$build}" && pwd)
src=$(cd "$(dirname "$0")/../.." && pwd)

# The version the program reports is the one CMake wrote into the build.
version=$(sed -n 's/^#define TARV_VERSION "\(.*\)"$/\1/p' "$build/generated/BuildConfig.h")
[ -n "$version" ] || { echo "no version in $build/generated/BuildConfig.h" >&2; exit 1; }
arch=$(dpkg --print-architecture)
exe="$build/src/shell/tarvelo"
[ -x "$exe" ] || { echo "build the client first: $exe is missing" >&2; exit 1; }

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
root="$stage/root"
mkdir -p "$root/DEBIAN" "$root/opt/tarvelo" "$root/usr/bin" \
         "$root/usr/share/applications" "$root/usr/share/icons/hicolor/scalable/apps"

install -m 0755 "$exe" "$root/opt/tarvelo/tarvelo"
strip --strip-unneeded "$root/opt/tarvelo/tarvelo"
# The call module is loaded from the application folder only.
module="$build/src/shell/libtarvcall.so"
[ -f "$module" ] || { echo "the call module is missing beside the client: $module" >&2; exit 1; }
install -m 0644 "$module" "$root/opt/tarvelo/libtarvcall.so"
strip --strip-unneeded "$root/opt/tarvelo/libtarvcall.so"
# So is the web engine module, which alone links the web engine.
web="$build/src/shell/libtarvweb.so"
[ -f "$web" ] || { echo "the web engine module is missing beside the client: $web" >&2; exit 1; }
install -m 0644 "$web" "$root/opt/tarvelo/libtarvweb.so"
strip --strip-unneeded "$root/opt/tarvelo/libtarvweb.so"
# And the media module, which alone links Qt Multimedia.
media="$build/src/shell/libtarvmedia.so"
[ -f "$media" ] || { echo "the media module is missing beside the client: $media" >&2; exit 1; }
install -m 0644 "$media" "$root/opt/tarvelo/libtarvmedia.so"
strip --strip-unneeded "$root/opt/tarvelo/libtarvmedia.so"
ln -s /opt/tarvelo/tarvelo "$root/usr/bin/tarvelo"
install -m 0644 "$src/tools/package/tarvelo.desktop" "$root/usr/share/applications/tarvelo.desktop"
install -m 0644 "$src/resources/app/icon.svg" "$root/usr/share/icons/hicolor/scalable/apps/tarvelo.svg"

# Libraries the binary and the web and media modules link, as dpkg-shlibdeps finds them (it wants a
# debian/control beside it), then what the client loads by itself and no
# link reveals: the web engine's helper process and data, the WebP image
# plugin and the GStreamer plugins behind Qt Multimedia.
mkdir -p "$stage/debian"
printf 'Source: tarvelo\n' > "$stage/debian/control"
shlibs=$(cd "$stage" && dpkg-shlibdeps -O -e "$root/opt/tarvelo/tarvelo" -e "$root/opt/tarvelo/libtarvweb.so" -e "$root/opt/tarvelo/libtarvmedia.so" 2>/dev/null | sed -n 's/^shlibs:Depends=//p')
[ -n "$shlibs" ] || { echo "dpkg-shlibdeps found no libraries" >&2; exit 1; }
runtime="libqt6webenginecore6-bin, libqt6webengine6-data, qt6-image-formats-plugins, gstreamer1.0-plugins-good, gstreamer1.0-plugins-bad, gstreamer1.0-libav"

size=$(du -sk --exclude=DEBIAN "$root" | cut -f1)
cat > "$root/DEBIAN/control" <<CONTROL
Package: tarvelo
Version: $version
Architecture: $arch
Maintainer: Tarvelo Desktop team <desktop@tarvelo.ru>
Section: net
Priority: optional
Installed-Size: $size
Depends: $shlibs, $runtime
Recommends: pkexec
Homepage: https://tarvelo.ru
Description: Tarvelo messenger desktop client
 Chats, groups with topics and channels; files, voice messages, stickers,
 polls and gifts; stories, music, calls and bots' mini apps. The program
 lives in /opt/tarvelo and keeps itself up to date.
CONTROL

chmod -R u+rwX,go+rX,go-w "$root"
deb="$out/tarvelo_${version}_${arch}.deb"
dpkg-deb --root-owner-group -Zgzip --build "$root" "$deb" >/dev/null
echo "$deb"
