#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the benchmarks need,
# but only those missing. Needs root to install; otherwise it names them.
# Usage: scripts/install-deps.sh [windows | linux32]
set -euo pipefail

# Debian's i386 packages, for 32-bit Wine and the 32-bit Linux build; the
# update below fetches their lists.
add_i386() {
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    if [[ $(id -u) -ne 0 ]]; then
      echo "$1 needs the i386 architecture (as root: dpkg --add-architecture i386)" >&2
      exit 1
    fi
    dpkg --add-architecture i386
  fi
}

packages=(
  build-essential cmake pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev  # tests and benchmarks
  libxxhash-dev                               # frame checksums in KZD files
  libspng-dev                                 # PNG input and export in the kzd tool
  libcli11-dev                                # the kzd tool's command line
  libavformat-dev libavcodec-dev libavfilter-dev libavutil-dev libswscale-dev  # video files in and out of the kzd tool
  ffmpeg                                      # the tests check exports with ffprobe
  python3                                     # the tests check kzd info --json with it
  python3-numpy python3-pytest                # the Python package kzd and its tests
  python3-venv python3-pip python3-setuptools  # kzd installed with pip into a venv, in the tests
  libyuv-dev                                  # a peer in the benchmarks only
  clang libclang-rt-14-dev                    # the reader's fuzz target
)
if [[ "${1:-}" == windows ]]; then
  # The Windows builds, x64 and x86: the cross compilers, 64- and 32-bit Wine
  # to run their tests, the GoogleTest sources and xxHash header that the
  # cross compilers build, and clang, whose Windows targets say which
  # decorated names a Visual C++ build of the writer library exports; time
  # counts the page faults of the Windows benchmark under Wine.
  packages=(make cmake g++-mingw-w64-x86-64 g++-mingw-w64-i686 wine64 wine wine32:i386
            googletest libxxhash-dev clang time)
  add_i386 "32-bit Wine"
elif [[ "${1:-}" == linux32 ]]; then
  # The 32-bit Linux build (-m32), so that the 32-bit rows run natively and
  # under the sanitizers: the multilib compilers and their sanitizer
  # runtimes, and the i386 GoogleTest and xxHash the build links.
  packages=(g++-multilib libgtest-dev:i386 libxxhash-dev:i386)
  add_i386 "The 32-bit Linux build"
fi

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

if [[ $(id -u) -ne 0 ]]; then
  echo "missing Debian packages (install them as root): ${missing[*]}" >&2
  exit 1
fi
echo "installing: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q --no-install-recommends "${missing[@]}"
