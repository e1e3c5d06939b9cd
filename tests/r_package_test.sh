#!/usr/bin/env bash
# The R package as R users get it: `R CMD build r/pkhsim` makes a source
# tarball that holds the engine's sources (real files, no links) and
# builds the shipped designs in as CMake does; its Rd pages, NAMESPACE and
# Rcpp glue are those their sources generate; and `R CMD check --as-cran`
# (without the checks that need the network, and without the PDF manual)
# passes without an error or a warning, its tests comparing every value
# and file with pkhsim-cli's. The package the check installed is left in
# R_LIBRARY for the tests of the docs.
#   r_package_test.sh SOURCE_ROOT BUILD_DIR PKHSIM_CLI R_LIBRARY
set -euo pipefail
# The package's sources are UTF-8, and R CMD check reads them in a UTF-8
# locale: without one it asks for en_US.UTF-8, which a Debian without the
# locales package lacks. C.UTF-8 is always there.
export LC_ALL=C.UTF-8

root=$(realpath "$1") build=$(realpath "$2") cli=$(realpath "$3") library=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() {
  echo "FAILED: $*"
  failed=1
}

# The generated files are up to date.
cp -R "$root/r/pkhsim" "$work/sources"
(cd "$work/sources" &&
  Rscript -e 'invisible(Rcpp::compileAttributes("."))' \
    -e 'suppressMessages(roxygen2::roxygenise(".", roclets = c("rd", "namespace"), load_code = roxygen2::load_source))' \
    >"$work/generate.log" 2>&1) || { cat "$work/generate.log"; fail "the generated files cannot be made"; }
for file in NAMESPACE R/RcppExports.R src/RcppExports.cpp man; do
  diff -r "$root/r/pkhsim/$file" "$work/sources/$file" >/dev/null ||
    fail "r/pkhsim/$file is not what its sources generate (run roxygen2::roxygenise() and Rcpp::compileAttributes() in r/pkhsim)"
done

cd "$work"
R CMD build "$root/r/pkhsim" >build.log 2>&1 || { cat build.log; fail "R CMD build"; exit 1; }
tarball=$(echo pkhsim_*.tar.gz)
tar -tvzf "$tarball" >contents.txt
if grep -q '^l' contents.txt; then fail "the tarball holds links"; fi
for file in pkhsim/src/core/include/pkhsim/run.h pkhsim/src/core/model/simulation.cc \
            pkhsim/src/core/designs/blocking.design pkhsim/configure; do
  grep -q " $file\$" contents.txt || fail "the tarball lacks $file"
done
if grep -qE '\.o$|src/Makevars$|src/generated' contents.txt; then
  fail "the tarball holds what a build leaves"
fi

# The shipped designs as configure builds them in, against CMake's list.
mkdir unpacked
tar -xzf "$tarball" -C unpacked
(cd unpacked/pkhsim && ./configure >/dev/null)
cmp unpacked/pkhsim/src/generated/model/shipped_designs.inc \
  "$build/generated/model/shipped_designs.inc" ||
  fail "the package's shipped designs differ from the core's build"

export PKHSIM_CLI=$cli
export MAKEFLAGS=-j$(nproc)
# The parts that need the network: CRAN's own records, and the clock
# asked of a web service to check the files' times.
export _R_CHECK_CRAN_INCOMING_REMOTE_=false _R_CHECK_SYSTEM_CLOCK_=false
if ! R CMD check --as-cran --no-manual "$tarball" >check.log 2>&1; then
  cat check.log
  fail "R CMD check"
fi
log=pkhsim.Rcheck/00check.log
grep -E '^\* checking .*\.\.\. (NOTE|WARNING|ERROR)|^Status' "$log" || true
if grep -qE '^Status: .*(ERROR|WARNING)' "$log"; then
  cat "$log"
  fail "R CMD check gave errors or warnings"
fi
grep -q '\[ FAIL 0 | WARN 0 | SKIP 0 | PASS [1-9]' pkhsim.Rcheck/tests/testthat.Rout ||
  fail "the package's tests skipped or failed some"

rm -rf "$library"
mkdir -p "$library"
cp -R pkhsim.Rcheck/pkhsim "$library/"
if ((failed)); then exit 1; fi
echo "ok: the R package builds, checks and gives the runner's values"
