#' Sweep a grid of parameters
#'
#' Runs `design` at every combination of the values in `grid` and the rules
#' in `rule`, each point a whole run from the one seed, and returns the
#' sweep's table: the rows and columns of the runner's
#' `pkhsim-cli sweep` table, with the same values to the last bit.
#'
#' Points are numbered from 1: the rule varies slowest, then `gamma`,
#' `beta_e`, `beta_i`, `startalpha`, `lambda`, and `subjects` fastest.
#'
#' @param design A design, as for [pkh_run()].
#' @param grid A named list of the parameters to vary (`gamma`, `beta_e`,
#'   `beta_i`, `startalpha`, `lambda`, `subjects`), each numbers, or a range
#'   in the runner's notation: `"0.01:0.2:20"` (20 values evenly from 0.01
#'   to 0.2) or `"log:0.001:0.1:9"` (9 values evenly in log). A parameter not
#'   in the grid takes the design's value, or else its default.
#' @param rule `"PKH"`, `"PKH+"` or both.
#' @param seed,threads,spread As for [pkh_run()].
#' @param subjects Simulated subjects per group at every point, as for
#'   [pkh_run()]; the same as `grid = list(subjects = ...)`.
#' @param blocks `"all"` for every block, `"last"` for each phase's last
#'   block only.
#' @return A data frame: `point`, `model`, the six parameters and `seed`,
#'   then the tidy table's columns (`experiment`, `phase`, `block`, `cue`,
#'   `v_net`, `alpha`, with `spread` `v_net_sd`, `alpha_sd` and `n`, and
#'   `block_in_phase`), `model`, `experiment` and `cue` as factors in the
#'   design's order. Its attribute `seed` is the seed used.
#' @section Interrupting: Esc (or Ctrl+C) stops the sweep; nothing is
#'   returned.
#' @examples
#' sweep <- pkh_sweep(pkh_design_shipped("blocking"),
#'                    grid = list(gamma = c(0.05, 0.1), beta_e = "0.05:0.2:4"),
#'                    subjects = 5, seed = 7, blocks = "last")
#' head(sweep)
#' @export
pkh_sweep <- function(design = pkh_design_builtin(), grid = list(),
                      rule = "PKH+", seed = NULL, threads = NULL,
                      spread = FALSE, blocks = c("all", "last"), subjects = NULL) {
  source <- design_source(design)
  rule <- check_rules(rule)
  blocks <- match.arg(blocks)
  parameters <- c("gamma", "beta_e", "beta_i", "startalpha", "lambda",
                  "subjects")
  if (!is.list(grid) || (length(grid) && is.null(names(grid))) ||
      !all(names(grid) %in% parameters) || anyDuplicated(names(grid))) {
    stop("grid must be a list named by parameters: ",
         paste(parameters, collapse = ", "), call. = FALSE)
  }
  if (!is.null(subjects)) {
    if ("subjects" %in% names(grid)) {
      stop("give subjects in the grid or as an argument, not both",
           call. = FALSE)
    }
    grid$subjects <- subjects
  }
  axes <- stats::setNames(vector("list", length(parameters)), parameters)
  for (name in names(grid)) {
    value <- grid[[name]]
    ok <- (is.character(value) && length(value) == 1L && !is.na(value)) ||
      (is.numeric(value) && length(value) >= 1L && !anyNA(value))
    if (!ok) {
      stop("grid$", name, " must be numbers or a range such as \"0.01:0.1:10\"",
           call. = FALSE)
    }
    axes[name] <- list(if (is.numeric(value)) as.double(value) else value)
  }
  seed <- check_seed(seed)
  table <- .pkh_sweep(source, rule, axes, seed, check_threads(threads),
                      check_flag(spread, "spread"), blocks == "last")
  table$cue <- in_design_order(table$cue, design$cues)
  attr(table, "seed") <- seed
  table
}

# A factor of cues and compounds with the design's cues first, in its
# order.
in_design_order <- function(factor, cues) {
  present <- levels(factor)
  factor(factor, levels = c(intersect(cues, present), setdiff(present, cues)))
}
