#include "cli/fit_command.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <exception>
#include <filesystem>
#include <iostream>
#include <map>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "cli/progress_line.h"
#include "fit/fit_tables.h"
#include "fit/fitter.h"
#include "fit/observed_data.h"
#include "model/built_in_design.h"
#include "model/simulation.h"
#include "output/file_writer.h"
#include "output/results_file.h"
#include "output/run_files.h"
#include "platform/directory.h"
#include "platform/standard_streams.h"

namespace pkhsim::cli {
namespace {

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// `value` with 6 significant digits, as %.6g writes it in the C locale,
// whatever locale Qt has set.
std::string Short(double value) {
  char text[32];
  return {text, std::to_chars(text, text + sizeof text, value,
                              std::chars_format::general, 6)
                    .ptr};
}

// The seed `steps` after `seed`, kept within kMinSeed to kMaxSeed.
std::int32_t SeedAfter(std::int32_t seed, std::int32_t steps) {
  return (seed - kMinSeed + steps) % (kMaxSeed - kMinSeed + 1) + kMinSeed;
}

double FreeValue(const RunParameters& params, Parameter parameter) {
  return params.*DescriptorOf(parameter).single;
}

class FitRunner {
 public:
  FitRunner(const Options& options, const Design& design,
            const Interruption& interruption)
      : options_(options), design_(design) {
    execution_.threads = options.threads;
    execution_.stop = interruption.stop;
    show_progress_ = !options.quiet && platform::StandardErrorIsTerminal();
  }

  fit::FitResult FitRule(LearningModel model, const fit::ObservedData& data,
                         std::int32_t seed) {
    fit::FitProblem problem = ProblemOf(model, data, seed);
    fit::SearchOptions search;
    search.starts = options_.fit.starts;
    search.max_evaluations = options_.fit.max_evaluations;
    search.global = options_.fit.global;
    search.execution = execution_;
    if (show_progress_) {
      const std::string rule(LearningModelName(model));
      search.on_progress = [this, rule, seed](const fit::FitProgress& p) {
        if (!progress_.Due()) return;
        progress_.Write("pkhsim-cli: fitting " + rule + " at seed " +
                        std::to_string(seed) + ": " +
                        std::to_string(p.evaluations) +
                        " evaluations, best sse " + Short(p.best_sse));
      };
    }
    fit::FitResult result = fit::Fit(problem, search);
    progress_.Clear();
    return result;
  }

  fit::FitProblem ProblemOf(LearningModel model, const fit::ObservedData& data,
                            std::int32_t seed) const {
    fit::FitProblem problem;
    problem.design = &design_;
    problem.data = &data;
    problem.params = options_.params;
    problem.params.model = model;
    problem.free = options_.fit.free;
    problem.response = options_.fit.response;
    problem.seed = seed;
    return problem;
  }

  const ExecutionOptions& execution() const { return execution_; }
  void ClearProgress() { progress_.Clear(); }

 private:
  const Options& options_;
  const Design& design_;
  ExecutionOptions execution_;
  bool show_progress_ = false;
  ProgressLine progress_;
};

// What a fit that ran out of evaluations could be given instead.
std::string MoreEvaluations(const FitRequest& request) {
  constexpr std::int64_t kMostEvaluations = 10'000'000;  // as options allow
  const std::int64_t more =
      std::min(request.max_evaluations * 4, kMostEvaluations);
  if (more > request.max_evaluations) {
    return "give --max-evaluations " + std::to_string(more) +
           (request.global ? "" : " or --global");
  }
  return request.global ? "free fewer parameters or narrow their bounds"
                        : "give --global";
}

// "PKH   gamma 0.0123  beta_e 0.0456  sse ...", with a word for a value at
// a bound, an exact fit and searches that ran out of evaluations.
std::string SummaryLine(const fit::FitResult& fit, const FitRequest& request) {
  std::string line(LearningModelName(fit.params.model));
  line.append(6 - line.size(), ' ');
  for (const fit::FreeParameter& parameter : request.free) {
    line += std::string(ParameterName(parameter.parameter)) + " " +
            Short(FreeValue(fit.params, parameter.parameter));
    for (const fit::AtBound& at : fit.at_bound) {
      if (at.parameter != parameter.parameter) continue;
      const bool lower = at.end == fit::AtBound::End::kLower;
      if (DescriptorOf(at.parameter).whole_valued) {
        line += lower ? " (the lowest whole value within its bounds)"
                      : " (the highest whole value within its bounds)";
      } else {
        line += lower ? " (at its lower bound)" : " (at its upper bound)";
      }
    }
    line += "  ";
  }
  if (fit.stats.exact) {
    line += "sse 0, an exact fit (nll, aic and bic -inf)";
  } else {
    line += "sse " + Short(fit.stats.sse) + "  nll " + Short(fit.stats.nll) +
            "  aic " + Short(fit.stats.aic) + "  bic " + Short(fit.stats.bic);
  }
  line += "  (" + std::to_string(fit.evaluations) + " evaluations";
  if (fit.searches_out_of_budget > 0) {
    line += "; " + std::to_string(fit.searches_out_of_budget) + " of " +
            std::to_string(fit.searches) +
            " searches ran out of them: " + MoreEvaluations(request);
  }
  line += ")";
  line += fit.weighted ? "  weighted by sem" : "  unweighted";
  return line;
}

// Whether `a` fits better than `b`: by AIC, or by sse when either is exact
// (AIC is then -inf and cannot rank it).
bool FitsBetter(const fit::FitResult& a, const fit::FitResult& b) {
  if (a.stats.exact || b.stats.exact) return a.stats.sse < b.stats.sse;
  return a.stats.aic < b.stats.aic;
}

// "PKH+ fits better by AIC, by 12.3 (aic ... against ...)", or by sse for
// an exact fit.
std::string ComparisonLine(const fit::FitResult& best,
                           const fit::FitResult& other) {
  const std::string better(LearningModelName(best.params.model));
  if (best.stats.exact && other.stats.exact) {
    return better + " and " +
           std::string(LearningModelName(other.params.model)) +
           " both fit exactly (sse 0): neither fits better";
  }
  if (best.stats.exact) {
    return better + " fits better by sse: it fits exactly (sse 0 against " +
           Short(other.stats.sse) + ")";
  }
  return better + " fits better by AIC, by " +
         Short(other.stats.aic - best.stats.aic) + " (aic " +
         Short(best.stats.aic) + " against " + Short(other.stats.aic) + ")";
}

// --recover: data simulated from the given parameters at the seed after
// `seed`, fitted at `seed`; prints the true values against the recovered.
void Recover(FitRunner& runner, const Options& options, const Design& design,
             const fit::ObservedData& observed, std::int32_t seed) {
  const std::int32_t simulated_at = SeedAfter(seed, 1);
  for (const LearningModel model : options.fit.models) {
    RunParameters truth = options.params;
    truth.model = model;
    fit::ObservedData data = observed;
    const std::vector<double> v =
        fit::PredictNet(design, data, truth, simulated_at, runner.execution());
    if (!std::all_of(v.begin(), v.end(),
                     [](double net) { return std::isfinite(net); })) {
      throw std::runtime_error(
          "the parameters given simulate means that are not finite under " +
          std::string(LearningModelName(model)) + ": nothing to recover");
    }
    for (std::size_t i = 0; i < data.rows.size(); ++i) {
      data.rows[i].value = fit::Respond(options.fit.response, 1, 0, v[i]);
    }
    const fit::FitResult fitted = runner.FitRule(model, data, seed);
    if (options.quiet) continue;
    std::cout << LearningModelName(model) << ": simulated at seed "
              << simulated_at << ", fitted at seed " << seed << '\n';
    for (const fit::FreeParameter& free : options.fit.free) {
      std::cout << "  " << ParameterName(free.parameter) << "  true "
                << Short(FreeValue(truth, free.parameter)) << "  recovered "
                << Short(FreeValue(fitted.params, free.parameter)) << '\n';
    }
  }
}

// --check-seeds: each rule refitted at the next `count` seeds; prints each
// parameter's spread over all the seeds.
void CheckSeeds(FitRunner& runner, const Options& options,
                const fit::ObservedData& data, std::int32_t seed,
                const std::vector<fit::FitResult>& fits) {
  for (const fit::FitResult& first : fits) {
    std::vector<fit::FitResult> all = {first};
    for (std::int32_t k = 1; k <= options.fit.check_seeds; ++k) {
      all.push_back(
          runner.FitRule(first.params.model, data, SeedAfter(seed, k)));
    }
    if (options.quiet) continue;
    std::cout << LearningModelName(first.params.model) << " over seeds " << seed
              << " to " << SeedAfter(seed, options.fit.check_seeds) << ":\n";
    for (const fit::FreeParameter& free : options.fit.free) {
      double sum = 0, low = INFINITY, high = -INFINITY;
      for (const fit::FitResult& fit : all) {
        const double value = FreeValue(fit.params, free.parameter);
        sum += value;
        low = std::min(low, value);
        high = std::max(high, value);
      }
      const double mean = sum / static_cast<double>(all.size());
      double squares = 0;
      for (const fit::FitResult& fit : all) {
        const double d = FreeValue(fit.params, free.parameter) - mean;
        squares += d * d;
      }
      const double sd =
          std::sqrt(squares / static_cast<double>(all.size() - 1));
      std::cout << "  " << ParameterName(free.parameter) << "  mean "
                << Short(mean) << "  sd " << Short(sd) << "  from "
                << Short(low) << " to " << Short(high) << '\n';
    }
  }
}

}  // namespace

int FitCommand(const Options& options,
               const std::optional<design_files::ChosenDesign>& chosen,
               const Interruption& interruption, std::uint64_t clock_state,
               const std::string& decimal_separator,
               const PictureFunctions* pictures) {
  const Design design = chosen ? chosen->design : BuiltInDesign();
  fit::ObservedData data;
  try {
    data = fit::ReadObservedData(options.fit.data, design);
  } catch (const fit::DataError& error) {
    std::cerr << "pkhsim-cli: " << error.what() << '\n';
    return kExitUsage;
  }
  const std::int32_t seed =
      options.seed ? *options.seed : SeedFromClock(clock_state);
  // Named as given: "fit.csv" without --out.
  const auto in_out = [&options](const std::string& name) {
    return options.out ? *options.out / name : std::filesystem::path(name);
  };
  const auto picture_of = [&](std::int32_t group) {
    return in_out("fit-" +
                  design.groups[static_cast<std::size_t>(group - 1)].name +
                  std::string(plot::ExtensionOf(options.picture.format)));
  };
  // No file of the fit may land on its data or its design: refused before
  // anything is fitted.
  FileSet set(interruption.stop);
  set.Protect(options.fit.data, "the data file");
  if (options.design) set.Protect(*options.design, "the design file");
  if (!options.fit.recover) {
    std::vector<CommandFile> outputs = {
        {in_out("fit.csv"), "the fit's table", "give --out another folder"},
        {in_out("fit-predictions.csv"), "the fit's predictions",
         "give --out another folder"}};
    for (const LearningModel model : options.fit.models) {
      for (std::size_t g = 0; g < design.groups.size(); ++g) {
        outputs.push_back({in_out(ResultsFileName(model, design, g)),
                           "the results file", "give --out another folder"});
      }
    }
    for (const std::int32_t group : data.Groups()) {
      outputs.push_back({picture_of(group), "the fit's picture",
                         "give --out another folder"});
    }
    std::vector<CommandFile> inputs = {{options.fit.data, "the data file", ""}};
    if (options.design) {
      inputs.push_back({*options.design, "the design file", ""});
    }
    try {
      RefuseOutputsOverInputs(outputs, inputs);
    } catch (const UsageError& error) {
      std::cerr << "pkhsim-cli: " << error.what() << '\n';
      return kExitUsage;
    }
  }
  FitRunner runner(options, design, interruption);
  std::vector<std::filesystem::path> written;
  try {
    if (options.fit.recover) {
      Recover(runner, options, design, data, seed);
      return 0;
    }
    std::vector<fit::FitResult> fits;
    for (const LearningModel model : options.fit.models) {
      fits.push_back(runner.FitRule(model, data, seed));
    }
    // The first of the best.
    const fit::FitResult* best = &fits.front();
    for (const fit::FitResult& fit : fits) {
      if (FitsBetter(fit, *best)) best = &fit;
    }

    if (!options.quiet) {
      std::cout << "seed " << seed << '\n';
      for (const fit::FitResult& fit : fits) {
        std::cout << SummaryLine(fit, options.fit) << '\n';
      }
      if (fits.size() > 1) {
        const fit::FitResult& other =
            best == &fits.front() ? fits.back() : fits.front();
        std::cout << ComparisonLine(*best, other) << '\n';
      }
    }
    if (options.fit.check_seeds > 0) {
      CheckSeeds(runner, options, data, seed, fits);
    }

    if (options.out) {
      const std::error_code reason = platform::MakeDirectory(*options.out);
      if (reason && reason != std::errc::file_exists) {
        throw std::runtime_error(
            "--out \"" + options.out->string() +
            "\": cannot make the directory: " + reason.message());
      }
    }
    const std::filesystem::path table = in_out("fit.csv");
    set.Write(table, fit::FitTableCsv(fits));
    written.push_back(table);
    const std::filesystem::path predictions = in_out("fit-predictions.csv");
    set.Write(predictions, fit::PredictionsCsv(data, fits));
    written.push_back(predictions);

    // The best fit's run, its files as a run writes them, and the groups
    // the data names drawn with the data over them.
    ResultsOutput output;
    if (options.out) output.directory = *options.out;
    output.decimal_separator = decimal_separator;
    RunOptions run;
    run.seed = seed;
    run.execution = runner.execution();
    const LearningModel rule[] = {best->params.model};
    const RuleResults best_run = Run(design, best->params, rule, run).front();
    for (std::filesystem::path& path :
         WriteRunFiles(set, output, {}, best_run)) {
      written.push_back(std::move(path));
    }
    for (const std::int32_t group : data.Groups()) {
      const std::filesystem::path picture = picture_of(group);
      pictures->write_fit_picture(
          set, picture, best_run.groups[static_cast<std::size_t>(group - 1)],
          best_run.params.model, data, group, options.fit.response,
          best->response, design, options.picture);
      written.push_back(picture);
    }
    set.Commit();

    if (!options.quiet) {
      for (const std::filesystem::path& path : written) {
        std::cout << path.string() << '\n';
      }
    }
  } catch (const std::exception&) {
    runner.ClearProgress();
    ReportFailure(interruption);
    return kExitFailed;
  }
  return 0;
}

}  // namespace pkhsim::cli
