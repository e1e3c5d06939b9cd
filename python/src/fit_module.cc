/*
 * Gives Python the fitting side of the core. Text becomes a DataHandle read against a design,
 * RunFit turns Python's plain values into a fit::FitRequest and runs it, and the FitHandle it
 * returns keeps request and report together, so that the properties and texts registered in AddFit
 * can be made from it later. BestRun goes one step further and runs the simulator again at the
 * best fit's parameters, giving the same RunHandle that an ordinary run gives. Names, seeds and
 * thread counts go through the helpers of handles.h, so a fit refuses them with the same errors as
 * a run.
 */
#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "handles.h"
#include "pkhsim/fit.h"
#include "pkhsim/parameters.h"
#include "pkhsim/run.h"
#include "stopping.h"

namespace py = pybind11;
using namespace pybind11::literals;

namespace pkhsim::python {
namespace {

// Observed means read against a design.
struct DataHandle {
  // RunFit copies this into its request, so one object can serve several fits.
  fit::ObservedData data;
};

// ParseObservedData: the data, or (line, column, problem); line and column
// 0 for a fault of the whole text.
std::variant<DataHandle, py::tuple> ReadData(const DesignHandle& design,
                                             const py::bytes& text,
                                             const std::string& name) {
  // A DataError is handed back as a value, so Python gets either an ObservedData or a plain tuple
  // to test for. Other exceptions are not caught here and reach Python as exceptions.
  try {
    return DataHandle{fit::ParseObservedData(
        static_cast<std::string_view>(text), name, design.design)};
  } catch (const fit::DataError& error) {
    return py::make_tuple(error.line(), error.column(), error.problem());
  }
}

// A fit as it was asked for and what it found.
struct FitHandle {
  // Holds its own copies of the design and the data, which BestRun, the summary and the
  // predictions read after the fit.
  fit::FitRequest request;
  // `best` is an index into `fits`, so it means something only while `fits` is not empty.
  fit::FitReport report;
};

// Walks kParameters and reads each value through the descriptor's pointer to member, `whole` or
// `single` as is_whole() says, so a parameter added to that table appears here without a change.
// The seed is added by hand after them.
py::dict ParameterValues(const RunParameters& params) {
  py::dict out;
  for (const ParameterDescriptor& parameter : kParameters) {
    if (parameter.is_whole()) {
      out[py::str(parameter.name)] = params.*parameter.whole;
    } else {
      out[py::str(parameter.name)] =
          static_cast<double>(params.*parameter.single);
    }
  }
  out["seed"] = params.seed;
  return out;
}

// Copies one result into a plain dict; nothing in it refers back to the handle, so Python may keep
// or alter it freely.
py::dict ResultOf(const fit::FitResult& result) {
  py::list at_bound;
  for (const fit::AtBound& bound : result.at_bound) {
    at_bound.append(py::make_tuple(
        std::string(ParameterName(bound.parameter)),
        bound.end == fit::AtBound::End::kLower ? "lower" : "upper"));
  }
  // The array is made at its final length and owns its memory; the copy then fills it. No
  // predictions give an array of length 0.
  py::array_t<double> predicted(
      static_cast<py::ssize_t>(result.predicted.size()));
  std::copy(result.predicted.begin(), result.predicted.end(),
            predicted.mutable_data());
  return py::dict(
      "rule"_a = std::string(LearningModelName(result.params.model)),
      "parameters"_a = ParameterValues(result.params),
      "response_a"_a = result.response.a, "response_b"_a = result.response.b,
      "sse"_a = result.stats.sse, "n"_a = result.stats.n,
      "k"_a = result.stats.k, "sigma"_a = result.stats.sigma,
      "nll"_a = result.stats.nll, "aic"_a = result.stats.aic,
      "bic"_a = result.stats.bic, "exact"_a = result.stats.exact,
      "evaluations"_a = result.evaluations, "searches"_a = result.searches,
      "searches_out_of_budget"_a = result.searches_out_of_budget,
      "at_bound"_a = at_bound, "weighted"_a = result.weighted,
      "predicted"_a = predicted);
}

// Fills the request inside the handle first, so that a bad name, bound, response, seed or thread
// count raises before any fitting starts. The fit then works on a copy of the request, and its
// report lands in the same handle.
std::shared_ptr<FitHandle> RunFit(
    const DesignHandle& design, const DataHandle& data,
    const std::map<std::string, double>& given,
    const std::vector<std::string>& rule_names,
    const std::vector<std::tuple<std::string, std::optional<double>,
                                 std::optional<double>>>& free,
    const std::string& response, std::int32_t starts,
    std::int64_t max_evaluations, bool global, std::optional<std::int32_t> seed,
    bool recover, std::int32_t check_seeds, std::int32_t threads,
    const py::object& progress) {
  auto handle = std::make_shared<FitHandle>();
  fit::FitRequest& request = handle->request;
  request.design = design.design;
  request.data = data.data;
  request.params = ParametersOf(design.design, given);
  request.rules = RulesNamed(rule_names);
  // Each entry starts from the parameter's default bounds, and an end given as None keeps its
  // default: (name, None, 0.5) changes only the upper bound, to 0.5.
  for (const auto& [name, lower, upper] : free) {
    const ParameterDescriptor& parameter = DescriptorNamed(name);
    fit::FreeParameter entry{parameter.parameter,
                             fit::DefaultBounds(parameter.parameter)};
    if (lower) entry.bounds.lower = *lower;
    if (upper) entry.bounds.upper = *upper;
    // Asked after both ends are settled, so a single given end is judged together with the default
    // of the other. An empty text means no problem.
    if (const std::string problem =
            fit::WholeBoundsProblem(parameter.parameter, entry.bounds);
        !problem.empty()) {
      throw py::value_error("the bounds of " + name + " " + problem);
    }
    request.free.push_back(entry);
  }
  const std::optional<fit::Response> chosen = fit::ParseResponse(response);
  if (!chosen) {
    throw py::value_error("response \"" + response +
                          "\" is none of identity, linear, logistic");
  }
  request.response = *chosen;
  request.starts = starts;
  request.max_evaluations = max_evaluations;
  request.global = global;
  // No seed passes the check and stays empty in the request, so later code must take the seed from
  // the report.
  CheckSeed(seed);
  request.seed = seed;
  request.clock_state = static_cast<std::uint64_t>(
      std::chrono::system_clock::now().time_since_epoch().count());
  request.recover = recover;
  request.check_seeds = check_seeds;
  request.threads = CheckedThreads(threads);
  // Written by the progress callback and handed to RunOffThread. Relaxed order is enough, since
  // the number stands alone and no other data is published through it.
  std::atomic<double> done = 0;
  if (!progress.is_none()) {
    // Touches no Python object, so it needs no interpreter lock. A budget of 0 would divide by
    // zero, so the fraction then stays where it was; 250 evaluations of a budget of 1000 store
    // 0.25.
    request.on_progress = [&done](const fit::FitProgress& p) {
      if (p.budget > 0) {
        done.store(
            static_cast<double>(p.evaluations) / static_cast<double>(p.budget),
            std::memory_order_relaxed);
      }
    };
  }
  // The work holds references to locals of this function, so it must have ended by the time
  // RunOffThread returns.
  RunOffThread(
      [&](const CoreStop& stop) {
        // The stop goes into a copy only, so the request kept in the handle never refers to it.
        fit::FitRequest asked = request;
        asked.stop = stop;
        handle->report = fit::Fit(asked);
      },
      done, progress);
  // Kept without the callback and the stop, which belonged to this call.
  request.on_progress = nullptr;
  return handle;
}

// The run of the best fit, at its parameters and seed, as the runner's fit
// writes its results files.
std::shared_ptr<RunHandle> BestRun(const FitHandle& handle,
                                   std::int32_t threads) {
  // With no fits, `best` would index an empty vector below.
  if (handle.report.fits.empty()) {
    throw py::value_error("a recovery fits no data: it has no best run");
  }
  const fit::FitResult& best = handle.report.fits[handle.report.best];
  auto run = std::make_shared<RunHandle>();
  run->design = handle.request.design;
  RunOptions options;
  // Taken from the report, because the request's seed is empty when the caller gave none.
  options.seed = handle.report.seed;
  options.execution.threads = CheckedThreads(threads);
  const LearningModel rule[] = {best.params.model};
  // RunOffThread needs a fraction to watch, but nothing updates this one and no progress callable
  // is passed.
  std::atomic<double> done = 0;
  RunOffThread(
      [&](const CoreStop& stop) {
        RunOptions asked = options;
        asked.execution.stop = stop;
        run->rules = Run(run->design, best.params, rule, asked);
      },
      done, py::none());
  return run;
}

}  // namespace

void AddFit(py::module_& m) {
  py::class_<DataHandle>(m, "ObservedData")
      .def_property_readonly(
          "rows", [](const DataHandle& d) { return d.data.rows.size(); })
      .def_property_readonly("has_sem",
                             [](const DataHandle& d) { return d.data.has_sem; })
      .def_property_readonly(
          "groups", [](const DataHandle& d) { return d.data.Groups(); });
  m.def("read_data", &ReadData, "design"_a, "text"_a, "name"_a);

  // The shared_ptr holder has to match what RunFit returns.
  py::class_<FitHandle, std::shared_ptr<FitHandle>>(m, "Fit")
      .def_property_readonly("seed",
                             [](const FitHandle& f) { return f.report.seed; })
      .def_property_readonly("best",
                             [](const FitHandle& f) { return f.report.best; })
      .def_property_readonly("fits",
                             [](const FitHandle& f) {
                               // Built anew at each access, so a caller that loops over the fits
                               // does better to keep the list once.
                               py::list out;
                               for (const fit::FitResult& r : f.report.fits) {
                                 out.append(ResultOf(r));
                               }
                               return out;
                             })
      .def_property_readonly(
          "seed_checks",
          [](const FitHandle& f) {
            py::list out;
            for (const fit::SeedCheck& check : f.report.seed_checks) {
              // A check carries its own fits, one for each entry of check.fits, and the same fits
              // once more as a CSV table.
              py::list fits;
              for (const fit::FitResult& r : check.fits)
                fits.append(ResultOf(r));
              py::list spread;
              for (const fit::SeedSpread& s : check.spread) {
                spread.append(py::dict(
                    "parameter"_a = std::string(ParameterName(s.parameter)),
                    "mean"_a = s.mean, "sd"_a = s.sd, "low"_a = s.low,
                    "high"_a = s.high));
              }
              out.append(py::dict(
                  "rule"_a = std::string(LearningModelName(check.rule)),
                  "first_seed"_a = check.first_seed,
                  "last_seed"_a = check.last_seed, "fits"_a = fits,
                  "spread"_a = spread,
                  "table"_a = py::bytes(fit::FitTableCsv(check.fits))));
            }
            return out;
          })
      .def_property_readonly(
          "recoveries",
          [](const FitHandle& f) {
            py::list out;
            for (const fit::Recovery& r : f.report.recoveries) {
              out.append(py::dict("truth"_a = ParameterValues(r.truth),
                                  "simulated_at"_a = r.simulated_at,
                                  "fitted_at"_a = r.fitted_at,
                                  "fitted"_a = ResultOf(r.fitted)));
            }
            return out;
          })
      .def("summary_text",
           [](const FitHandle& f) {
             return fit::FitSummaryText(f.request, f.report);
           })
      .def("comparison_text",
           [](const FitHandle& f) -> py::object {
             // A comparison needs exactly two fits; otherwise the answer is None. With two, 1 -
             // best is the other index: best 0 gives 1, best 1 gives 0.
             if (f.report.fits.size() != 2) return py::none();
             const fit::FitResult& best = f.report.fits[f.report.best];
             const fit::FitResult& other = f.report.fits[1 - f.report.best];
             return py::str(fit::ComparisonLine(best, other));
           })
      .def("table_csv",
           [](const FitHandle& f) {
             // Returned as bytes, so that Python neither decodes the text nor touches its line
             // ends.
             return py::bytes(fit::FitTableCsv(f.report.fits));
           })
      .def("predictions_csv",
           [](const FitHandle& f) {
             return py::bytes(
                 fit::PredictionsCsv(f.request.data, f.report.fits));
           })
      .def("best_run", &BestRun, "threads"_a);
  m.def("fit", &RunFit, "design"_a, "data"_a, "given"_a, "rules"_a, "free"_a,
        "response"_a, "starts"_a, "max_evaluations"_a, "global_search"_a,
        "seed"_a, "recover"_a, "check_seeds"_a, "threads"_a, "progress"_a);
  m.def("seed_after", &fit::SeedAfter, "seed"_a, "steps"_a);
  // The table of no fits, which leaves just what stands above its rows.
  m.def("fit_table_header", [] { return py::bytes(fit::FitTableCsv({})); });
}

}  // namespace pkhsim::python
