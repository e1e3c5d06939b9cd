#' Fit the rules to observed means
#'
#' Finds the values of the free parameters, under each rule in `rule`, that
#' bring a design's simulated means closest to observed ones: the fit
#' `pkhsim-cli fit` makes, with the same values to the last bit. With the
#' seed held, the simulated means are a fixed function of the parameters
#' (common random numbers), so the same fit gives the same answer every time
#' and on any number of threads.
#'
#' The search: local searches (Subplex) from `starts` points spread over the
#' bounds, sharing `max_evaluations` simulations; with `global`, a global
#' search (DIRECT-L) with half of them first. A bound with a positive lower
#' end is searched on a logarithmic scale. The fit minimises the sum of
#' squared residuals, each weighted by 1/sem² when the data has a `sem`
#' column; as a likelihood, each value is normal about its prediction with
#' standard deviation sigma·sem (sigma alone without sem), which gives
#' [logLik()], [AIC()] and [BIC()], with every free quantity counted: the
#' free parameters, the response's and sigma.
#'
#' @param design A design, as for [pkh_run()].
#' @param data The observed means: a data frame, or the name of a CSV file,
#'   in the long form of the tidy table, with the columns `experiment` (the
#'   group: `1` to `4` for the built-in experiments, else its name), `block`
#'   (counted over the group's phases; or `phase` with `block_in_phase`),
#'   `cue` (a cue or a reported compound), `value` (the observed mean) and
#'   optionally `sem` (its standard error). Other columns are ignored; a
#'   data frame from [pkh_run()] with `v_net` renamed `value` will do.
#' @param free The parameters to fit: any of `gamma`, `beta_e`, `beta_i`,
#'   `startalpha` and `lambda`.
#' @param rule `"PKH"`, `"PKH+"` or both, each fitted on its own.
#' @param bounds The search range of free parameters, a named list of
#'   `c(lower, upper)`; by default 0.0001 to 1 for `gamma`, `beta_e` and
#'   `beta_i`, 0.01 to 1 for `startalpha`, 0.5 to 10 for `lambda`.
#' @param response How a cue's mean net strength v maps to the value:
#'   `"identity"` (the value is v), `"linear"` (a·v + b) or `"logistic"`
#'   (1 / (1 + exp(-(a·v + b))), for proportions); a and b are fitted too.
#' @param gamma,beta_e,beta_i,startalpha,lambda,subjects The values of the
#'   parameters not freed and the subjects of every simulation, as for
#'   [pkh_run()].
#' @param seed Every simulation's seed; `NULL` draws one from R's random
#'   numbers.
#' @param starts,max_evaluations,global The search, as above.
#' @param threads Threads for the whole fit; `NULL` for every core.
#' @return With one rule, a fit: an object of class `pkh_fit`, with
#'   [coef()] (the fitted values), [logLik()], [AIC()], [BIC()], [nobs()],
#'   [fitted()] (the predictions, one per data row), [print()] and
#'   [summary()] methods. With several rules, an object of class `pkh_fits`:
#'   a list of each rule's fit, printed with which fits better, whose
#'   [coef()] is a matrix of rules by parameters and whose [AIC()] and
#'   [BIC()] give one row per rule. [as.data.frame()] of either is the
#'   runner's `fit.csv` as a data frame, one row per rule; [pkh_write()]
#'   writes the runner's files of the fit.
#' @section Errors: Data that cannot be used is refused with an error of
#'   class `pkh_data_error`, whose `line` and `column` tell where in its
#'   CSV text (for a data frame, `line` 2 is its first row) and `row` the
#'   data frame's row.
#' @section Printed: A fit prints the lines `pkhsim-cli fit` prints (each
#'   rule's fitted values and statistics, and with two rules which fits
#'   better), their advice on a search that ran out of evaluations in this
#'   function's arguments (`max_evaluations = 8000` for the runner's
#'   `--max-evaluations 8000`, `global = TRUE` for `--global`).
#' @section Interrupting: Esc (or Ctrl+C) stops the fit; nothing is
#'   returned.
#' @examples
#' # Data made by a PKH+ run at gamma 0.05 and beta_e 0.03: experiment 2
#' # every eighth block, each mean with a standard error of 0.02
#' truth <- pkh_run(gamma = 0.05, beta_e = 0.03, subjects = 10, seed = 11)
#' data <- subset(truth, experiment == 2 & block %% 8 == 0,
#'                c(experiment, block, cue, v_net))
#' names(data)[4] <- "value"
#' data$sem <- 0.02
#'
#' fits <- pkh_fit(pkh_design_builtin(), data, free = c("gamma", "beta_e"),
#'                 rule = c("PKH", "PKH+"), subjects = 10, seed = 7,
#'                 max_evaluations = 400)
#' fits
#' coef(fits)
#' AIC(fits)
#' summary(fits[["PKH+"]])
#' @export
pkh_fit <- function(design, data, free, rule = "PKH+", bounds = list(),
                    response = c("identity", "linear", "logistic"),
                    gamma = NULL, beta_e = NULL, beta_i = NULL,
                    startalpha = NULL, lambda = NULL, subjects = NULL,
                    seed = NULL, starts = 8, max_evaluations = 2000,
                    global = FALSE, threads = NULL) {
  source <- design_source(design)
  rule <- check_rules(rule)
  response <- match.arg(response)
  freeable <- c("gamma", "beta_e", "beta_i", "startalpha", "lambda")
  if (!is.character(free) || !length(free) || anyNA(free) ||
      !all(free %in% freeable) || anyDuplicated(free)) {
    stop("free must name parameters to fit, each once: ",
         paste(freeable, collapse = ", "), call. = FALSE)
  }
  if (!is.list(bounds) || (length(bounds) && is.null(names(bounds))) ||
      !all(names(bounds) %in% free)) {
    stop("bounds must be a list named by free parameters", call. = FALSE)
  }
  lower <- upper <- rep(NA_real_, length(free))
  for (name in names(bounds)) {
    range <- bounds[[name]]
    if (!is.numeric(range) || length(range) != 2L || anyNA(range) ||
        !(range[1L] < range[2L])) {
      stop("bounds$", name, " must be c(lower, upper) with lower < upper",
           call. = FALSE)
    }
    lower[match(name, free)] <- range[1L]
    upper[match(name, free)] <- range[2L]
  }
  parameters <- list(gamma = gamma, beta_e = beta_e, beta_i = beta_i,
                     startalpha = startalpha, lambda = lambda,
                     subjects = subjects)
  for (name in names(parameters)) check_number(parameters[[name]], name)
  starts <- check_whole(starts, "starts", 1, 1e6)
  max_evaluations <- check_whole(max_evaluations, "max_evaluations", 1, 1e7)
  check_flag(global, "global")
  if (is.character(data) && length(data) == 1L && !is.na(data)) {
    if (!file.exists(data) || dir.exists(data)) {
      stop("no data file ", sQuote(data, FALSE), call. = FALSE)
    }
    bytes <- readBin(data, "raw", file.size(data))
    if (any(bytes == as.raw(0L))) {
      # A NUL byte cannot stand in an R string; the reader refuses it too.
      at <- which(bytes == as.raw(0L))[1L]
      before <- bytes[seq_len(at - 1L)]
      line <- sum(before == as.raw(10L)) + 1L
      column <- at - max(c(0L, which(before == as.raw(10L))))
      stop(data_error(list(line = line, column = column, problem = "a NUL byte",
                           message = sprintf("%s:%d:%d: a NUL byte", data,
                                             line, column)), FALSE))
    }
    text <- rawToChar(bytes)
    data_name <- data
    inputs <- inputs_of(design, data)
  } else if (is.data.frame(data)) {
    text <- csv_text(data)
    data_name <- "data"
    inputs <- inputs_of(design)
  } else {
    stop("data must be a data frame or the name of a CSV file", call. = FALSE)
  }
  seed <- check_seed(seed)
  found <- .pkh_fit(source, text, data_name, rule, free, lower, upper,
                    response, parameters, seed, starts, max_evaluations,
                    global, check_threads(threads))
  if (!found$ok) stop(data_error(found, is.data.frame(data)))
  # The values as the runner's fit.csv gives them: the parameters as the
  # results files write them, the statistics at full precision.
  table <- utils::read.csv(text = found$table, na.strings = "",
                           colClasses = c(model = "character",
                                          at_bound = "character",
                                          weights = "character"))
  table$at_bound[is.na(table$at_bound)] <- ""
  fits <- lapply(seq_along(found$fits), function(i) {
    fit <- found$fits[[i]]
    row <- table[i, , drop = FALSE]
    rownames(row) <- NULL
    fit$coefficients <- unlist(row[free])
    fit$parameters <- as.list(row[c("gamma", "beta_e", "beta_i",
                                    "startalpha", "lambda", "subjects")])
    fit$response <- c(a = row$response_a, b = row$response_b)
    fit$statistics[c("sigma", "sse", "nll", "aic", "bic")] <-
      as.list(row[c("sigma", "sse", "nll", "aic", "bic")])
    structure(c(fit, list(free = free, response_name = response,
                          table = row, kept = found$kept, index = i,
                          inputs = inputs)),
              class = "pkh_fit")
  })
  names(fits) <- names(found$fits)
  if (length(fits) == 1L) return(fits[[1L]])
  structure(fits, summary = found$summary, best = found$best,
            class = "pkh_fits")
}

#' @export
as.data.frame.pkh_fit <- function(x, ...) x$table

#' @export
as.data.frame.pkh_fits <- function(x, ...) {
  table <- do.call(rbind, lapply(unclass(x), `[[`, "table"))
  rownames(table) <- NULL
  table
}

#' @export
print.pkh_fit <- function(x, ...) {
  cat("seed ", x$seed, "\n", in_r_terms(x$line), "\n", sep = "")
  invisible(x)
}

#' @export
print.pkh_fits <- function(x, ...) {
  cat(in_r_terms(attr(x, "summary")))
  invisible(x)
}

# The runner's lines of a fit with its advice in this function's arguments:
# "give --max-evaluations 8000 or --global" is "give max_evaluations = 8000
# or global = TRUE".
in_r_terms <- function(text) {
  text <- gsub("--max-evaluations ([0-9]+)", "max_evaluations = \\1", text)
  gsub("--global", "global = TRUE", text, fixed = TRUE)
}

#' @export
coef.pkh_fit <- function(object, ...) object$coefficients

#' @export
coef.pkh_fits <- function(object, ...) {
  do.call(rbind, lapply(object, coef))
}

#' @export
fitted.pkh_fit <- function(object, ...) object$fitted

#' @export
nobs.pkh_fit <- function(object, ...) object$statistics$n

#' @export
logLik.pkh_fit <- function(object, ...) {
  structure(-object$statistics$nll, df = object$statistics$k,
            nobs = object$statistics$n, class = "logLik")
}

#' @export
AIC.pkh_fit <- function(object, ..., k = 2) {
  information(list(object, ...), k, "aic", "AIC",
              vapply(as.list(substitute(list(object, ...)))[-1L],
                     function(e) paste(deparse(e), collapse = ""), ""))
}

#' @export
BIC.pkh_fit <- function(object, ...) {
  information(list(object, ...), NULL, "bic", "BIC",
              vapply(as.list(substitute(list(object, ...)))[-1L],
                     function(e) paste(deparse(e), collapse = ""), ""))
}

#' @export
AIC.pkh_fits <- function(object, ..., k = 2) {
  information(unclass(object), k, "aic", "AIC", names(object))
}

#' @export
BIC.pkh_fits <- function(object, ...) {
  information(unclass(object), NULL, "bic", "BIC", names(object))
}

# The fits' AIC or BIC as the fit reckoned them (any other k through their
# log-likelihoods): one value, or a data frame of df and the criterion.
information <- function(fits, k, field, title, labels) {
  value <- vapply(fits, function(fit) {
    if (!inherits(fit, "pkh_fit")) stop("not a pkhsim fit", call. = FALSE)
    if (is.null(k) || k == 2) fit$statistics[[field]] else
      stats::AIC(logLik(fit), k = k)
  }, 0)
  if (length(fits) == 1L) return(value)
  frame <- data.frame(df = vapply(fits, function(fit) fit$statistics$k, 0L),
                      value, row.names = labels)
  names(frame)[2L] <- title
  frame
}

#' @export
summary.pkh_fit <- function(object, ...) {
  bound <- object$at_bound[object$free]
  estimates <- data.frame(estimate = object$coefficients,
                          at_bound = ifelse(is.na(bound), "", bound),
                          row.names = object$free)
  structure(list(fit = object, estimates = estimates),
            class = "summary.pkh_fit")
}

#' @export
print.summary.pkh_fit <- function(x, ...) {
  fit <- x$fit
  statistics <- fit$statistics
  cat(fit$rule, " fitted at seed ", fit$seed, ", ", statistics$n,
      " observations", if (fit$weighted) ", weighted by 1/sem^2", "\n\n",
      sep = "")
  print(x$estimates)
  if (fit$response_name != "identity") {
    cat("\nresponse ", fit$response_name, ": a ", format(fit$response[["a"]]),
        ", b ", format(fit$response[["b"]]), "\n", sep = "")
  }
  cat("\nsse ", format(statistics$sse), "  sigma ", format(statistics$sigma),
      "\nlogLik ", format(-statistics$nll), " (df ", statistics$k, ")  AIC ",
      format(statistics$aic), "  BIC ", format(statistics$bic), "\n", sep = "")
  cat(fit$evaluations, " evaluations in ", fit$searches, " searches",
      if (fit$searches_out_of_budget > 0)
        sprintf(", %d of which ran out of them", fit$searches_out_of_budget),
      if (statistics$exact) "; an exact fit", "\n", sep = "")
  invisible(x)
}

# A data frame as a CSV text: every number with 15 significant digits when
# they read back to the same double, else 17, which always do.
csv_text <- function(data) {
  fields <- lapply(data, function(column) {
    if (is.numeric(column) && !is.integer(column)) {
      text <- sprintf("%.15g", column)
      inexact <- which(as.numeric(text) != column)
      text[inexact] <- sprintf("%.17g", column[inexact])
    } else {
      text <- as.character(column)
    }
    text[is.na(column)] <- ""
    quoted <- grepl("[,\"\r\n]", text)
    text[quoted] <- paste0("\"", gsub("\"", "\"\"", text[quoted]), "\"")
    text
  })
  header <- paste(names(data), collapse = ",")
  rows <- if (nrow(data)) do.call(paste, c(fields, sep = ",")) else character()
  paste0(paste(c(header, rows), collapse = "\n"), "\n")
}

data_error <- function(found, from_frame) {
  row <- if (from_frame && found$line >= 2L) found$line - 1L else NA_integer_
  message <- if (from_frame && !is.na(row)) {
    sprintf("row %d of the data: %s", row, found$problem)
  } else {
    found$message
  }
  structure(class = c("pkh_data_error", "error", "condition"),
            list(message = message, call = NULL, line = found$line,
                 column = found$column, row = row, problem = found$problem))
}

check_whole <- function(value, name, lowest, highest) {
  if (!is.numeric(value) || length(value) != 1L || is.na(value) ||
      value != round(value) || value < lowest || value > highest) {
    stop(name, " must be a whole number from ", format(lowest), " to ",
         format(highest, scientific = FALSE), call. = FALSE)
  }
  value
}
