#!/usr/bin/env bash
# The core as other programs use it: installed into a temporary prefix,
# found by a CMake project of its own (find_package(pkhsim), pkhsim::core)
# and by pkg-config, each building tests/install/consumer.cc, whose files
# of a shipped design and of a design text must be pkhsim-cli's bytes, and
# tests/install/fit_consumer.cc, whose fit must be pkhsim-cli fit's.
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
# shellcheck disable=SC2046
c++ -o "$work/pkg-config-fit" "$source/tests/install/fit_consumer.cc" \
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

# Every third row of the blocking run's tidy CSV as data.
awk -F, 'NR == 1 { print "experiment,block,cue,value"; next }
  NR % 3 == 0 { print $2 "," $4 "," $5 "," $6 }' \
  "$work/runner/PKH+ Blocking.csv" >"$work/observed.csv"
mkdir "$work/runner-fit"
(cd "$work" &&
  "$cli" fit --design blocking --data observed.csv --free gamma,beta_e \
    --model PKH,PKH+ --max-evaluations 200 --seed 7 --out runner-fit |
  grep -v '^runner-fit/' >runner-fit/summary.txt)
for program in "$work/cmake-build/fit_consumer" "$work/pkg-config-fit"; do
  rm -rf "$work/fit" && mkdir "$work/fit"
  (cd "$work" && "$program" blocking observed.csv 7 fit >fit/summary.txt)
  if cmp -s "$work/runner-fit/summary.txt" "$work/fit/summary.txt" &&
    cmp -s "$work/runner-fit/fit.csv" "$work/fit/fit.csv" &&
    cmp -s "$work/runner-fit/fit-predictions.csv" "$work/fit/fit-predictions.csv"; then
    echo "ok: $(basename "$program") fits as the runner does"
  else
    echo "FAILED: $(basename "$program")'s fit differs from the runner's"
    diff "$work/runner-fit/summary.txt" "$work/fit/summary.txt" || true
    failed=1
  fi
done
exit $failed
