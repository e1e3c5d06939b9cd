#!/usr/bin/env bash
# Set-up, build and run for Debian 12.
#   ./dev.sh run [ARG...]   install what is missing, build, then open the
#                           window; its results files go into the current
#                           directory
#   ./dev.sh explorer       the same, then open the explorer
#   ./dev.sh python [DIR]   install what is missing, build the Python
#                           package (core and module only, into
#                           build-python/) and install it for Debian's
#                           python3: into the user's site-packages, or DIR
#   ./dev.sh check          the quick loop: the source checks below, the
#                           normal build and its tests
#   ./dev.sh test           install what is missing, build, run every test:
#                           the normal build, the same tests built with
#                           AddressSanitizer and UndefinedBehaviorSanitizer,
#                           every test program but the windows' built
#                           with ThreadSanitizer, then each fuzzer for a bounded
#                           time; first the source checks: the layering of
#                           the core (tests/layering_check.sh), the packages
#                           CMake looks up (tests/package_lists_check.sh) and
#                           the format of every C++ file
#   ./dev.sh tsan           every test program but the windows' built
#                           with ThreadSanitizer
#   ./dev.sh fuzz [SECONDS] build the fuzzers and run each for SECONDS
#                           (default 600)
#   ./dev.sh web            build the web page into build/web and serve it
#                           on http://127.0.0.1:8000/ (PKHSIM_WEB_PORT sets
#                           the port) with the COOP/COEP headers
#   ./dev.sh web-test       build the page and the runner, then run the
#                           page's tests (Node.js and headless Chromium),
#                           which ./dev.sh test runs too
# Builds go to build/, build-asan/, build-tsan/, build-fuzz/ and
# build-python/ beside this script (PKHSIM_BUILD_DIR overrides the first;
# the others take its name).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=${PKHSIM_BUILD_DIR:-$here/build}
fuzz_seconds_in_tests=30

# qt6-svg-dev: pictures as SVG; libnlopt-cxx-dev: the fitter's optimiser,
# found through pkg-config. Every package CMake looks up is named beside its
# lookup; tests/package_lists_check.sh holds those names to these lists.
# The core alone needs the first line.
core_packages=(g++ libc6-dev cmake ninja-build pkg-config libnlopt-cxx-dev)
build_packages=("${core_packages[@]}" qt6-base-dev qt6-svg-dev libcli11-dev
                fonts-liberation)
# The Python package: Debian's python3 with its headers, pybind11, numpy
# and pandas.
python_packages=(python3 python3-dev pybind11-dev python3-pybind11
                 python3-numpy python3-pandas)
# clang-format: the format check of changed files.
check_packages=(clang-format)
# xvfb, xauth and xdotool: the window's end-to-end test under a real X
# server (x11-apps: xwd, for the explorer's screenshots); clang and its
# runtime: the fuzzers; slurm-wlm, munge and parallel:
# a sweep run as a Slurm array job and with GNU parallel; pandas and
# matplotlib: the README's Python example; desktop-file-utils: the installed
# desktop entries checked; poppler-utils: pdfinfo reads the PDF pictures;
# emscripten and nodejs: the core compiled with em++ and run under Node.js
# (any Node.js already installed as nodejs will do), and the web page;
# chromium: the page's tests in a real browser; dpkg-dev: dpkg-source
# unpacks Debian's source of NLopt for the page's fit; the Python package
# with pytest, Dask's distributed scheduler, tqdm and what builds its wheel
# (pip, setuptools, wheel); R with Rcpp, testthat and roxygen2 (the Rd pages
# made from their sources), tidy, qpdf and devscripts (checkbashisms): the R
# package built and checked as R packages are, and the R blocks of docs/.
test_packages=(libgtest-dev libbenchmark-dev python3 xvfb xauth xdotool x11-apps
               clang libclang-rt-dev slurm-wlm munge parallel
               python3-pandas python3-matplotlib desktop-file-utils poppler-utils
               emscripten nodejs chromium dpkg-dev "${python_packages[@]}" python3-pytest
               python3-distributed python3-tqdm python3-pip python3-setuptools
               python3-wheel r-base-dev r-cran-rcpp r-cran-testthat
               r-cran-roxygen2 tidy qpdf devscripts)
# What the web page needs beside the build's packages.
web_packages=(emscripten nodejs dpkg-dev)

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
  # Waits for another installation on the machine rather than failing.
  "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=300 update
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive \
    apt-get -o DPkg::Lock::Timeout=300 install -y "${missing[@]}"
}

# configure_and_build DIR CMAKE_ARG...
configure_and_build() {
  local dir=$1
  shift
  cmake -S "$here" -B "$dir" -G Ninja -DPKHSIM_WARNINGS_AS_ERRORS=ON "$@" >&2
  cmake --build "$dir" >&2
}

# Every test program under ThreadSanitizer but those of the windows (see
# tests/CMakeLists.txt), each test in full. Clang's, whose runs take a
# quarter of GCC's here.
run_tsan() {
  CXX=clang++ configure_and_build "$build-tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DPKHSIM_TSAN=ON -DPKHSIM_BUILD_TESTS=ON
  # The tests carry ThreadSanitizer's options themselves.
  ctest --test-dir "$build-tsan" --output-on-failure -j"$(nproc)"
}

build_fuzzers() {
  CXX=clang++ configure_and_build "$build-fuzz" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DPKHSIM_FUZZ=ON -DPKHSIM_BUILD_TESTS=OFF
}

# run_fuzzers SECONDS: each fuzzer from the seeds in fuzz/corpus, adding
# what it finds to a work corpus in the build directory, never to the seeds.
run_fuzzers() {
  local seconds=$1 target failed=0
  for target in apply_trial cli_arguments results_reader entry_conversion design_reader observed_data seventeen_digits; do
    local work=$build-fuzz/corpus/$target log=$build-fuzz/$target.log
    # A fuzzer of plain numbers starts from nothing: no seeds of its own.
    local seeds=$here/fuzz/corpus/$target
    [ -d "$seeds" ] || seeds=
    mkdir -p "$work" "$build-fuzz/artifacts"
    echo "dev.sh: fuzzing $target for ${seconds}s" >&2
    if ! "$build-fuzz/fuzz/${target}_fuzzer" -max_total_time="$seconds" \
        -artifact_prefix="$build-fuzz/artifacts/${target}-" \
        "$work" ${seeds:+"$seeds"} >"$log" 2>&1; then
      echo "dev.sh: $target found a fault; the input is in $build-fuzz/artifacts" >&2
      tail -n 40 "$log" >&2
      failed=1
    fi
  done
  return $failed
}

# The web page into $build/web: NLopt's Debian source and the core compiled
# with Emscripten into $build/web-wasm, the page's npm packages installed as
# web/package-lock.json pins them (from npm's cache when it holds them),
# then bundled with the compiled core.
build_web() {
  # Node.js from elsewhere than Debian (as nodejs) carries its own npm.
  command -v npm >/dev/null || install_missing npm
  "$here/web/nlopt/fetch_source.sh" "$build/web-nlopt"
  # Debian's emscripten runs its tools from Debian's Node.js modules, and
  # gets a writable cache of its own lending the installed system root.
  local cache=$build/emscripten-cache installed name
  installed=$(env -u EM_CACHE em-config CACHE)
  mkdir -p "$cache"
  for name in sysroot sysroot_install.stamp; do
    [ -e "$cache/$name" ] || ln -s "$installed/$name" "$cache/$name"
  done
  export EM_CACHE=$cache NODE_PATH=${NODE_PATH:+$NODE_PATH:}/usr/share/nodejs
  if [ ! -f "$build/web-wasm/CMakeCache.txt" ]; then
    emcmake cmake -S "$here/web" -B "$build/web-wasm" -G Ninja \
      -DPKHSIM_NLOPT_SOURCE="$build/web-nlopt/source" >&2
  fi
  cmake --build "$build/web-wasm" >&2
  local stamp=$here/web/node_modules/.pkhsim-package-lock.json
  if ! cmp -s "$here/web/package-lock.json" "$stamp"; then
    (cd "$here/web" && npm ci --prefer-offline --no-audit --no-fund >&2)
    cp "$here/web/package-lock.json" "$stamp"
  fi
  node "$here/web/build.mjs" --modules "$build/web-wasm/modules" --out "$build/web" >&2
}

# The page's tests: the compiled core against the runner's bytes under
# Node.js, and the page in headless Chromium served from 127.0.0.1.
run_web_tests() {
  build_web
  (cd "$here/web" &&
    PKHSIM_CLI="$build/pkhsim-cli" PKHSIM_WEB_MODULES="$build/web-wasm/modules" \
      PKHSIM_WEB_PAGE="$build/web" node --test tests/)
}

# Every C++ file (.cc, .h) of the tree, committed or not, checked against
# .clang-format without changing it.
check_format() {
  local files=()
  mapfile -t files < <(
    cd "$here" &&
      git ls-files --cached --others --exclude-standard -- '*.cc' '*.h' |
      while IFS= read -r file; do [ -f "$file" ] && echo "$file"; done)
  ((${#files[@]})) || return 0
  (cd "$here" && clang-format --dry-run --Werror "${files[@]}")
}

# install_python DIR: the package built in build-python/ copied into DIR
# (the user's site-packages of Debian's python3 unless given), in place of
# any earlier one.
install_python() {
  local python=/usr/bin/python3 dir=${1:-}
  [ -n "$dir" ] || dir=$("$python" -m site --user-site)
  mkdir -p "$dir"
  dir=$(cd "$dir" && pwd)
  rm -rf "${dir:?}/pkhsim"
  cp -RL "$build-python/python/pkhsim" "$dir/pkhsim"
  rm -rf "$dir/pkhsim/__pycache__"
  echo "dev.sh: pkhsim installed in $dir/pkhsim" >&2
  (cd / && PYTHONPATH=$dir "$python" -c 'import pkhsim') ||
    { echo "dev.sh: $python cannot import pkhsim from $dir" >&2; return 1; }
}

# The checks of the sources themselves, before anything is built.
check_sources() {
  "$here/tests/layering_check.sh" "$here"
  "$here/tests/package_lists_check.sh" "$here" "${build_packages[@]}" \
    "${python_packages[@]}" "${test_packages[@]}" "${check_packages[@]}"
  check_format
}

case ${1:-} in
  run)
    shift
    install_missing "${build_packages[@]}"
    configure_and_build "$build" -DCMAKE_BUILD_TYPE=Release -DPKHSIM_BUILD_TESTS=OFF
    exec "$build/pkhsim" "$@"
    ;;
  explorer)
    shift
    install_missing "${build_packages[@]}"
    configure_and_build "$build" -DCMAKE_BUILD_TYPE=Release -DPKHSIM_BUILD_TESTS=OFF
    exec "$build/pkhsim-explorer" "$@"
    ;;
  python)
    shift
    install_missing "${core_packages[@]}" "${python_packages[@]}"
    cmake -S "$here" -B "$build-python" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DPKHSIM_PYTHON_ONLY=ON -DPKHSIM_BUILD_TESTS=OFF \
      -DPython_EXECUTABLE=/usr/bin/python3 >&2
    cmake --build "$build-python" --target pkhsim_python >&2
    install_python "${1:-}"
    ;;
  check)
    install_missing "${build_packages[@]}" "${test_packages[@]}" "${check_packages[@]}"
    check_sources
    configure_and_build "$build" -DCMAKE_BUILD_TYPE=Release -DPKHSIM_BUILD_TESTS=ON
    ctest --test-dir "$build" --output-on-failure -j"$(nproc)"
    ;;
  test)
    install_missing "${build_packages[@]}" "${test_packages[@]}" "${check_packages[@]}"
    check_sources
    configure_and_build "$build" -DCMAKE_BUILD_TYPE=Release -DPKHSIM_BUILD_TESTS=ON
    ctest --test-dir "$build" --output-on-failure -j"$(nproc)"

    configure_and_build "$build-asan" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DPKHSIM_SANITIZE=ON -DPKHSIM_BUILD_TESTS=ON
    # The tests carry the sanitizers' options themselves.
    ctest --test-dir "$build-asan" --output-on-failure -j"$(nproc)"

    run_tsan

    build_fuzzers
    run_fuzzers "$fuzz_seconds_in_tests"

    run_web_tests
    ;;
  web)
    install_missing "${build_packages[@]}" "${web_packages[@]}"
    build_web
    exec node "$here/web/serve.mjs" --root "$build/web" \
      --port "${PKHSIM_WEB_PORT:-8000}"
    ;;
  web-test)
    install_missing "${build_packages[@]}" "${web_packages[@]}" chromium
    configure_and_build "$build" -DCMAKE_BUILD_TYPE=Release -DPKHSIM_BUILD_TESTS=ON
    run_web_tests
    ;;
  tsan)
    install_missing "${build_packages[@]}" libgtest-dev libbenchmark-dev clang libclang-rt-dev
    run_tsan
    ;;
  fuzz)
    install_missing "${build_packages[@]}" clang libclang-rt-dev
    build_fuzzers
    run_fuzzers "${2:-600}"
    ;;
  *)
    echo "usage: $0 run [ARG...] | explorer | python [DIR] | check | test | tsan | fuzz [SECONDS] | web | web-test" >&2
    exit 2
    ;;
esac
