#!/usr/bin/env bash
# Installs every Debian package the project needs, when missing. Idempotent.
# The one place that knows the project's dependencies.
set -euo pipefail

packages=(
  # build
  cmake g++ make pkg-config clang libclang-rt-dev
  # core
  libcurl4-openssl-dev libzip-dev zlib1g-dev nlohmann-json3-dev libssl-dev libyaml-cpp-dev
  # window (libGL is linked; SDL opens libEGL and libGLESv2 at run time for GLES on Wayland;
  # pixman fills and blits the software renderer's rectangles and glyphs)
  libsdl2-dev libpixman-1-dev libimgui-dev libgl-dev libegl1 libgles2 libfreetype-dev libx11-dev fonts-noto-core
  # where lines may break (the Unicode line-breaking rules)
  libunibreak-dev
  # (fontconfig finds the desktop's faces for characters Noto Sans lacks)
  libfontconfig-dev
  # the command line's desktop notifications: libsystemd's sd-bus speaks to the session bus
  libsystemd-dev
  # tests
  # (libdecor's plugin draws the title bar of a native Wayland window under Weston)
  googletest libgtest-dev libcpp-httplib-dev openssl xvfb weston libdecor-0-plugin-1-cairo xdotool ca-certificates
  # (a small CJK font, 5 MB, for Chinese, Japanese and Korean drawn from the system's fonts)
  fonts-wqy-microhei
  # (a private session bus for the tests of desktop notifications)
  dbus-daemon
  # (a cursor theme, whose shapes carry the names the pointer test reads back, and XFixes to read them)
  adwaita-icon-theme libxfixes-dev
  # the portable program's test: brand-new minimal Debian systems to run it in
  debootstrap
  # benchmarks (python3-gi and GTK 3's typelib for the native-toolkit page the input benchmark runs beside ours)
  curl unzip zip time python3-gi gir1.2-gtk-3.0
  # desktop integration and the Debian package: icon rendering, validators, dpkg-shlibdeps
  # (cpack runs file to find the binaries it hands to dpkg-shlibdeps)
  librsvg2-bin desktop-file-utils appstream dpkg-dev file
  # the package's manual page and changelog (gzip), Debian's package checks, and reading the installed page;
  # systemd only for systemd-analyze, which checks the packaged user timer and service (nothing is started)
  gzip lintian man-db systemd
  # translations: xgettext, msgfmt, msgmerge at build time; the de_DE.UTF-8 locale and the C
  # library's own translations for the tests of numbers and system errors in the user's language
  gettext locales libc-l10n
)
# Locales the tests run under, generated when missing.
test_locales=(de_DE.UTF-8)

# --list: print the packages, one a line, and install nothing.
if [ "${1:-}" = --list ]; then printf '%s\n' "${packages[@]}"; exit 0; fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update -q
  "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

for l in "${test_locales[@]}"; do
  # locale -a spells UTF-8 as utf8
  if ! locale -a 2>/dev/null | grep -qix "${l/UTF-8/utf8}"; then
    echo "generating the locale $l" >&2
    "${sudo[@]}" localedef -i "${l%%.*}" -c -f UTF-8 "$l"
  fi
done
