#!/usr/bin/env bash
# Checks that the core's layers include only what lies below them:
#   include/pkhsim/  the public headers: only each other
#   model/     pkhsim/, model/ and platform/
#   output/    pkhsim/, model/, output/ and platform/
#   sweep/     pkhsim/, model/, output/, sweep/ and platform/
#   fit/       pkhsim/, model/, output/, fit/ and platform/
#   platform/  pkhsim/ and platform/
# that none of them but platform/ includes Qt or a header of the operating
# system (those calls sit behind platform/), and that each file of model/,
# output/, sweep/ and fit/ includes model/floating_point_contract.h before
# anything else.
# Every include that breaks a rule is named as FILE:LINE; the exit status
# is 1 when there is one.
#   tests/layering_check.sh [SOURCE_ROOT]
set -euo pipefail

root=${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}
cd "$root"

declare -A allowed=(
  [include/pkhsim]="pkhsim"
  [model]="pkhsim model platform"
  [output]="pkhsim model output platform"
  [sweep]="pkhsim model output sweep platform"
  [fit]="pkhsim model output fit platform"
  [platform]="pkhsim platform"
)
# Headers of the operating system, as opposed to the C++ library's.
system_header='^(unistd|fcntl|signal|pthread|dirent|poll|termios|dlfcn|spawn|windows|io|direct)\.h$|^sys/'

failed=0
for layer in include/pkhsim model output sweep fit platform; do
  for file in "$layer"/*.h "$layer"/*.cc; do
    [ -e "$file" ] || continue
    while IFS=: read -r line text; do
      header=$(sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]([^>"]*)[>"].*/\1/' <<<"$text")
      problem=
      if [[ $text =~ \" ]]; then
        folder=${header%%/*}
        if [[ $header != */* || " ${allowed[$layer]} " != *" $folder "* ]]; then
          problem="$layer/ may include only ${allowed[$layer]// /, } (found \"$header\")"
        fi
      elif [ "$layer" != platform ]; then
        # The public headers, as every layer but platform/, take only the
        # C++ library's.
        if [[ $header =~ ^Q ]]; then
          problem="no Qt below the front ends (found <$header>)"
        elif [[ $header =~ $system_header ]]; then
          problem="system headers belong behind platform/ (found <$header>)"
        fi
      fi
      if [ -n "$problem" ]; then
        echo "$file:$line: $problem"
        failed=1
      fi
    done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]' "$file" || true)
    if [ "$layer" != platform ] && [ "$layer" != include/pkhsim ] &&
       [ "$file" != model/floating_point_contract.h ]; then
      first=$(grep -m1 -nE '^[[:space:]]*#[[:space:]]*include' "$file" || true)
      if [[ $first != *'"model/floating_point_contract.h"'* ]]; then
        echo "$file:${first%%:*}: the first include must be \"model/floating_point_contract.h\""
        failed=1
      fi
    fi
  done
done
exit $failed
