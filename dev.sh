#!/usr/bin/env bash
# Set-up, build and run for Debian 12.
#   ./dev.sh run [ARG...]   install what is missing, build, then open the
#                           window; its results files go into the current
#                           directory
#   ./dev.sh test           install what is missing, build, run every test
# The build goes to build/ beside this script (PKHSIM_BUILD_DIR overrides).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=${PKHSIM_BUILD_DIR:-$here/build}

build_packages=(g++ cmake ninja-build qt6-base-dev fonts-liberation)
# locales: the comma-locale test builds a German locale; xvfb, xauth and
# xdotool: the window's end-to-end test under a real X server.
test_packages=(libgtest-dev libbenchmark-dev python3 locales xvfb xauth xdotool)

install_missing() {
  local missing=() package
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null |
      grep -q 'install ok installed' || missing+=("$package")
  done
  ((${#missing[@]})) || return 0
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  echo "dev.sh: installing ${missing[*]}" >&2
  "${sudo[@]}" apt-get update
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}"
}

configure_and_build() {
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DPKHSIM_WARNINGS_AS_ERRORS=ON -DPKHSIM_BUILD_TESTS="$1" >&2
  cmake --build "$build" >&2
}

case ${1:-} in
  run)
    shift
    install_missing "${build_packages[@]}"
    configure_and_build OFF
    exec "$build/pkhsim" "$@"
    ;;
  test)
    install_missing "${build_packages[@]}" "${test_packages[@]}"
    configure_and_build ON
    ctest --test-dir "$build" --output-on-failure -j"$(nproc)"
    ;;
  *)
    echo "usage: $0 run [ARG...] | test" >&2
    exit 2
    ;;
esac
