// pkhsim-cli: runs the four experiments without the window and writes the
// same results files; draws and converts results files. Data (the seed and
// the files written) goes to stdout, progress and errors to stderr.

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "cli/figures.h"
#include "cli/fit_command.h"
#include "cli/interruption.h"
#include "cli/number_locale.h"
#include "cli/options.h"
#include "cli/pictures.h"
#include "cli/progress_line.h"
#include "cli/runner_modules.h"
#include "cli/sweep_commands.h"
#include "design_files/design_choice.h"
#include "model/built_in_design.h"
#include "model/design.h"
#include "model/group_design.h"
#include "model/simulation.h"
#include "model/subject_states.h"
#include "output/file_writer.h"
#include "output/results_file.h"
#include "output/results_reader.h"
#include "output/run_files.h"
#include "output/subject_curves.h"
#include "output/tidy_csv.h"
#include "pkhsim/design.h"
#include "pkhsim/stop_flag.h"
#include "platform/clock.h"
#include "platform/directory.h"
#include "platform/shared_module.h"
#include "platform/standard_streams.h"
#include "platform/termination_signals.h"

namespace {

using namespace pkhsim;

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

using cli::Interruption;
using cli::ReportFailure;

// Files past this size are announced on a terminal before they are written.
constexpr std::uint64_t kAnnouncedBytes = 1'000'000'000;

// Every subject's curves of the run `params` describes (its seed chosen),
// streamed into `path` as a file of `files`. Throws FileWriteError and what
// the run throws.
void WriteSubjectCurves(FileSet& files, const std::filesystem::path& path,
                        const Design& design, const RunParameters& params,
                        const ExecutionOptions& execution, bool announce) {
  const std::uint64_t estimate = SubjectCurvesSizeEstimate(design, params);
  if (announce && estimate > kAnnouncedBytes) {
    char text[64];
    std::snprintf(text, sizeof text, "%.1f GB",
                  static_cast<double>(estimate) / 1e9);
    std::cerr << "pkhsim-cli: writing about " << text << " to \""
              << path.string() << "\"\n";
  }
  FileSet::File& file = files.Open(path);
  std::string pending = SubjectCurvesHeader();
  // Written in pieces of at least this many bytes.
  constexpr std::size_t kPiece = std::size_t{1} << 20;
  StreamSubjectStates(
      design, params, execution,
      [](const SubjectBatch& batch, std::string& text) {
        AppendSubjectRows(text, batch);
      },
      [&](const std::string& text) {
        // A large text straight from where it was made, small ones
        // gathered first.
        if (pending.empty() && text.size() >= kPiece) {
          file.Write(text);
          return;
        }
        pending += text;
        if (pending.size() < kPiece) return;
        file.Write(pending);
        pending.clear();
      });
  file.Write(pending);
}

// `chosen`: the design --design names, already read; none for the built-in
// design. `pictures`: the picture module, loaded when --plot is given.
int RunCommand(const cli::Options& options,
               const std::optional<design_files::ChosenDesign>& chosen,
               const Interruption& interruption,
               const cli::PictureFunctions* pictures) {
  const Design design = chosen ? chosen->design : BuiltInDesign();
  ResultsOutput output;
  if (options.out) output.directory = *options.out;
  try {
    output.decimal_separator = cli::NumberLocaleDecimalSeparator();
  } catch (const platform::SharedModuleError& error) {
    std::cerr << "pkhsim-cli: cannot read the number locale: " << error.what()
              << '\n';
    return kExitFailed;
  }
  RunOptions run;
  run.seed = options.seed;
  run.clock_state = platform::ClockNanoseconds();
  run.execution.threads = options.threads;
  run.execution.stop = interruption.stop;
  run.execution.spread = options.spread;
  cli::ProgressLine progress_line;
  if (!options.quiet && platform::StandardErrorIsTerminal()) {
    const bool built_in = !options.design;
    const auto groups = static_cast<int>(design.groups.size());
    run.execution.on_progress = [&progress_line, built_in,
                                 groups](const RunProgress& p) {
      if (!progress_line.Due()) return;
      char text[96];
      std::snprintf(text, sizeof text, "pkhsim-cli: %3.0f%%  %s %d of %d",
                    100 * p.fraction, built_in ? "experiment" : "group",
                    p.group, groups);
      progress_line.Write(text);
    };
  }

  RunParameters params = options.params;
  // Every file of the run is one set, none of which may land on the design
  // file or on another of them: refused before anything is run.
  FileSet set(interruption.stop);
  std::vector<cli::CommandFile> inputs;
  if (options.design) {
    inputs.push_back({*options.design, "the design file", ""});
    set.Protect(*options.design, "the design file");
  }
  std::vector<cli::CommandFile> outputs;
  for (const LearningModel model : options.models) {
    for (std::size_t g = 0; g < design.groups.size(); ++g) {
      outputs.push_back({output.directory / ResultsFileName(model, design, g),
                         "the results file", "give --out another folder"});
    }
    if (options.tidy) {
      outputs.push_back({output.directory / TidyCsvName(model, design.name),
                         "the tidy CSV", "give --out another folder"});
    }
  }
  if (options.subject_curves) {
    outputs.push_back(
        {*options.subject_curves, "--subject-curves", "give it another name"});
  }
  try {
    cli::RefuseOutputsOverInputs(outputs, inputs);
  } catch (const cli::UsageError& error) {
    std::cerr << "pkhsim-cli: " << error.what() << '\n';
    return kExitUsage;
  }
  if (const std::string note = LambdaRoundingNote(params.lambda);
      !note.empty() && !options.quiet) {
    std::cerr << "pkhsim-cli: " << note << '\n';
  }
  // Each cue in the colour of its place in the design.
  const plot::ColourOrder colours = plot::ColourOrderOf(design);
  const bool comparing = pictures && !options.picture.choice.compare.empty();
  int status = 0;
  // Chosen here, so that a run that fails still tells its seed.
  params.seed = options.seed ? *options.seed : SeedFromClock(run.clock_state);
  run.seed = params.seed;
  const RunFileKinds kinds{
      pictures ? pictures->pictures_beside_results(options.picture, colours)
               : PictureWriter(),
      options.tidy, options.spread};
  std::vector<std::filesystem::path> written;
  std::vector<std::filesystem::path> comparisons;
  try {
    // Each rule's files as a run of that rule alone writes them, all in the
    // one set, with its own figure across the groups it compares.
    for (const RuleResults& rule : Run(design, params, options.models, run)) {
      for (std::filesystem::path& path :
           WriteRunFiles(set, output, kinds, rule)) {
        written.push_back(std::move(path));
      }
      if (comparing) {
        std::vector<ResultsTable> compared;
        for (const ResultsTable& group : rule.groups) {
          compared.push_back(
              cli::OnlySeries(group, options.picture.choice.compare));
        }
        comparisons.push_back(pictures->write_compare_picture(
            set, output.directory, compared, rule.params.model, colours,
            options.picture));
      }
    }
    written.insert(written.end(), comparisons.begin(), comparisons.end());
    if (options.subject_curves) {
      // With no progress of its own: the run's line is done.
      ExecutionOptions execution = run.execution;
      execution.on_progress = nullptr;
      progress_line.Clear();
      WriteSubjectCurves(set, *options.subject_curves, design, params,
                         execution,
                         !options.quiet && platform::StandardErrorIsTerminal());
      written.push_back(*options.subject_curves);
    }
    set.Commit();
  } catch (const std::exception&) {
    progress_line.Clear();
    ReportFailure(interruption);
    status = kExitFailed;
    // After a failure no file of the run is left to name.
    written.clear();
  }
  progress_line.Clear();
  if (options.quiet) return status;
  std::cout << "seed " << params.seed << '\n';
  for (const std::filesystem::path& path : written) {
    std::cout << path.string() << '\n';
  }
  return status;
}

// `designs`: each shipped design's name and what it says of itself, in
// two columns.
int DesignsCommand() {
  std::size_t widest = 0;
  for (const ShippedDesign& shipped : ShippedDesigns()) {
    widest = std::max(widest, shipped.name.size());
  }
  for (const ShippedDesign& shipped : ShippedDesigns()) {
    std::string line(shipped.name);
    line.append(widest + 2 - shipped.name.size(), ' ');
    line += DescriptionOf(shipped.text);
    std::cout << line << '\n';
  }
  return 0;
}

// The group of `design` that the results file at `file`, which holds
// `table`, was written for: the one its name (or for the built-in
// experiments, its rows) tells. Throws std::runtime_error naming the file
// when the design has no such group, or the group another number of blocks.
TableSource GroupOfFile(const Design& design, const std::filesystem::path& file,
                        const ResultsTable& table, const TableSource& told) {
  const std::string quoted = "\"" + file.string() + "\"";
  if (told.group.empty()) {
    throw std::runtime_error(quoted + ": cannot tell which group it holds");
  }
  if (told.design != design.name) {
    throw std::runtime_error(quoted + " holds a group of design " +
                             told.design + ", not of " + design.name);
  }
  for (const DesignGroup& group : design.groups) {
    if (group.name != told.group) continue;
    TableSource source = SourceOfGroup(design, group);
    if (table.rows != 0 && table.rows != RowCountOf(group)) {
      throw std::runtime_error(quoted + " has " + std::to_string(table.rows) +
                               " rows, but group " + group.name +
                               " of design " + design.name + " has " +
                               std::to_string(RowCountOf(group)) + " blocks");
    }
    return source;
  }
  throw std::runtime_error(quoted + ": design " + design.name +
                           " has no group " + told.group);
}

// Why the phases of the results file at `file`, told as `source`, are not
// known: "\"F\": cannot tell where the phases of group G begin".
std::string PhasesUnknown(const std::filesystem::path& file,
                          const TableSource& source) {
  return "\"" + file.string() + "\": " +
         (source.group.empty()
              ? "cannot tell which experiment it holds, so not where phase 2 "
                "begins"
              : "cannot tell where the phases of group " + source.group +
                    " begin");
}

// `plot` and `tidy`: each file on its own, so that one bad file costs only
// its own output. `pictures`: the picture module, loaded for `plot`.
int FileCommand(const cli::Options& options,
                const std::optional<design_files::ChosenDesign>& chosen,
                const Interruption& interruption,
                const cli::PictureFunctions* pictures) {
  std::optional<Design> design;
  if (chosen) design = chosen->design;
  // Coloured as the design given does (as the built-in design does, for
  // its experiments, without one).
  const plot::ColourOrder colours =
      design ? plot::ColourOrderOf(*design) : plot::ColourOrder{};
  int status = 0;
  for (const std::filesystem::path& file : options.files) {
    // No output lands on a file the command reads.
    FileSet set(interruption.stop);
    if (options.design) set.Protect(*options.design, "the design file");
    for (const std::filesystem::path& input : options.files) {
      set.Protect(input, "the results file");
    }
    if (interruption.stop.stop_requested()) {
      std::cerr << "pkhsim-cli: " << interruption.StoppedBy() << '\n';
      return kExitFailed;
    }
    try {
      const ResultsTable table = ReadResultsFile(file);
      TableSource source = SourceOfResultsFile(table, file);
      if (design) source = GroupOfFile(*design, file, table, source);
      const std::optional<std::int32_t> experiment =
          BuiltInExperimentOf(source);
      std::optional<LearningModel> model = ModelOfFileName(file);
      if (const std::optional<ResultsFileNaming> naming =
              NamingOfResultsFile(file)) {
        model = naming->model;
      }
      std::filesystem::path written;
      if (options.command == cli::Command::kPlot) {
        const std::string problem =
            cli::ChoiceProblem(options.picture.choice, table);
        if (!problem.empty()) {
          throw std::runtime_error("\"" + file.string() + "\": " + problem);
        }
        if (source.phase_blocks.empty() && !options.quiet) {
          std::cerr << "pkhsim-cli: " << PhasesUnknown(file, source)
                    << ", so its picture has no phase lines (give --design "
                       "FILE|NAME)\n";
        }
        written = pictures->plot_beside(set, file, table, model, experiment,
                                        source, options.picture, colours);
      } else {
        if (source.phase_blocks.empty()) {
          throw std::runtime_error(PhasesUnknown(file, source) +
                                   ": give --design FILE|NAME");
        }
        written = file;
        written.replace_extension(".csv");
        if (written == file) {
          throw std::runtime_error("\"" + file.string() +
                                   "\" would be replaced by its own CSV");
        }
        std::string csv = TidyCsvHeader();
        AppendTidyRows(csv, model ? LearningModelName(*model) : "", source,
                       table);
        set.Write(written, csv);
      }
      set.Commit();
      if (!options.quiet) std::cout << written.string() << '\n';
    } catch (const std::exception& error) {
      std::cerr << "pkhsim-cli: " << error.what() << '\n';
      status = kExitFailed;
    }
  }
  return status;
}

// `plot --compare LIST FILE...`: the one figure of LIST across the groups
// the files hold, of one run, beside the first of them.
int CompareFilesCommand(const cli::Options& options,
                        const std::optional<design_files::ChosenDesign>& chosen,
                        const Interruption& interruption,
                        const cli::PictureFunctions& pictures) {
  std::vector<cli::ComparedFile> files;
  // Without the design, each cue in its first place the files' columns
  // allow.
  std::vector<std::vector<std::string>> cues, compounds;
  try {
    for (const std::filesystem::path& file : options.files) {
      cli::ComparedFile& read = files.emplace_back();
      read.path = file;
      const ResultsTable table = ReadResultsFile(file);
      TableSource source = SourceOfResultsFile(table, file);
      if (chosen) source = GroupOfFile(chosen->design, file, table, source);
      cues.push_back(table.cue_names);
      compounds.push_back(table.compound_titles);
      read.table = cli::OnlySeries(table, options.picture.choice.compare);
      read.table.source = source;
      read.model = ModelOfFileName(file);
      if (const std::optional<ResultsFileNaming> naming =
              NamingOfResultsFile(file)) {
        read.model = naming->model;
      }
    }
    cli::CheckOneRun(files, options.picture.choice.compare);
    if (chosen) cli::PutInDesignOrder(files, chosen->design);
    std::vector<ResultsTable> tables;
    std::optional<LearningModel> model;
    for (cli::ComparedFile& file : files) {
      if (file.model) model = file.model;
      tables.push_back(std::move(file.table));
    }
    plot::ColourOrder colours;
    if (chosen) {
      colours = plot::ColourOrderOf(chosen->design);
    } else if (BuiltInExperimentOf(tables.front().source)) {
      colours = plot::ColourOrderOf(BuiltInDesign());
    } else {
      std::vector<const std::vector<std::string>*> cue_lists, compound_lists;
      for (std::size_t i = 0; i < cues.size(); ++i) {
        cue_lists.push_back(&cues[i]);
        compound_lists.push_back(&compounds[i]);
      }
      colours = {plot::MergedOrder(cue_lists),
                 plot::MergedOrder(compound_lists)};
    }
    // No output lands on a file the command reads.
    FileSet set(interruption.stop);
    if (options.design) set.Protect(*options.design, "the design file");
    for (const std::filesystem::path& input : options.files) {
      set.Protect(input, "the results file");
    }
    const std::filesystem::path written =
        pictures.write_compare_picture(set, options.files.front().parent_path(),
                                       tables, model, colours, options.picture);
    set.Commit();
    if (!options.quiet) std::cout << written.string() << '\n';
  } catch (const std::exception& error) {
    std::cerr << "pkhsim-cli: " << error.what() << '\n';
    return kExitFailed;
  }
  return 0;
}

// Flushes and closes standard output; a write that failed, now or earlier,
// turns `status` into a failure with a line on stderr, as lost output is
// lost data (the seed of a run, the names of its files).
int CloseStandardOutput(platform::StandardOutputBuffer& out, int status) {
  std::cout.flush();
  const int error_number = out.Close();
  if (error_number == 0) return status;
  std::cerr << "pkhsim-cli: write error: "
            << std::generic_category().message(error_number) << '\n';
  return status == 0 ? kExitFailed : status;
}

// Makes the run's missing --out folder `out`. Throws cli::UsageError naming
// it when it cannot be made (its parent is missing, say), or when what took
// its place meanwhile is not a directory.
void MakeOutFolder(const std::filesystem::path& out) {
  const std::error_code reason = platform::MakeDirectory(out);
  if (!reason) return;
  if (reason == std::errc::file_exists) {
    std::error_code ignored;
    if (std::filesystem::is_directory(out, ignored)) return;
    throw cli::UsageError("--out \"" + out.string() + "\" is not a directory");
  }
  throw cli::UsageError("--out \"" + out.string() +
                        "\": cannot make the directory: " + reason.message());
}

// The program without the setup of its standard streams and signals.
int Run(const std::vector<std::string_view>& args,
        const Interruption& interruption) {
  cli::Options options;
  bool make_out = false;
  try {
    options = cli::ParseArguments(args);
    // A run's missing folder is made once the design has been read, a
    // fit's when it has its files to write.
    if (options.out && (options.command == cli::Command::kRun ||
                        options.command == cli::Command::kFit)) {
      std::error_code reason;
      const std::filesystem::file_status status =
          std::filesystem::status(*options.out, reason);
      if (reason && reason != std::errc::no_such_file_or_directory) {
        throw cli::UsageError("--out \"" + options.out->string() +
                              "\": " + reason.message());
      }
      make_out = !std::filesystem::exists(status);
      if (!make_out && !std::filesystem::is_directory(status)) {
        throw cli::UsageError("--out \"" + options.out->string() +
                              "\" is not a directory");
      }
    }
    // A sweep's or a merge's table is a file: its folder must be there.
    if (options.out && (options.command == cli::Command::kSweep ||
                        options.command == cli::Command::kSweepMerge)) {
      const std::filesystem::path folder = options.out->parent_path();
      std::error_code reason;
      if (!folder.empty() && !std::filesystem::is_directory(folder, reason)) {
        throw cli::UsageError("--out \"" + options.out->string() +
                              "\": its folder \"" + folder.string() +
                              "\" is not a directory");
      }
    }
  } catch (const cli::UsageError& error) {
    std::cerr << "pkhsim-cli: " << error.what() << '\n';
    return kExitUsage;
  }
  if (options.help) {
    std::cout << (options.command == cli::Command::kFit ? cli::FitUsageText()
                                                        : cli::UsageText());
    return 0;
  }
  if (options.version) {
    std::cout << "pkhsim-cli " << PKHSIM_VERSION << '\n';
    return 0;
  }
  // Read once, before anything is written: a design that cannot be used
  // writes nothing.
  std::optional<design_files::ChosenDesign> chosen;
  if (options.design) {
    try {
      chosen = design_files::ChooseDesign(*options.design);
    } catch (const design_files::DesignChoiceError& error) {
      std::cerr << "pkhsim-cli: " << error.what() << '\n';
      return kExitUsage;
    }
  }
  // A design's parameters stand in for the options not given.
  if (chosen) cli::ApplyDesignParameters(chosen->design, options);
  if (chosen && options.command == cli::Command::kFit &&
      options.params.subjects < 1) {
    // Given by the design: an option would have been refused as it was read.
    std::cerr << "pkhsim-cli: design " << chosen->design.name << " gives "
              << options.params.subjects
              << " subjects: a fit needs at least 1\n";
    return kExitUsage;
  }
  if (chosen && !options.quiet &&
      (options.command == cli::Command::kRun ||
       options.command == cli::Command::kSweep ||
       options.command == cli::Command::kFit)) {
    if (const std::string note = PhaseStartNote(chosen->design);
        !note.empty()) {
      std::cerr << "pkhsim-cli: " << note << '\n';
    }
  }
  // The cues, compounds and panels of the pictures asked for are the
  // design's, checked before anything runs.
  const bool draws_results =
      (options.command == cli::Command::kRun && options.plot) ||
      (options.command == cli::Command::kFit && !options.fit.recover);
  if (draws_results) {
    const std::string problem = cli::ChoiceProblem(
        options.picture.choice, chosen ? chosen->design : BuiltInDesign());
    if (!problem.empty()) {
      std::cerr << "pkhsim-cli: " << problem << '\n';
      return kExitUsage;
    }
  }
  if (make_out && options.command == cli::Command::kRun) {
    try {
      MakeOutFolder(*options.out);
    } catch (const cli::UsageError& error) {
      std::cerr << "pkhsim-cli: " << error.what() << '\n';
      return kExitUsage;
    }
  }
  // The picture code and Qt's painting only for a command that draws: a
  // run without pictures starts without them.
  const cli::PictureFunctions* pictures = nullptr;
  std::shared_ptr<void> painting;
  if (options.plot || options.command == cli::Command::kPlot ||
      (options.command == cli::Command::kFit && !options.fit.recover)) {
    try {
      pictures = &cli::LoadPictureFunctions();
    } catch (const std::exception& error) {
      std::cerr << "pkhsim-cli: cannot draw pictures: " << error.what() << '\n';
      return kExitFailed;
    }
    painting = pictures->start_painting();
  }
  switch (options.command) {
    case cli::Command::kRun:
      return RunCommand(options, chosen, interruption, pictures);
    case cli::Command::kSweep:
      return cli::SweepCommand(options, chosen, interruption,
                               platform::ClockNanoseconds(), pictures);
    case cli::Command::kSweepMerge:
      return cli::SweepMergeCommand(options, interruption);
    case cli::Command::kDesigns:
      return DesignsCommand();
    case cli::Command::kFit: {
      cli::FitCommandFunction* fit = nullptr;
      std::string separator;
      try {
        fit =
            reinterpret_cast<cli::FitCommandEntry>(cli::LoadRunnerModuleSymbol(
                "pkhsim-fit.so", cli::kFitCommandSymbol))();
        separator = cli::NumberLocaleDecimalSeparator();
      } catch (const platform::SharedModuleError& error) {
        std::cerr << "pkhsim-cli: cannot fit: " << error.what() << '\n';
        return kExitFailed;
      }
      return fit(options, chosen, interruption, platform::ClockNanoseconds(),
                 separator, pictures);
    }
    case cli::Command::kPlot:
      if (!options.picture.choice.compare.empty()) {
        return CompareFilesCommand(options, chosen, interruption, *pictures);
      }
      break;
    case cli::Command::kTidy:
      break;
  }
  return FileCommand(options, chosen, interruption, pictures);
}

}  // namespace

int main(int argc, char** argv) {
  platform::GuardStandardDescriptors();
  platform::StandardOutputBuffer out;
  std::streambuf* const stdio_output = std::cout.rdbuf(&out);
  const StopFlag stop;
  // Before any other thread starts, so that all of them leave the signals
  // to the watcher.
  const platform::TerminationSignals termination(
      [stop](int) { stop.RequestStop(); });
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  const int status = CloseStandardOutput(out, Run(args, {stop, &termination}));
  std::cout.rdbuf(stdio_output);  // `out` ends before the program does
  if (termination.received() != 0) {
    platform::TerminationSignals::EndAsSignalled(termination.received());
  }
  return status;
}
