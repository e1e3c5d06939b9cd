test_that("a sweep's table is the runner's", {
  sweeps <- list(
    list(runner = c("--design", "blocking", "--model", "PKH,PKH+",
                    "--gamma", "0.05,0.1", "--beta_e", "0.05:0.2:4",
                    "--subjects", "5", "--seed", "7", "--spread",
                    "--blocks", "last"),
         r = list(design = pkh_design_shipped("blocking"),
                  grid = list(gamma = c(0.05, 0.1), beta_e = "0.05:0.2:4"),
                  rule = c("PKH", "PKH+"), subjects = 5, seed = 7,
                  spread = TRUE, blocks = "last")),
    list(runner = c("--model", "PKH+", "--startalpha", "log:0.1:0.9:3",
                    "--subjects", "2,3", "--seed", "123"),
         r = list(grid = list(startalpha = "log:0.1:0.9:3", subjects = c(2, 3)),
                  seed = 123, threads = 2)))
  for (sweep in sweeps) {
    dir <- run_runner(c("sweep", sweep$runner, "--out", "sweep.csv", "--quiet"))
    expect_null(attr(dir, "status"))
    table <- do.call(pkh_sweep, sweep$r)
    expect_runner_table(table, file.path(dir, "sweep.csv"))
  }
  # Factors in the design's order, the rules in the order given.
  expect_identical(levels(table$experiment), as.character(1:4))
  expect_identical(levels(table$cue)[1:8], c("A", "B", "X", "Y", "A2", "B2", "X2", "Y2"))
  both <- pkh_sweep(pkh_design_shipped("blocking"), rule = c("PKH+", "PKH"),
                    subjects = 1, seed = 1, blocks = "last")
  expect_identical(levels(both$model), c("PKH+", "PKH"))
  expect_identical(levels(both$cue), c("A", "B", "X", "AX"))
  expect_identical(levels(both$experiment), c("Blocking", "Control"))
})

test_that("a sweep's grid is checked before it runs", {
  expect_error(pkh_sweep(grid = list(gama = 0.1)), "grid must be a list named by parameters")
  expect_error(pkh_sweep(grid = list(gamma = "0.2:0.1:3")), "gamma = \"0.2:0.1:3\"")
  expect_error(pkh_sweep(grid = list(beta_e = c(0.1, NA))), "grid$beta_e must be numbers", fixed = TRUE)
  expect_error(pkh_sweep(grid = list(subjects = 2), subjects = 3), "not both")
})
