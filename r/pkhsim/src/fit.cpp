// A fit of a design's rules to observed means, as pkhsim-cli's `fit` does
// it, on a thread of its own while R's thread watches for the user's
// interrupt; what it found copied out as R values, its lines of text and
// its files the engine's.

#include "pkhsim/fit.h"

#include <Rcpp.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "glue.h"
#include "pkhsim/design.h"
#include "pkhsim/parameters.h"
#include "pkhsim/run.h"
#include "pkhsim/texts.h"

namespace {

namespace fit = pkhsim::fit;

// What a fit leaves for pkh_write: what its files are made of.
struct KeptFit {
  // The design, data and fits are moved here once the texts returned to R have been made, so
  // PkhFitFiles can work later without the request.
  pkhsim::Design design;
  fit::ObservedData data;
  std::vector<fit::FitResult> fits;  // in the order of the rules asked for
  // Taken from the report, not from the request; PkhFitFiles runs the best rule again with it.
  std::int32_t seed = 0;
  std::int32_t threads = 0;
};

// Copies one rule's fit into a named R list. `coefficients` holds just the freed parameters, in
// the order of `free`, while `parameters` holds the full set, freed or not. `advice` is passed on
// to the summary line.
Rcpp::List FitOf(const fit::FitResult& result,
                 const std::vector<fit::FreeParameter>& free,
                 std::string_view advice) {
  Rcpp::NumericVector coefficients;
  Rcpp::CharacterVector names;
  for (const fit::FreeParameter& parameter : free) {
    coefficients.push_back(pkhsim::ValueOf(result.params, parameter.parameter));
    names.push_back(std::string(pkhsim::ParameterName(parameter.parameter)));
  }
  coefficients.attr("names") = names;
  pkhsim_r::Columns parameters;
  for (const pkhsim::ParameterDescriptor& parameter : pkhsim::kParameters) {
    parameters.Add(
        std::string(parameter.name),
        Rcpp::wrap(pkhsim::ValueOf(result.params, parameter.parameter)));
  }
  // Becomes a character vector named by parameter, with "lower" or "upper" as the value; it is
  // empty when no parameter ended at a bound.
  Rcpp::CharacterVector at_bound_names, at_bound_ends;
  for (const fit::AtBound& at : result.at_bound) {
    at_bound_names.push_back(std::string(pkhsim::ParameterName(at.parameter)));
    at_bound_ends.push_back(at.end == fit::AtBound::End::kLower ? "lower"
                                                                : "upper");
  }
  at_bound_ends.attr("names") = at_bound_names;
  const fit::FitStatistics& stats = result.stats;
  // The count of evaluations goes out as a double because R's integers have 32 bits; a double
  // holds whole numbers exactly up to 2^53.
  return Rcpp::List::create(
      Rcpp::Named("rule") =
          std::string(pkhsim::LearningModelName(result.params.model)),
      Rcpp::Named("coefficients") = coefficients,
      Rcpp::Named("parameters") = parameters.List(),
      Rcpp::Named("seed") = result.params.seed,
      Rcpp::Named("response") =
          Rcpp::NumericVector::create(Rcpp::Named("a") = result.response.a,
                                      Rcpp::Named("b") = result.response.b),
      Rcpp::Named("statistics") = Rcpp::List::create(
          Rcpp::Named("n") = static_cast<int>(stats.n),
          Rcpp::Named("k") = stats.k, Rcpp::Named("sse") = stats.sse,
          Rcpp::Named("sigma") = stats.sigma, Rcpp::Named("nll") = stats.nll,
          Rcpp::Named("aic") = stats.aic, Rcpp::Named("bic") = stats.bic,
          Rcpp::Named("exact") = stats.exact),
      Rcpp::Named("evaluations") = static_cast<double>(result.evaluations),
      Rcpp::Named("searches") = result.searches,
      Rcpp::Named("searches_out_of_budget") = result.searches_out_of_budget,
      Rcpp::Named("at_bound") = at_bound_ends,
      Rcpp::Named("weighted") = result.weighted,
      Rcpp::Named("fitted") = Rcpp::wrap(result.predicted),
      Rcpp::Named("line") = fit::SummaryLine(free, result, advice));
}

// Hands ownership to R: release() gives up the pointer, and `true` registers a finalizer that
// deletes the object once R collects the external pointer.
Rcpp::XPtr<KeptFit> KeepFit(std::unique_ptr<KeptFit> kept) {
  return Rcpp::XPtr<KeptFit>(kept.release(), true);
}

}  // namespace

// `free`: the names of the free parameters; `lower`, `upper`: their bounds,
// NA for the default.
// [[Rcpp::export(.pkh_fit)]]
Rcpp::List PkhFit(Rcpp::List design_source, std::string data_text,
                  std::string data_name, Rcpp::CharacterVector rule_names,
                  Rcpp::CharacterVector free_names, Rcpp::NumericVector lower,
                  Rcpp::NumericVector upper, std::string response,
                  Rcpp::List parameters, int seed, int starts,
                  double max_evaluations, bool global, int threads) {
  fit::FitRequest request;
  request.design = pkhsim_r::DesignOf(design_source);
  // A fault in the data is returned as a value with its line and column, so the R side can place
  // it in the text. Bad arguments further down raise an R error through stop instead.
  try {
    request.data = fit::ParseObservedData(data_text, data_name, request.design);
  } catch (const fit::DataError& error) {
    return Rcpp::List::create(
        Rcpp::Named("ok") = false, Rcpp::Named("line") = error.line(),
        Rcpp::Named("column") = error.column(),
        Rcpp::Named("problem") = error.problem(),
        Rcpp::Named("message") = std::string(error.what()));
  }
  request.rules = pkhsim_r::RulesOf(rule_names);
  const pkhsim_r::GivenParameters given = pkhsim_r::ParametersOf(parameters);
  // `given.given` marks the parameters the caller set, which is how a value asked for can be told
  // from a default in `given.params` when the design has settings of its own.
  request.params =
      pkhsim::WithDesignParameters(request.design, given.params, given.given);
  // Names and bounds are matched by position, so `lower` and `upper` need an entry for each name,
  // even if it is NA.
  for (R_xlen_t i = 0; i < free_names.size(); ++i) {
    const std::string name = Rcpp::as<std::string>(free_names[i]);
    const std::optional<pkhsim::Parameter> parameter =
        pkhsim_r::ParameterNamed(name);
    // The number of subjects is a parameter of a run, yet a fit cannot free it, so it is refused
    // like an unknown name.
    if (!parameter || *parameter == pkhsim::Parameter::kSubjects) {
      Rcpp::stop("free names %s, which is not a parameter a fit can free",
                 name);
    }
    fit::FreeParameter free{*parameter, fit::DefaultBounds(*parameter)};
    // is_na holds for NaN as well as NA. Each end is replaced on its own: lower 0.1 with upper NA
    // keeps the default upper bound.
    if (!Rcpp::NumericVector::is_na(lower[i])) free.bounds.lower = lower[i];
    if (!Rcpp::NumericVector::is_na(upper[i])) free.bounds.upper = upper[i];
    // Runs on the final pair, so a given end is judged together with a default one. An empty text
    // means there is no problem.
    if (const std::string problem =
            fit::WholeBoundsProblem(*parameter, free.bounds);
        !problem.empty()) {
      Rcpp::stop("the bounds of %s %s", name, problem);
    }
    request.free.push_back(free);
  }
  const std::optional<fit::Response> parsed = fit::ParseResponse(response);
  if (!parsed) Rcpp::stop("response must be identity, linear or logistic");
  request.response = *parsed;
  request.seed = seed;
  request.starts = starts;
  // The limit arrives as a double, since R has no 64-bit integer of its own; the cast drops a
  // fraction, 1000.7 becoming 1000.
  request.max_evaluations = static_cast<std::int64_t>(max_evaluations);
  request.global = global;
  request.threads = threads;
  auto kept = std::make_unique<KeptFit>();
  fit::FitReport report = pkhsim_r::Interruptibly([&](pkhsim_r::Stop stop) {
    // The copy takes the stop token, so `request` stays without one and still serves the advice
    // and the summary below.
    fit::FitRequest run = request;
    run.stop = stop;
    return fit::Fit(run);
  });
  const std::string advice = fit::MoreEvaluationsAdvice(request);
  Rcpp::List fits(report.fits.size());
  Rcpp::CharacterVector rules;
  for (std::size_t i = 0; i < report.fits.size(); ++i) {
    fits[i] = FitOf(report.fits[i], request.free, advice);
    rules.push_back(
        std::string(pkhsim::LearningModelName(report.fits[i].params.model)));
  }
  fits.attr("names") = rules;
  // Both texts must be made before the moves below, which take the design and data out of the
  // request and the fits out of the report.
  const std::string summary = fit::FitSummaryText(request, report);
  const std::string table = fit::FitTableCsv(report.fits);
  kept->design = std::move(request.design);
  kept->data = std::move(request.data);
  kept->fits = std::move(report.fits);
  kept->seed = report.seed;
  kept->threads = threads;
  // `best` and `seed` are plain numbers, untouched by the moves. `best` is an index from 0 in the
  // report and from 1 in R.
  return Rcpp::List::create(
      Rcpp::Named("ok") = true, Rcpp::Named("fits") = fits,
      Rcpp::Named("best") = static_cast<int>(report.best) + 1,
      Rcpp::Named("seed") = report.seed, Rcpp::Named("summary") = summary,
      Rcpp::Named("table") = table,
      Rcpp::Named("kept") = KeepFit(std::move(kept)));
}

// The files pkhsim-cli's `fit` writes for the fits `which` (indices from 1,
// ascending, into the rules fitted) as though only their rules had been
// asked for: fit.csv, fit-predictions.csv and the results files of the best
// of them, run again at its fitted values and the fit's seed.
// [[Rcpp::export(.pkh_fit_files)]]
Rcpp::List PkhFitFiles(SEXP kept_fit, Rcpp::IntegerVector which,
                       std::string decimal_separator) {
  Rcpp::XPtr<KeptFit> kept(kept_fit);
  // An external pointer saved with an R object and read back has a null address, because R does
  // not save what it points to.
  if (kept.get() == nullptr) {
    Rcpp::stop("the fit's results are no longer in memory");
  }
  std::vector<fit::FitResult> fits;
  for (const int index : which) {
    // Testing for less than 1 first keeps a negative index, or R's NA, which is the smallest int,
    // from becoming a huge size_t in the cast.
    if (index < 1 || static_cast<std::size_t>(index) > kept->fits.size()) {
      Rcpp::stop("no fit %d", index);
    }
    fits.push_back(kept->fits[static_cast<std::size_t>(index - 1)]);
  }
  if (fits.empty()) Rcpp::stop("no fit to write");
  // An index into the selection, not into the kept fits: with `which` = 2, 3 a value of 0 means
  // the second rule fitted. A later fit takes over just when FitsBetter says so.
  std::size_t best = 0;
  for (std::size_t i = 1; i < fits.size(); ++i) {
    if (fit::FitsBetter(fits[i], fits[best])) best = i;
  }
  std::vector<std::string> names = {"fit.csv", "fit-predictions.csv"};
  std::vector<std::string> texts = {fit::FitTableCsv(fits),
                                    fit::PredictionsCsv(kept->data, fits)};
  // One rule in the array gives one RuleResults from the run, the one front() takes below.
  const pkhsim::LearningModel rule[] = {fits[best].params.model};
  pkhsim::RunOptions options;
  options.seed = kept->seed;
  options.execution.threads = kept->threads;
  const pkhsim::RuleResults run =
      pkhsim_r::Interruptibly([&](pkhsim_r::Stop stop) {
        pkhsim::RunOptions with_stop = options;
        with_stop.execution.stop = stop;
        return pkhsim::Run(kept->design, fits[best].params, rule, with_stop)
            .front();
      });
  // Adds one file for each group after the two fit files; names and texts must grow together, as
  // FilesList pairs them by index.
  for (std::size_t g = 0; g < run.groups.size(); ++g) {
    names.push_back(
        pkhsim::ResultsFileName(run.params.model, run.groups[g].source));
    texts.push_back(pkhsim::ResultsFileText(run, g, decimal_separator));
  }
  return pkhsim_r::FilesList(names, texts);
}
