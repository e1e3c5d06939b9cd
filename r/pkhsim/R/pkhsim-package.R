#' pkhsim: associative learning under the PKH and PKH+ rules
#'
#' Simulated subjects meet cues, alone or in compounds, reinforced or not,
#' phase after phase; for every cue the rules keep an excitatory strength, an
#' inhibitory strength and an associability. A run reports, for every block,
#' each cue's mean net strength (`v_net`, excitatory less inhibitory) and
#' associability (`alpha`) over the subjects, and the summed strengths of the
#' design's reported compounds.
#'
#' The package runs the same engine as the pkhsim program and its runner,
#' `pkhsim-cli`: the same design, rule, parameters and seed give the same
#' numbers, to the last bit, for any number of threads, and [pkh_write()]
#' writes the runner's files byte for byte.
#'
#' - Designs: [pkh_designs()], [pkh_design()], [pkh_design_file()],
#'   [pkh_design_shipped()], [pkh_design_builtin()], [pkh_design_table()].
#' - Runs: [pkh_run()], [pkh_write()], [plot.pkh_results()].
#' - Sweeps: [pkh_sweep()].
#' - Fits: [pkh_fit()] and its [coef()], [AIC()], [BIC()], [logLik()].
#'
#' @keywords internal
#' @useDynLib pkhsim, .registration = TRUE
#' @importFrom Rcpp evalCpp
#' @importFrom stats AIC BIC coef fitted logLik nobs
"_PACKAGE"
