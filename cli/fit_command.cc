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

// "PKH   gamma 0.0123  beta_e 0.0456  sse ...".
std::string SummaryLine(const fit::FitResult& fit,
                        const std::vector<fit::FreeParameter>& free) {
  std::string line(LearningModelName(fit.params.model));
  line.append(6 - line.size(), ' ');
  for (const fit::FreeParameter& parameter : free) {
    line += std::string(ParameterName(parameter.parameter)) + " " +
            Short(FreeValue(fit.params, parameter.parameter)) + "  ";
  }
  line += "sse " + Short(fit.stats.sse) + "  nll " + Short(fit.stats.nll) +
          "  aic " + Short(fit.stats.aic) + "  bic " + Short(fit.stats.bic) +
          "  (" + std::to_string(fit.evaluations) + " evaluations)";
  return line;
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
    // The lowest AIC; the first of equals.
    const fit::FitResult* best = &fits.front();
    for (const fit::FitResult& fit : fits) {
      if (fit.stats.aic < best->stats.aic) best = &fit;
    }

    if (!options.quiet) {
      std::cout << "seed " << seed << '\n';
      for (const fit::FitResult& fit : fits) {
        std::cout << SummaryLine(fit, options.fit.free) << '\n';
      }
      if (fits.size() > 1) {
        const fit::FitResult& other =
            best == &fits.front() ? fits.back() : fits.front();
        std::cout << LearningModelName(best->params.model)
                  << " fits better by AIC, by "
                  << Short(other.stats.aic - best->stats.aic) << " (aic "
                  << Short(best->stats.aic) << " against "
                  << Short(other.stats.aic) << ")\n";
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
    WriteFileAtomically(table, fit::FitTableCsv(fits));
    written.push_back(table);
    const std::filesystem::path predictions = in_out("fit-predictions.csv");
    WriteFileAtomically(predictions, fit::PredictionsCsv(data, fits));
    written.push_back(predictions);

    // The best fit's run, its files as a run writes them, and the groups
    // the data names drawn with the data over them.
    ResultsOutput output;
    if (options.out) output.directory = *options.out;
    output.decimal_separator = decimal_separator;
    RunFiles files(output, {});
    std::map<std::int32_t, ResultsTable> tables;
    const std::vector<std::int32_t> groups = data.Groups();
    RunParameters params = best->params;
    RunOptions run;
    run.seed = seed;
    run.execution = runner.execution();
    RunDesign(
        design, params,
        [&](const ExperimentResults& results) {
          files.Add(results);
          if (std::binary_search(groups.begin(), groups.end(), results.group)) {
            ResultsTable table = TableOfResults(results);
            table.source = SourceOfGroup(results.design);
            tables.emplace(results.group, std::move(table));
          }
        },
        run);
    written.insert(written.end(), files.written().begin(),
                   files.written().end());
    for (const auto& [group, results] : tables) {
      const std::filesystem::path picture = in_out(
          "fit-" + design.groups[static_cast<std::size_t>(group - 1)].name +
          std::string(plot::ExtensionOf(options.picture.format)));
      pictures->write_fit_picture(picture, results, params.model, data, group,
                                  options.fit.response, best->response, design,
                                  options.picture);
      written.push_back(picture);
    }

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
