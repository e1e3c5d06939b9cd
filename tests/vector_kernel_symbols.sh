#!/usr/bin/env bash
# Checks that the vector kernel's object file, the one compiled with -mavx2,
# defines no code but its own entry points (pkhsim::kernel::internal). An
# inline function of a header that it emits out of line (a weak symbol) is
# AVX2 code under the same name as the plain copies of other files, and the
# linker keeps one copy for all of them, which would then run on
# processors without AVX2 too.
#   tests/vector_kernel_symbols.sh NM 'OBJECT;OBJECT;...'
# (the core's objects as CMake lists them; the vector kernel's is picked out
# by name)
set -euo pipefail

nm=$1
IFS=';' read -ra objects <<<"$2"
object=
for candidate in "${objects[@]}"; do
  if [[ $candidate == */vector_kernel.cc.o ]]; then object=$candidate; fi
done
if [ -z "$object" ]; then
  echo "vector_kernel_symbols: no vector_kernel.cc.o among the objects" >&2
  exit 1
fi

stray=$("$nm" --defined-only "$object" |
  awk '$2 == "W" || ($2 == "T" && $3 !~ /^_ZN6pkhsim6kernel8internal/) { print $3 }')
if [ -n "$stray" ]; then
  echo "$object defines code other than its entry points:" >&2
  "$nm" -C --defined-only "$object" | grep -E ' (W|T) ' | grep -v ' T pkhsim::kernel::internal::' >&2
  exit 1
fi
echo "$object defines only its entry points"
