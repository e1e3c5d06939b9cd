#!/usr/bin/env bash
# The core as other programs use it: installed into a temporary prefix,
# found by a CMake project of its own (find_package(pkhsim), pkhsim::core)
# and by pkg-config, each building tests/install/consumer.cc, whose files
# of a shipped design and of a design text must be pkhsim-cli's bytes.
#   install_test.sh CMAKE BUILD_DIR PKHSIM_CLI SOURCE_DIR
set -euo pipefail

cmake=$1 build=$(realpath "$2") cli=$(realpath "$3") source=$(realpath "$4")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$cmake" --install "$build" --prefix "$work/prefix" >/dev/null
printf 'design: Mine\nG: 10AX+ | 5?X-\nH: 5B+ | 10AX+\n' >"$work/mine.design"
mkdir "$work/runner"
(cd "$work" &&
  "$cli" --design blocking --model PKH+ --seed 7 --tidy --out runner --quiet &&
  "$cli" --design mine.design --model PKH+ --seed 7 --tidy --out runner --quiet)

"$cmake" -S "$source/tests/install" -B "$work/cmake-build" -G Ninja \
  -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
"$cmake" --build "$work/cmake-build" >/dev/null
export PKG_CONFIG_PATH
PKG_CONFIG_PATH=$(dirname "$(find "$work/prefix" -name pkhsim.pc)")
# shellcheck disable=SC2046 # pkg-config's words are the compiler's options
c++ -o "$work/pkg-config-build" "$source/tests/install/consumer.cc" \
  $(pkg-config --cflags --libs --static pkhsim)

failed=0
for program in "$work/cmake-build/consumer" "$work/pkg-config-build"; do
  rm -rf "$work/out" && mkdir "$work/out"
  "$program" blocking "$work/mine.design" 7 "$work/out"
  if diff -rq "$work/runner" "$work/out"; then
    echo "ok: $(basename "$program") writes the runner's bytes"
  else
    echo "FAILED: $(basename "$program") differs from the runner"
    failed=1
  fi
done
exit $failed
