#' Run a design
#'
#' Simulates every group of `design` under each rule in `rule`, from one
#' seed, and returns each block's means over the subjects as a tidy table:
#' the rows and columns of the runner's tidy CSV (`pkhsim-cli --tidy`), with
#' the same values to the last bit.
#'
#' Every subject starts from fresh strengths and meets each phase's trial
#' types once per block, in a freshly shuffled order; after each block every
#' cue's net strength and associability are recorded. The same design,
#' rule, parameters and seed give the same numbers for any number of
#' threads; with two rules, each rule's results are those of a run of it
#' alone with the same seed.
#'
#' @param design A design: [pkh_design()], [pkh_design_file()],
#'   [pkh_design_shipped()], [pkh_design_table()]; by default the built-in
#'   experiments, [pkh_design_builtin()].
#' @param rule `"PKH"`, `"PKH+"` or both, `c("PKH", "PKH+")`.
#' @param gamma,beta_e,beta_i,startalpha,lambda The model's parameters, each
#'   one number, used in single precision as the runner takes them. `NULL`
#'   takes the design's value (its `parameters:` line) or else the default:
#'   0.01, 0.01, 0.01, 0.5 and 1. `lambda`, the outcome of a reinforced
#'   trial, is rounded to a whole number.
#' @param subjects Simulated subjects per group, rounded to a whole number;
#'   `NULL` takes the design's value or else 20.
#' @param seed The seed, a whole number from 1 to 99999; `NULL` draws one
#'   from R's random numbers (so that [set.seed()] makes the run
#'   reproducible). The seed used is the result's attribute `seed`.
#' @param threads Threads to simulate with; `NULL` for every core. The
#'   results are the same for any number.
#' @param spread Also the standard deviations across the subjects:
#'   `v_net_sd`, `alpha_sd` and `n`, as the runner's `--spread`.
#' @return A data frame of class `pkh_results`, one row per rule, group,
#'   block and cue or reported compound, with the tidy CSV's columns:
#'   \describe{
#'   \item{model}{the rule, a factor with the rules in the order given;}
#'   \item{experiment}{the group, a factor in the design's order: `"1"` to
#'     `"4"` for the built-in experiments, the group's name otherwise;}
#'   \item{phase, block}{the phase from 1, and the block counted across the
#'     group's phases;}
#'   \item{cue}{the cue, or a reported compound (`AX`, `AY+`), a factor in
#'     the order of the design's cue columns, then its compounds;}
#'   \item{v_net, alpha}{the mean net strength (of a compound, the sum of
#'     its cues') and the mean associability (`NA` on a compound's row);}
#'   \item{v_net_sd, alpha_sd, n}{with `spread`: the standard deviations
#'     across the `n` subjects (`NA` with fewer than two);}
#'   \item{block_in_phase}{the block counted within its phase;}
#'   \item{gamma, beta_e, beta_i, startalpha, lambda, subjects, seed}{the
#'     run's parameters, as its results files' headers write them, and its
#'     seed.}
#'   }
#'   Its attributes: `parameters`, a list of the six parameters used;
#'   `seed`; `rule`; `design`, the design's name. [pkh_write()] writes its
#'   files and [plot()][plot.pkh_results] draws it.
#' @section Interrupting: Esc (or Ctrl+C) stops a run between batches of
#'   subjects: nothing is returned and nothing is left half-made.
#' @seealso [pkh_write()], [plot.pkh_results()], [pkh_sweep()].
#' @examples
#' blocking <- pkh_design_shipped("blocking")
#' results <- pkh_run(blocking, seed = 7)
#' head(results)
#' attr(results, "parameters")
#'
#' # Both rules from one seed, and the compound at the end of each group
#' both <- pkh_run(blocking, rule = c("PKH", "PKH+"), subjects = 10, seed = 7)
#' last <- both[both$cue == "AX" & both$phase == 2 & both$block_in_phase == 10, ]
#' last[, c("model", "experiment", "v_net")]
#' @export
pkh_run <- function(design = pkh_design_builtin(), rule = "PKH+", gamma = NULL,
                    beta_e = NULL, beta_i = NULL, startalpha = NULL,
                    lambda = NULL, subjects = NULL, seed = NULL,
                    threads = NULL, spread = FALSE) {
  source <- design_source(design)
  rule <- check_rules(rule)
  parameters <- list(gamma = gamma, beta_e = beta_e, beta_i = beta_i,
                     startalpha = startalpha, lambda = lambda,
                     subjects = subjects)
  for (name in names(parameters)) check_number(parameters[[name]], name)
  seed <- check_seed(seed)
  run <- .pkh_run(source, rule, parameters, seed, check_threads(threads),
                  check_flag(spread, "spread"))
  results <- run$frame
  attr(results, "parameters") <- run$parameters
  attr(results, "seed") <- run$seed
  attr(results, "rule") <- rule
  attr(results, "design") <- run$design
  attr(results, "inputs") <- inputs_of(design)
  attr(results, "run") <- run$kept
  class(results) <- c("pkh_results", "data.frame")
  results
}

#' Write a run's or a fit's files
#'
#' Writes the files the runner writes for the same run or fit, byte for
#' byte what `pkhsim-cli` writes with the same design, rule, parameters and
#' seed. For a run, each group's results file (`PKH+ Blocking Control.txt`,
#' a tab-separated text with the parameters in its header and one row per
#' block), and with `tidy` the run's tidy CSV (`PKH+ Blocking.csv`), for
#' each rule of the run. For a fit, those of `pkhsim-cli fit`: `fit.csv`
#' (one row per rule), `fit-predictions.csv` (the data's rows with each
#' rule's prediction and residual) and the results files of the rule that
#' fits best, run at its fitted values. The runner's pictures of a fit are
#' not drawn.
#'
#' The files are written as the runner writes them: each under a temporary
#' name first, and all given their names together once every one is
#' complete, so that a failure or an interrupt leaves none of them
#' half-written and every earlier file as it was. A file that would land on
#' the design file the run read (or the data file the fit read) is refused
#' before anything is written.
#'
#' @param results What [pkh_run()] or [pkh_fit()] returned, in this session
#'   (its results are kept in memory with it; a table read back from a file
#'   cannot be written again: run it again from its `seed`). One fit of
#'   several writes the files of a fit of its rule alone.
#' @param dir The folder, which must exist.
#' @param tidy Also the tidy CSV of a run.
#' @param decimal_separator The decimal separator of the results files'
#'   numbers, `"."` or `","`; the runner writes its number locale's (`"."`
#'   in the C locale). The CSV files always have `"."`.
#' @return The paths written, invisibly.
#' @section Byte for byte: `fit-predictions.csv` holds the data's fields as
#'   read: the runner's bytes when the data was the name of the runner's
#'   data file; from a data frame, its numbers in the shortest of 15 or 17
#'   significant digits that reads back to the same value.
#' @examples
#' results <- pkh_run(pkh_design_shipped("blocking"), subjects = 5, seed = 7)
#' dir <- tempfile()
#' dir.create(dir)
#' pkh_write(results, dir, tidy = TRUE)
#' list.files(dir)
#' @export
pkh_write <- function(results, dir = ".", tidy = FALSE,
                      decimal_separator = ".") {
  fit <- inherits(results, c("pkh_fit", "pkh_fits"))
  if (!fit && (!inherits(results, "pkh_results") ||
               is.null(attr(results, "run")))) {
    stop("results must be what pkh_run() or pkh_fit() returned", call. = FALSE)
  }
  if (!is.character(dir) || length(dir) != 1L || !dir.exists(dir)) {
    stop("no folder ", sQuote(dir, FALSE), call. = FALSE)
  }
  check_flag(tidy, "tidy")
  # "." or ",", as the program writes them: another (a digit, a tab, "")
  # makes numbers that do not read back.
  if (!is.character(decimal_separator) || length(decimal_separator) != 1L ||
      !(decimal_separator %in% c(".", ","))) {
    stop("decimal_separator must be \".\" or \",\"", call. = FALSE)
  }
  if (fit) {
    fits <- if (inherits(results, "pkh_fit")) list(results) else unclass(results)
    kept <- fits[[1L]]$kept
    if (!all(vapply(fits, function(f) identical(f$kept, kept), TRUE))) {
      stop("the fits were not made together by one pkh_fit()", call. = FALSE)
    }
    if (!.pkh_alive(kept)) {
      stop("the fit behind these results is gone (saved and read back?): ",
           "fit it again with seed = ", fits[[1L]]$seed, call. = FALSE)
    }
    files <- .pkh_fit_files(kept, vapply(fits, `[[`, 0L, "index"),
                            decimal_separator)
  } else {
    if (!.pkh_alive(attr(results, "run"))) {
      stop("the run behind these results is gone (saved and read back?): ",
           "run it again with seed = ", attr(results, "seed"), call. = FALSE)
    }
    files <- .pkh_files(attr(results, "run"), tidy, decimal_separator)
  }
  inputs <- if (fit) fits[[1L]]$inputs else attr(results, "inputs")
  paths <- tryCatch(.pkh_write_files(files, dir, inputs),
                    error = function(e) stop(conditionMessage(e), call. = FALSE))
  invisible(paths)
}

# The files a run or a fit read, named by what they are, which none of its
# files may replace: as absolute paths, which a later setwd() leaves alone.
inputs_of <- function(design, data = NULL) {
  inputs <- c("the design file" = design$file, "the data file" = data)
  inputs <- inputs[!is.na(inputs)]
  stats::setNames(normalizePath(inputs, mustWork = FALSE), names(inputs))
}

check_rules <- function(rule) {
  if (!is.character(rule) || !length(rule) || anyNA(rule) ||
      !all(rule %in% c("PKH", "PKH+"))) {
    stop("rule must be \"PKH\", \"PKH+\" or both", call. = FALSE)
  }
  if (anyDuplicated(rule)) stop("rule names a rule twice", call. = FALSE)
  rule
}

check_number <- function(value, name) {
  if (is.null(value)) return(invisible())
  if (!is.numeric(value) || length(value) != 1L || is.na(value)) {
    stop(name, " must be one number", call. = FALSE)
  }
}

check_seed <- function(seed) {
  if (is.null(seed)) return(sample.int(99999L, 1L))
  if (!is.numeric(seed) || length(seed) != 1L || is.na(seed) ||
      seed != round(seed) || seed < 1 || seed > 99999) {
    stop("seed must be a whole number from 1 to 99999", call. = FALSE)
  }
  as.integer(seed)
}

check_threads <- function(threads) {
  if (is.null(threads)) return(0L)
  if (!is.numeric(threads) || length(threads) != 1L || is.na(threads) ||
      threads != round(threads) || threads < 1 || threads > 1024) {
    stop("threads must be a whole number from 1 to 1024, or NULL for every core",
         call. = FALSE)
  }
  as.integer(threads)
}

check_flag <- function(value, name) {
  if (!is.logical(value) || length(value) != 1L || is.na(value)) {
    stop(name, " must be TRUE or FALSE", call. = FALSE)
  }
  value
}
