#!/usr/bin/env bash
# Checks that the core's layers include only what lies below them:
#   model/     model/ and platform/
#   output/    model/, output/ and platform/
#   sweep/     model/, output/, sweep/ and platform/
#   fit/       model/, output/, fit/ and platform/
#   platform/  platform/
# that none of model/, output/, sweep/ and fit/ includes Qt or a header of
# the operating system (those calls sit behind platform/), and that each of
# their files includes model/floating_point_contract.h before anything else.
# Every include that breaks a rule is named as FILE:LINE; the exit status
# is 1 when there is one.
#   tests/layering_check.sh [SOURCE_ROOT]
set -euo pipefail

root=${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}
cd "$root"

declare -A allowed=(
  [model]="model platform"
  [output]="model output platform"
  [sweep]="model output sweep platform"
  [fit]="model output fit platform"
  [platform]="platform"
)
# Headers of the operating system, as opposed to the C++ library's.
system_header='^(unistd|fcntl|signal|pthread|dirent|poll|termios|dlfcn|spawn|windows|io|direct)\.h$|^sys/'

failed=0
for layer in model output sweep fit platform; do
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
    if [ "$layer" != platform ] && [ "$file" != model/floating_point_contract.h ]; then
      first=$(grep -m1 -nE '^[[:space:]]*#[[:space:]]*include' "$file" || true)
      if [[ $first != *'"model/floating_point_contract.h"'* ]]; then
        echo "$file:${first%%:*}: the first include must be \"model/floating_point_contract.h\""
        failed=1
      fi
    fi
  done
done
exit $failed
