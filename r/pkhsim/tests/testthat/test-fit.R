builtin <- pkh_design_builtin()

# Observed means made by a PKH+ run at known parameters: experiment 2
# every eighth block, each mean with a standard error of 0.02.
observed <- function(gamma, beta_e, subjects, seed) {
  truth <- pkh_run(builtin, gamma = gamma, beta_e = beta_e,
                   subjects = subjects, seed = seed)
  data <- truth[truth$experiment == "2" & truth$block %% 8 == 0,
                c("experiment", "block", "cue", "v_net")]
  names(data)[4L] <- "value"
  data$sem <- 0.02
  rownames(data) <- NULL
  data
}

test_that("a fit's values are the runner's", {
  data <- observed(0.05, 0.03, subjects = 20, seed = 11)
  lines <- c("experiment,block,cue,value,sem",
             sprintf("%s,%d,%s,%.17g,0.02", data$experiment, data$block,
                     data$cue, data$value))
  dir <- run_runner(c("fit", "--data", "observed.csv",
                      "--free", "gamma,beta_e", "--model", "PKH,PKH+",
                      "--response", "linear", "--subjects", "20",
                      "--seed", "7", "--max-evaluations", "300", "--out", "fitted"),
                    files = list(observed.csv = lines))
  expect_null(attr(dir, "status"))
  fits <- pkh_fit(builtin, file.path(dir, "observed.csv"),
                  free = c("gamma", "beta_e"), rule = c("PKH", "PKH+"),
                  response = "linear", subjects = 20, seed = 7,
                  max_evaluations = 300)
  expect_s3_class(fits, "pkh_fits")
  # What it prints is what the runner printed, its advice in R's terms.
  printed <- capture.output(print(fits))
  runner_lines <- attr(dir, "output")[seq_along(printed)]
  expect_match(runner_lines[2L], "give --max-evaluations 1200 or --global", fixed = TRUE)
  expect_identical(printed, gsub("give --max-evaluations 1200 or --global",
                                 "give max_evaluations = 1200 or global = TRUE",
                                 runner_lines, fixed = TRUE))
  table <- read.csv(file.path(dir, "fitted", "fit.csv"), na.strings = "",
                    colClasses = c(model = "character", at_bound = "character",
                                   weights = "character"))
  predictions <- read.csv(file.path(dir, "fitted", "fit-predictions.csv"))
  for (i in seq_len(nrow(table))) {
    fit <- fits[[table$model[i]]]
    expect_identical(fit$rule, table$model[i])
    expect_identical(coef(fit), unlist(table[i, c("gamma", "beta_e")]))
    expect_identical(fit$response, c(a = table$response_a[i], b = table$response_b[i]))
    expect_identical(AIC(fit), table$aic[i])
    expect_identical(BIC(fit), table$bic[i])
    expect_identical(as.numeric(logLik(fit)), -table$nll[i])
    expect_identical(attr(logLik(fit), "df"), 5L)  # two parameters, a, b, sigma
    expect_identical(nobs(fit), nrow(data))
    expect_identical(fitted(fit),
                     predictions$predicted[predictions$rule == table$model[i]])
  }
  expect_identical(rownames(coef(fits)), c("PKH", "PKH+"))
  expect_identical(AIC(fits)$AIC, table$aic)
  expect_identical(AIC(fits[["PKH"]], fits[["PKH+"]])$AIC, table$aic)
  expect_output(print(summary(fits[["PKH+"]])), "PKH\\+ fitted at seed 7, 140 observations")
  # fit.csv as a data frame, its empty at_bound (no value at a bound) "".
  expect_identical(as.data.frame(fits),
                   transform(table, at_bound = ifelse(is.na(at_bound), "", at_bound)))

  # Its files are the runner's, but for the runner's pictures.
  out <- tempfile("fit-")
  dir.create(out)
  written <- basename(pkh_write(fits, out))
  expect_identical(written[1:2], c("fit.csv", "fit-predictions.csv"))
  expected <- list.files(file.path(dir, "fitted"))
  expect_setequal(written, expected[!grepl("\\.(png|svg|pdf)$", expected)])
  expect_same_files(out, file.path(dir, "fitted"), written)

  # One fit of the two: the runner's files of a fit of its rule alone.
  alone <- run_runner(c("fit", "--data", "observed.csv", "--free", "gamma,beta_e",
                        "--model", "PKH", "--response", "linear",
                        "--subjects", "20", "--seed", "7",
                        "--max-evaluations", "300", "--out", "fitted"),
                      files = list(observed.csv = lines))
  out <- tempfile("fit-")
  dir.create(out)
  written <- basename(pkh_write(fits[["PKH"]], out))
  expect_same_files(out, file.path(alone, "fitted"), written)
})

test_that("a fit recovers the parameters its data was simulated at", {
  data <- observed(0.05, 0.03, subjects = 30, seed = 11)
  fits <- pkh_fit(builtin, data, free = c("gamma", "beta_e"),
                  rule = c("PKH", "PKH+"), subjects = 30, seed = 7)
  expect_lt(max(abs(coef(fits[["PKH+"]]) / c(0.05, 0.03) - 1)), 0.01)
  expect_lt(AIC(fits[["PKH+"]]), AIC(fits[["PKH"]]))
  # One rule: the fit itself; the same problem, the same fit.
  one <- pkh_fit(builtin, data, free = c("gamma", "beta_e"),
                 subjects = 30, seed = 7, threads = 1)
  expect_s3_class(one, "pkh_fit")
  expect_identical(coef(one), coef(fits[["PKH+"]]))
})

test_that("a fit that cannot be made is refused with what was wrong", {
  data <- observed(0.05, 0.03, subjects = 2, seed = 1)
  data$cue <- as.character(data$cue)
  cue <- data$cue[3L]
  data$cue[3L] <- "Q"
  error <- tryCatch(pkh_fit(builtin, data, free = "gamma"),
                    pkh_data_error = identity)
  expect_s3_class(error, "pkh_data_error")
  expect_identical(error$row, 3L)
  expect_match(conditionMessage(error), "row 3 of the data: cue \"Q\"", fixed = TRUE)
  # Its CSV text's line and column: the header, then "2,8,Q,...".
  expect_identical(c(error$line, error$column), c(4L, 5L))
  data$cue[3L] <- cue

  # A file's NUL byte, which no R string holds, is named where it stands.
  nul <- tempfile(fileext = ".csv")
  writeBin(c(charToRaw("experiment,block,cue,value\n2,8,A"), as.raw(0L)), nul)
  error <- tryCatch(pkh_fit(builtin, nul, free = "gamma"), pkh_data_error = identity)
  expect_identical(c(error$line, error$column), c(2L, 6L))
  expect_identical(conditionMessage(error), paste0(nul, ":2:6: a NUL byte"))

  # Its files never replace the data it read: refused before any is written.
  dir <- tempfile("fit-")
  dir.create(dir)
  path <- file.path(dir, "fit.csv")
  write.csv(data, path, row.names = FALSE)
  before <- readBin(path, "raw", 1e6)
  fit <- pkh_fit(builtin, path, free = "gamma", subjects = 2, seed = 1,
                 max_evaluations = 20)
  expect_error(pkh_write(fit, dir), "it is the data file", fixed = TRUE)
  expect_identical(list.files(dir, all.files = TRUE, no.. = TRUE), "fit.csv")
  expect_identical(readBin(path, "raw", 1e6), before)

  refusals <- list(
    list(args = list(free = "subjects"), message = "free must name parameters"),
    list(args = list(free = c("gamma", "gamma")), message = "free must name parameters"),
    list(args = list(free = "gamma", bounds = list(gamma = c(1, 0.1))),
         message = "bounds$gamma must be c(lower, upper)"),
    list(args = list(free = "lambda", bounds = list(lambda = c(0.1, 0.4))),
         message = "the bounds of lambda"),
    list(args = list(free = "gamma", data = tempfile()), message = "no data file"))
  for (refusal in refusals) {
    args <- modifyList(list(design = builtin, data = data, subjects = 2, seed = 1),
                       refusal$args)
    expect_error(do.call(pkh_fit, args), refusal$message, fixed = TRUE)
  }
})
