#!/usr/bin/env bash
# Installs what building and testing RONDELAY needs on Debian 12: quiet and
# quick when everything is there already. Run as root (or with sudo).
set -euo pipefail

packages=(
    # host build, tests and checks
    cmake ninja-build g++ python3 clang clang-format clang-tidy cppcheck libclang-rt-14-dev
    googletest libgtest-dev libgmock-dev libbenchmark-dev
    # Windows cross build
    g++-mingw-w64-i686 binutils-mingw-w64-i686 mingw-w64-i686-dev
    # Wine harness
    wine wine32:i386 wine64 xvfb xauth xdotool imagemagick fonts-ipafont-gothic fonts-wine locales python3
    # third-party readers and makers of the test material
    jlha-utils libjlha-java default-jre-headless default-jdk-headless lhasa libarchive-tools p7zip-full midicsv
    libdeflate-tools # the inflate that tools/bench_lzh.sh measures the decoder against
    linux-perf valgrind # the decoder's profile in tools/bench_lzh.sh (callgrind where perf cannot sample)
    # songs of other makers that the Wine tests play: format 0 and 1, GS, XG and others
    openttd-openmsx planetblupi-music-midi
)

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed'; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -gt 0 ]; then
    echo "install_deps: installing ${missing[*]}"
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
        $sudo dpkg --add-architecture i386
    fi
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq \
        "${missing[@]}" >/dev/null
fi

# Wine runs its programs with the Japanese locale, so that the ANSI code page is 932,
# and some with an English and a Chinese one (1252 and 936): each must be generated.
for locale in ja_JP zh_CN en_US; do
    if ! locale -a 2>/dev/null | grep -qi "^$locale\.utf-\?8$"; then
        $sudo sed -i "s/^# *\($locale.UTF-8 UTF-8\)/\1/" /etc/locale.gen
        grep -q "^$locale.UTF-8 UTF-8" /etc/locale.gen ||
            echo "$locale.UTF-8 UTF-8" | $sudo tee -a /etc/locale.gen >/dev/null
        generate=1
    fi
done
if [ -n "${generate:-}" ]; then
    $sudo locale-gen >/dev/null
fi
