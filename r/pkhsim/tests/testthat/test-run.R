# A design of its own: probes, a fixed phase, three groups, a report.
own_design <- c(
  "design: Mine",
  "cues: X B A",
  "report: AX BX",
  "Zeta: 10AX+ | fixed 2B+/1X- | 5?X-",
  "Alpha: 5A+/5B- | 10AX+/2BX- | 5?X-",
  "Mid: 3X+ | 8AX+ | 4?BX-")

cases <- list(
  list(what = "a shipped design", design = "blocking", rule = "PKH+",
       args = list(seed = 7, threads = 1)),
  list(what = "the built-in experiments, both rules, the spread",
       design = NULL, rule = c("PKH", "PKH+"),
       args = list(seed = 4242, threads = 3, spread = TRUE)),
  list(what = "a design of its own with parameters given",
       design = own_design, rule = "PKH",
       args = list(gamma = 0.05, beta_e = 0.2, lambda = 2, subjects = 7,
                   seed = 99999, threads = 2)),
  list(what = "one subject, whose spread is empty",
       design = "conditioned_inhibition", rule = c("PKH+", "PKH"),
       args = list(subjects = 1, startalpha = 0.3, seed = 1, spread = TRUE))
)

runner_args <- function(case) {
  args <- c(if (is.character(case$design) && length(case$design) == 1L)
              c("--design", case$design),
            if (length(case$design) > 1L) c("--design", "mine.design"),
            "--model", paste(case$rule, collapse = ","), "--tidy",
            "--out", "out", "--quiet")
  for (name in setdiff(names(case$args), c("threads", "spread"))) {
    args <- c(args, paste0("--", name), format(case$args[[name]]))
  }
  if (isTRUE(case$args$spread)) args <- c(args, "--spread")
  args
}

design_of <- function(case) {
  if (is.null(case$design)) return(pkh_design_builtin())
  if (length(case$design) > 1L) return(pkh_design(case$design, name = "mine"))
  pkh_design_shipped(case$design)
}

test_that("a run's table and files are the runner's, for several designs, seeds and threads", {
  for (case in cases) {
    dir <- run_runner(runner_args(case),
                      files = list(mine.design = own_design))
    expect_null(attr(dir, "status"), label = case$what)
    results <- do.call(pkh_run, c(list(design_of(case), rule = case$rule),
                                  case$args))
    name <- attr(results, "design")
    for (rule in case$rule) {
      csv <- file.path(dir, "out", paste0(rule, " ", name, ".csv"))
      expect_runner_table(results[results$model == rule, ], csv)
    }
    mine <- tempfile()
    dir.create(mine)
    written <- pkh_write(results, mine, tidy = TRUE)
    expect_same_files(mine, file.path(dir, "out"))
  }
})

test_that("a run's factors follow the design's order and its attributes say how it ran", {
  results <- pkh_run(pkh_design(own_design), rule = c("PKH+", "PKH"),
                     subjects = 3, seed = 11, gamma = 0.2)
  expect_identical(levels(results$experiment), c("Zeta", "Alpha", "Mid"))
  expect_identical(levels(results$cue), c("X", "B", "A", "AX", "BX"))
  expect_identical(levels(results$model), c("PKH+", "PKH"))
  expect_identical(unique(as.character(results$model)), c("PKH+", "PKH"))
  expect_identical(attr(results, "seed"), 11L)
  expect_identical(attr(results, "parameters"),
                   list(gamma = 0.2, beta_e = 0.01, beta_i = 0.01,
                        startalpha = 0.5, lambda = 1, subjects = 3L))
  # A design's parameters: line stands in for the parameters not given.
  blocking <- pkh_run(pkh_design_shipped("blocking"), subjects = 2, seed = 3,
                      beta_i = 0.3)
  expect_identical(attr(blocking, "parameters")[c("gamma", "beta_i")],
                   list(gamma = 0.1, beta_i = 0.3))
  # The same seed, the same numbers; set.seed() chooses the seed.
  set.seed(5)
  a <- pkh_run(pkh_design_shipped("blocking"), subjects = 2)
  set.seed(5)
  b <- pkh_run(pkh_design_shipped("blocking"), subjects = 2, threads = 1)
  expect_identical(attr(a, "seed"), attr(b, "seed"))
  expect_identical(a$v_net, b$v_net)
})

test_that("what cannot be run is refused with what was wrong", {
  blocking <- pkh_design_shipped("blocking")
  refusals <- list(
    list(args = list(gamma = 1e39), message = "gamma is beyond single precision"),
    list(args = list(subjects = 3e9), message = "subjects is beyond the whole-number range"),
    list(args = list(beta_e = "0.1"), message = "beta_e must be one number"),
    list(args = list(seed = 0), message = "seed must be a whole number from 1 to 99999"),
    list(args = list(rule = "PKX"), message = "rule must be"),
    list(args = list(rule = c("PKH", "PKH")), message = "rule names a rule twice"),
    list(args = list(threads = 0), message = "threads must be"),
    list(args = list(design = "blocking"), message = "design must be a design"))
  for (refusal in refusals) {
    args <- modifyList(list(design = blocking, seed = 1), refusal$args)
    expect_error(do.call(pkh_run, args), refusal$message, fixed = TRUE)
  }
  results <- pkh_run(blocking, subjects = 1, seed = 1)
  expect_error(pkh_write(results, tempfile()), "no folder")
  gone <- unserialize(serialize(results, NULL))
  expect_error(pkh_write(gone, tempdir()), "run it again with seed = 1")
})

test_that("an interrupt stops a run, a sweep or a fit, and the next run is whole", {
  skip_on_os("windows")
  data <- data.frame(experiment = 2, block = 8, cue = "A", value = 0.1)
  # Each long enough that the interrupt always comes while it works.
  long <- list(
    run = function() pkh_run(subjects = 1000000, seed = 1, threads = 1),
    sweep = function() pkh_sweep(grid = list(gamma = "0.01:0.1:1000"),
                                 subjects = 1000, seed = 1, threads = 1),
    fit = function() pkh_fit(pkh_design_builtin(), data, free = "gamma",
                             subjects = 100000, seed = 1, threads = 1,
                             max_evaluations = 1000000))
  for (name in names(long)) {
    signal <- sprintf("sleep 0.5; kill -INT %d", Sys.getpid())
    system2("sh", c("-c", shQuote(signal)), wait = FALSE)
    outcome <- tryCatch(long[[name]](), interrupt = function(condition) condition)
    expect_s3_class(outcome, "interrupt")
  }
  small <- pkh_run(pkh_design_shipped("blocking"), subjects = 4, seed = 2)
  again <- pkh_run(pkh_design_shipped("blocking"), subjects = 4, seed = 2,
                   threads = 1)
  expect_identical(small$v_net, again$v_net)
})
