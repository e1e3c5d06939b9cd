/*
 * Runs the fit command: reads the observed data, fits the chosen rules to it, and writes the fit's
 * tables, the best fit's results files and a picture for each group in the data. Input problems
 * and clashes between output and input paths are found before the fit, as it may take long. All
 * files then go through one FileSet, which is committed only after the last picture, and the paths
 * are printed after that. A recovery run stops once its summary is due and writes no files.
 */
#include "cli/fit_command.h"

#include <algorithm>
#include <charconv>
#include <exception>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "cli/progress_line.h"
#include "fit/observed_data.h"
#include "model/built_in_design.h"
#include "model/simulation.h"
#include "output/file_writer.h"
#include "output/results_file.h"
#include "output/run_files.h"
#include "pkhsim/fit.h"
#include "platform/directory.h"
#include "platform/standard_streams.h"

namespace pkhsim::cli {
namespace {

// 1 means that fitting or writing failed or was stopped; 2 means that the data or the output paths
// were refused before the fit began.
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// `value` with 6 significant digits, as %.6g writes it in the C locale.
std::string Short(double value) {
  // to_chars writes no terminating zero, so the string is built from the start and the returned
  // end. Six digits with sign, point and exponent fit easily in 32 characters; 12.3456789 gives
  // 12.3457.
  char text[32];
  return {text, std::to_chars(text, text + sizeof text, value,
                              std::chars_format::general, 6)
                    .ptr};
}

// What the command line asks the core's fit for.
fit::FitRequest RequestOf(const Options& options, const Design& design,
                          fit::ObservedData data, std::int32_t seed,
                          const Interruption& interruption) {
  fit::FitRequest request;
  request.design = design;
  // The request takes over the observations; FitCommand reads them back from request.data
  // afterwards.
  request.data = std::move(data);
  request.params = options.params;
  request.rules = options.fit.models;
  request.free = options.fit.free;
  request.response = options.fit.response;
  request.starts = options.fit.starts;
  request.max_evaluations = options.fit.max_evaluations;
  request.global = options.fit.global;
  request.seed = seed;
  request.recover = options.fit.recover;
  request.check_seeds = options.fit.check_seeds;
  request.threads = options.threads;
  // The same stop signal also goes to the file set and to the final run, so an interruption
  // reaches each stage.
  request.stop = interruption.stop;
  return request;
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
    // The data is read against the design, so the design has to be settled first.
    data = fit::ReadObservedData(options.fit.data, design);
  } catch (const fit::DataError& error) {
    std::cerr << "pkhsim-cli: " << error.what() << '\n';
    return kExitUsage;
  }
  // Settled once and used for both the fit and the final run. The clock supplies it only when none
  // was given, and the progress line shows it.
  const std::int32_t seed =
      options.seed ? *options.seed : SeedFromClock(clock_state);
  // Named as given: "fit.csv" without --out.
  const auto in_out = [&options](const std::string& name) {
    return options.out ? *options.out / name : std::filesystem::path(name);
  };
  // Group numbers in the data count from 1 while the design's vector counts from 0: group 2 takes
  // its name from groups[1].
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
  // Recovery writes no files, so it has no output paths to check.
  if (!options.fit.recover) {
    std::vector<CommandFile> outputs = {
        {in_out("fit.csv"), "the fit's table", "give --out another folder"},
        {in_out("fit-predictions.csv"), "the fit's predictions",
         "give --out another folder"}};
    // Which rule fits best is not known yet, so the results files of every rule asked for are
    // checked: two rules and three groups give six paths, of which only the winning rule's are
    // written later.
    for (const LearningModel model : options.fit.models) {
      for (std::size_t g = 0; g < design.groups.size(); ++g) {
        outputs.push_back({in_out(ResultsFileName(model, design, g)),
                           "the results file", "give --out another folder"});
      }
    }
    // Must come before `data` is moved into the request below. Only groups with observations get a
    // picture.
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
  fit::FitRequest request =
      RequestOf(options, design, std::move(data), seed, interruption);
  // Declared outside the try block so that the handler can clear the line as well.
  ProgressLine progress;
  if (!options.quiet && platform::StandardErrorIsTerminal()) {
    std::string rules;
    for (const LearningModel model : options.fit.models) {
      rules += (rules.empty() ? "" : " and ") +
               std::string(LearningModelName(model));
    }
    const std::string doing = "pkhsim-cli: fitting " + rules + " at seed " +
                              std::to_string(seed) + ": ";
    // `doing` is copied because it goes out of scope before the fit starts, while `progress` is
    // used by reference and lives until the function ends.
    request.on_progress = [&progress, doing](const fit::FitProgress& p) {
      // Asked first, so that the text is not built for reports that would not be shown.
      if (!progress.Due()) return;
      progress.Write(doing + std::to_string(p.evaluations) +
                     " evaluations, best sse " + Short(p.best_sse));
    };
  }
  // Collects the paths in the order of writing; they are printed only once the commit has
  // succeeded.
  std::vector<std::filesystem::path> written;
  try {
    const fit::FitReport report = fit::Fit(request);
    // Takes the progress line away before the summary, which may go to the same terminal.
    progress.Clear();
    if (!options.quiet) std::cout << fit::FitSummaryText(request, report);
    if (options.fit.recover) return 0;
    // Points into `report`, which therefore has to stay alive until the pictures are done.
    const fit::FitResult* best = &report.fits[report.best];
    const fit::ObservedData& observed = request.data;

    if (options.out) {
      const std::error_code reason = platform::MakeDirectory(*options.out);
      // A directory that already exists is fine, so repeated fits can share one --out.
      if (reason && reason != std::errc::file_exists) {
        throw std::runtime_error(
            "--out \"" + options.out->string() +
            "\": cannot make the directory: " + reason.message());
      }
    }
    // These names must match the ones listed in `outputs` above, or the check made before the fit
    // would cover the wrong paths.
    const std::filesystem::path table = in_out("fit.csv");
    set.Write(table, fit::FitTableCsv(report.fits));
    written.push_back(table);
    const std::filesystem::path predictions = in_out("fit-predictions.csv");
    set.Write(predictions, fit::PredictionsCsv(observed, report.fits));
    written.push_back(predictions);

    // The best fit's run, its files as a run writes them, and the groups
    // the data names drawn with the data over them.
    ResultsOutput output;
    if (options.out) output.directory = *options.out;
    output.decimal_separator = decimal_separator;
    RunOptions run;
    run.seed = seed;
    run.execution.threads = options.threads;
    run.execution.stop = interruption.stop;
    const LearningModel rule[] = {best->params.model};
    // The fit gives parameters, not the run's tables, so the design is run again with the best
    // ones. One rule is passed, so the first result is the only one.
    const RuleResults best_run = Run(design, best->params, rule, run).front();
    for (std::filesystem::path& path :
         WriteRunFiles(set, output, {}, best_run)) {
      written.push_back(std::move(path));
    }
    // Follows the same groups, through the same picture_of, as the check before the fit.
    for (const std::int32_t group : observed.Groups()) {
      const std::filesystem::path picture = picture_of(group);
      pictures->write_fit_picture(
          set, picture, best_run.groups[static_cast<std::size_t>(group - 1)],
          best_run.params.model, observed, group, options.fit.response,
          best->response, design, options.picture);
      written.push_back(picture);
    }
    // Anything thrown before this point skips the commit and the list of paths.
    set.Commit();

    if (!options.quiet) {
      for (const std::filesystem::path& path : written) {
        std::cout << path.string() << '\n';
      }
    }
  } catch (const std::exception&) {
    progress.Clear();
    // Called inside the handler, while the exception is still the current one; it is given the
    // interruption as well, since a stopped run also ends here.
    ReportFailure(interruption);
    return kExitFailed;
  }
  return 0;
}

}  // namespace pkhsim::cli
