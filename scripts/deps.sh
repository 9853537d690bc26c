#!/usr/bin/env bash
# Installs what the build, the tests and the demo need on Debian 12, as root.
# pkg-config: Qt's CMake packages find some system libraries through it. clang and its runtime:
# the sanitizer build and the fuzz targets. xvfb, xauth: screenshots and the demo without a
# display. imagemagick, fonts-dejavu-core: scripts/make_artwork.sh. clang-format-14: the format
# check. time: the fleet benchmark's memory and CPU figures. fonts-liberation2,
# fonts-nanum-coding: the stand-ins for the window's fonts. libx11-dev, libxtst-dev: the desktop
# tests inject input at the X server. help2man, file: the manual pages and the package (CPack's
# dpkg-shlibdeps step). desktop-file-utils, appstream, lintian: the package's checks.
# qt6-wayland: the window on Wayland; sway, wtype, grim: its test on a headless compositor.
# xdotool: the package test clicks and types in the installed window. ansible-core, pycodestyle,
# yamllint: the Ansible collection and its offline checks. bash-completion, zsh, fish: the shell
# completions of kz-orba-cli are run in each shell. shellcheck: the bash completion script and
# its template are checked by it. python3: scripts/leftovers.py, which names the
# processes a test run leaves behind. ser2net: a real serial device server (raw TCP and RFC 2217
# telnet accepters) in front of the simulated receiver in the gateway tests.
# prometheus: the exporter's integration test runs the real engine, and promtool (in the
# same package) checks the metrics, the example configuration and the alert rules' unit tests.
# systemd: systemd-analyze verifies the exporter's unit; systemd-socket-activate hands it a socket.
# libyaml-cpp-dev, libsystemd-dev: serve's web configuration and socket activation;
# apache2-utils: htpasswd -B makes the password hashes its tests use; curl: their HTTPS client;
# strace: the exporter's system calls checked against its unit's filter.
# libmosquitto-dev: kz-orba-cli mqtt, the MQTT bridge, on the broker project's own client library;
# mosquitto, mosquitto-clients: its tests run the real broker (and mosquitto_passwd) on loopback.
# libmicrohttpd-dev: kz-orba-cli serve's HTTP serving, the Prometheus exporter. libegl-mesa0, qt6-gtk-platformtheme: what a
# Linux desktop has loaded into the window, so that the sanitizer suite sees the same libraries.
# man-db, groff-base, bsdextrautils: the manual pages' test reads them with man, lexgrog, groff
# and tbl, and col. fonts-nanum: NanumGothicCoding itself (fonts-nanum-coding is a transitional
# package for it), which the package recommends.
# Only asks apt when a package is missing, so repeated runs stay fast.
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-serialport-dev
  libgtest-dev
  clang-14 libclang-rt-14-dev clang-format-14
  time
  xvfb xauth imagemagick fonts-dejavu-core
  fonts-liberation2 fonts-nanum-coding
  libx11-dev libxtst-dev xdotool
  help2man file desktop-file-utils appstream lintian
  qt6-wayland sway wtype grim
  ansible-core pycodestyle yamllint
  bash-completion zsh fish shellcheck
  python3
  ser2net
  prometheus systemd
  libmicrohttpd-dev libegl-mesa0 qt6-gtk-platformtheme curl strace
  libyaml-cpp-dev libsystemd-dev apache2-utils
  libmosquitto-dev mosquitto mosquitto-clients
  man-db groff-base bsdextrautils fonts-nanum
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "missing packages: ${missing[*]} (run as root to install them)" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
fi
