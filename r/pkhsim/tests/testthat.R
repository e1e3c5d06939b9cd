library(testthat)
library(pkhsim)

test_check("pkhsim")
