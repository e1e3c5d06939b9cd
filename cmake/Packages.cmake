# What the build looks up on the machine, each lookup followed by
# pkhsim_require naming the Debian package that provides it, so that a
# machine without it stops at configure with the package to install.
# tests/package_lists_check.sh holds every lookup in the CMake files to
# such a line and every package named there to dev.sh's lists.

# pkhsim_require(FOUND_VARIABLE DEBIAN_PACKAGE WHAT): stops the configure
# step when FOUND_VARIABLE is false, naming WHAT and its package.
function(pkhsim_require found package what)
  if(NOT ${found})
    message(FATAL_ERROR "${what} was not found: install the Debian package "
      "${package} (./dev.sh installs it: sudo apt-get install ${package})")
  endif()
endfunction()
