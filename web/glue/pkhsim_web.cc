// The page's door to the core: the core's calls made from JavaScript with
// Embind. It translates only: requests arrive as plain objects, results
// leave as plain objects and typed arrays copied out of the core's
// vectors, and every text a user can download is the core's own
// (pkhsim/texts.h, pkhsim/sweep.h, pkhsim/fit.h), so the page's files are
// the runner's bytes. Errors a user can cause come back as values:
// {ok: false, ...}.

#include <emscripten/bind.h>
#include <emscripten/val.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "pkhsim/design.h"
#include "pkhsim/fit.h"
#include "pkhsim/parameters.h"
#include "pkhsim/results.h"
#include "pkhsim/run.h"
#include "pkhsim/stop_flag.h"
#include "pkhsim/sweep.h"
#include "pkhsim/texts.h"

namespace {

using emscripten::val;
using namespace pkhsim;

// The number of the newest request the page has made. In the threaded build
// the page writes it straight into the module's shared memory (its address
// is StopWordAddress()), so that a run in flight learns of a newer one
// between its batches of subjects and stops.
std::atomic<std::int32_t> newest_request{0};

val Array() { return val::array(); }

template <typename T>
val ArrayOf(const std::vector<T>& items) {
  val array = Array();
  for (const T& item : items) array.call<void>("push", val(item));
  return array;
}

// A copy of `values` in a Float64Array of its own (never a view into the
// module's memory, which may be shared and may move).
val Float64Copy(const std::vector<double>& values) {
  return val::global("Float64Array")
      .new_(emscripten::typed_memory_view(values.size(), values.data()));
}

val Failure(std::string_view message) {
  val out = val::object();
  out.set("ok", false);
  out.set("message", std::string(message));
  return out;
}

// What `answer` gives, or the failure its request meets: {ok: false,
// message: "stopped", stopped: true} when a newer request stopped it, the
// error's text otherwise.
template <typename Answer>
val Answered(Answer answer) {
  try {
    return answer();
  } catch (const RunStopped&) {
    val out = Failure("stopped");
    out.set("stopped", true);
    return out;
  } catch (const std::exception& error) {
    return Failure(error.what());
  }
}

val ErrorOf(const DesignError& error) {
  val out = Failure(error.message);
  out.set("line", error.position.line);
  out.set("column", error.position.column);
  return out;
}

// The text of the setting whose name starts at `position` in `text`: what
// follows its '=' up to the next space, tab, comment or line end, as the
// user wrote it.
std::string SettingText(std::string_view text, TextPosition position) {
  std::size_t at = 0;
  for (std::int32_t line = 1; line < position.line && at < text.size();
       ++line) {
    const std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) return {};
    at = end + 1;
  }
  // Past a byte order mark on the first line, as the reader counts.
  if (position.line == 1 && text.substr(0, 3) == "\xEF\xBB\xBF") at += 3;
  at += static_cast<std::size_t>(position.column - 1);
  const std::size_t equals = text.find('=', at);
  if (equals == std::string_view::npos) return {};
  std::size_t first = equals + 1;
  while (first < text.size() && (text[first] == ' ' || text[first] == '\t')) {
    ++first;
  }
  std::size_t last = first;
  while (last < text.size() && text[last] != ' ' && text[last] != '\t' &&
         text[last] != '#' && text[last] != '\r' && text[last] != '\n') {
    ++last;
  }
  return std::string(text.substr(first, last - first));
}

// Every parameter as kParameters describes it.
val ParameterList() {
  val list = Array();
  for (const ParameterDescriptor& d : kParameters) {
    val item = val::object();
    item.set("name", std::string(d.name));
    item.set("label", std::string(d.label));
    item.set("defaultText", std::string(d.default_text));
    item.set("description", std::string(d.description));
    item.set("effect", std::string(d.effect));
    item.set("whole", d.is_whole());
    item.set("wholeValued", d.whole_valued);
    // The range a fit searches unless told otherwise; none for subjects,
    // which a fit cannot free.
    if (d.parameter != Parameter::kSubjects) {
      const fit::Bounds bounds = fit::DefaultBounds(d.parameter);
      item.set("fitLower", bounds.lower);
      item.set("fitUpper", bounds.upper);
    }
    list.call<void>("push", item);
  }
  return list;
}

val ShippedDesignList() {
  val list = Array();
  for (const ShippedDesign& shipped : ShippedDesigns()) {
    val item = val::object();
    item.set("name", std::string(shipped.name));
    item.set("text", std::string(shipped.text));
    item.set("description", DescriptionOf(shipped.text));
    list.call<void>("push", item);
  }
  return list;
}

// The design of `text`, or why it cannot be used.
DesignReadResult Read(const std::string& text, const std::string& name) {
  return ReadDesign(text, name);
}

// What the page shows of a design before it runs: its name, groups and
// cues, and the settings of its parameters: line as written; or the error
// at its line and column, for the editor.
val CheckDesign(const std::string& text, const std::string& name) {
  DesignReadResult read = Read(text, name);
  if (const auto* error = std::get_if<DesignError>(&read)) {
    return ErrorOf(*error);
  }
  const Design& design = std::get<Design>(read);
  val out = val::object();
  out.set("ok", true);
  out.set("name", design.name);
  out.set("cues", ArrayOf(design.cues));
  val groups = Array();
  for (const DesignGroup& group : design.groups) {
    groups.call<void>("push", val(group.name));
  }
  out.set("groups", groups);
  val settings = Array();
  for (const DesignParameter& setting : design.parameters) {
    val item = val::object();
    item.set("name", std::string(ParameterName(setting.parameter)));
    item.set("text", SettingText(text, setting.position));
    settings.call<void>("push", item);
  }
  out.set("parameters", settings);
  return out;
}

std::optional<Parameter> ParameterNamed(const std::string& name) {
  for (const ParameterDescriptor& d : kParameters) {
    if (d.name == name) return d.parameter;
  }
  return std::nullopt;
}

// An entry's text read as the runner reads its option: {ok, value} or why
// it cannot be used, to follow the parameter's name and text.
val ReadEntry(const std::string& name, const std::string& text) {
  const std::optional<Parameter> parameter = ParameterNamed(name);
  if (!parameter) return Failure("is not a parameter");
  const std::optional<double> number = ParseDecimal(text);
  if (!number) return Failure("is not a number");
  RunParameters params;
  const std::string problem = SetParameter(params, *parameter, *number);
  if (!problem.empty()) return Failure(problem);
  val out = val::object();
  out.set("ok", true);
  out.set("value", ValueOf(params, *parameter));
  out.set("note", *parameter == Parameter::kLambda
                      ? LambdaRoundingNote(params.lambda, ".")
                      : std::string());
  return out;
}

// The request's parameters: each entry's text, read as ReadEntry reads it
// (the page sends only texts it has accepted).
RunParameters ParametersOf(const val& request) {
  RunParameters params;
  const val texts = request["parameters"];
  for (const ParameterDescriptor& d : kParameters) {
    const std::string text = texts[std::string(d.name)].as<std::string>();
    const std::optional<double> number = ParseDecimal(text);
    if (!number) {
      throw std::invalid_argument(std::string(d.name) + " " + text +
                                  " is not a number");
    }
    const std::string problem = SetParameter(params, d.parameter, *number);
    if (!problem.empty()) {
      throw std::invalid_argument(std::string(d.name) + " " + text + " " +
                                  problem);
    }
  }
  return params;
}

std::vector<LearningModel> RulesOf(const val& request) {
  std::vector<LearningModel> rules;
  const val names = request["rules"];
  const auto count = names["length"].as<std::size_t>();
  for (std::size_t i = 0; i < count; ++i) {
    const std::optional<LearningModel> rule =
        ParseLearningModel(names[i].as<std::string>());
    if (!rule) throw std::invalid_argument("no such rule");
    rules.push_back(*rule);
  }
  return rules;
}

Design DesignOf(const val& request) {
  DesignReadResult read = Read(request["text"].as<std::string>(),
                               request["name"].as<std::string>());
  if (const auto* error = std::get_if<DesignError>(&read)) {
    throw std::invalid_argument(std::to_string(error->position.line) + ":" +
                                std::to_string(error->position.column) + ": " +
                                error->message);
  }
  return std::get<Design>(std::move(read));
}

ExecutionOptions ExecutionOf(const val& request) {
  ExecutionOptions execution;
  execution.threads = request["threads"].as<std::int32_t>();
  execution.spread = request["spread"].as<bool>();
  const auto id = request["id"].as<std::int32_t>();
  const StopFlag stop = execution.stop;
  execution.on_progress = [id, stop](const RunProgress&) {
    if (newest_request.load(std::memory_order_acquire) > id) {
      stop.RequestStop();
    }
  };
  return execution;
}

std::vector<RuleResults> RunRequest(const val& request) {
  RunOptions options;
  options.seed = request["seed"].as<std::int32_t>();
  options.execution = ExecutionOf(request);
  return Run(DesignOf(request), ParametersOf(request), RulesOf(request),
             options);
}

val GroupOf(const ResultsTable& table) {
  val group = val::object();
  group.set("name", table.source.group);
  group.set("label", GroupLabelOf(table.source));
  group.set("cues", ArrayOf(table.cue_names));
  group.set("compounds", ArrayOf(table.compound_titles));
  group.set("rows", table.rows);
  group.set("subjects", static_cast<double>(table.subjects));
  group.set("phaseBlocks", ArrayOf(table.source.phase_blocks));
  group.set("phaseTexts", ArrayOf(table.source.phase_texts));
  group.set("vNet", Float64Copy(table.v_net));
  group.set("alpha", Float64Copy(table.alpha));
  group.set("compound", Float64Copy(table.compounds));
  if (table.has_spread()) {
    group.set("vNetSd", Float64Copy(table.v_net_sd));
    group.set("alphaSd", Float64Copy(table.alpha_sd));
    group.set("compoundSd", Float64Copy(table.compounds_sd));
  }
  return group;
}

// Runs the request: {id, text, name, parameters: {NAME: TEXT}, rules:
// ["PKH", "PKH+"], seed, spread, threads}. Gives {ok, runs: [{rule, design,
// seed, groups: [...]}]}, {ok: false, stopped: true} when a newer request
// came first, or {ok: false, message}.
val RunDesign(val request) {
  return Answered([&] {
    val runs = Array();
    for (const RuleResults& run : RunRequest(request)) {
      val item = val::object();
      item.set("rule", std::string(LearningModelName(run.params.model)));
      item.set("design", run.design);
      item.set("seed", run.params.seed);
      val groups = Array();
      for (const ResultsTable& table : run.groups) {
        groups.call<void>("push", GroupOf(table));
      }
      item.set("groups", groups);
      runs.call<void>("push", item);
    }
    val out = val::object();
    out.set("ok", true);
    out.set("runs", runs);
    return out;
  });
}

val File(std::string name, std::string text) {
  val file = val::object();
  file.set("name", std::move(name));
  file.set("text", std::move(text));
  return file;
}

// The files the runner writes for the request: each rule's results files,
// one per group, and its tidy CSV (with the spread's columns when the
// request asks for the spread, as --spread gives them).
val RunFiles(val request) {
  return Answered([&] {
    val results = Array();
    val tidy = Array();
    const bool spread = request["spread"].as<bool>();
    for (const RuleResults& run : RunRequest(request)) {
      for (std::size_t g = 0; g < run.groups.size(); ++g) {
        results.call<void>("push", File(ResultsFileName(run.params.model,
                                                        run.groups[g].source),
                                        ResultsFileText(run, g)));
      }
      tidy.call<void>("push", File(TidyCsvName(run.params.model, run.design),
                                   TidyCsvText(run, spread)));
    }
    val out = val::object();
    out.set("ok", true);
    out.set("results", results);
    out.set("tidy", tidy);
    return out;
  });
}

// A one-parameter sweep: the request of a run with `sweep: {parameter,
// axis, blocks: "all" | "last"}`; every other parameter keeps its one
// value. Gives {ok, table, points: [{rule, value, finalCompounds: [per
// group], finalVNet: [per group]}]}: the table is the bytes of the
// runner's sweep.csv for the same options.
val RunSweepRequest(val request) {
  return Answered([&] {
    const val asked = request["sweep"];
    const std::optional<Parameter> swept =
        ParameterNamed(asked["parameter"].as<std::string>());
    if (!swept) return Failure("is not a parameter");
    const RunParameters params = ParametersOf(request);
    std::array<sweep::Axis, kParameterCount> axes;
    for (const ParameterDescriptor& d : kParameters) {
      axes[static_cast<std::size_t>(d.parameter)] = {
          sweep::Scale::kList,
          {static_cast<float>(ValueOf(params, d.parameter))}};
    }
    axes[static_cast<std::size_t>(*swept)] =
        sweep::ParseAxis(*swept, asked["axis"].as<std::string>());
    const sweep::Grid grid(RulesOf(request), axes);
    if (static_cast<double>(grid.PointCount()) >
        asked["maxPoints"].as<double>()) {
      return Failure("has more points than the page runs");
    }
    sweep::SweepExecution execution;
    execution.threads = request["threads"].as<std::int32_t>();
    execution.spread = request["spread"].as<bool>();
    const auto id = request["id"].as<std::int32_t>();
    const sweep::Blocks blocks = asked["blocks"].as<std::string>() == "last"
                                     ? sweep::Blocks::kLast
                                     : sweep::Blocks::kAll;
    std::string table = sweep::TableHeader(execution.spread);
    val points = Array();
    sweep::RunSweep(
        DesignOf(request), grid, request["seed"].as<std::int32_t>(),
        {1, grid.PointCount()}, blocks, execution,
        [&](const sweep::PointOutput& point) {
          if (newest_request.load(std::memory_order_acquire) > id) {
            throw RunStopped();
          }
          table += point.rows;
          val item = val::object();
          item.set("rule", std::string(LearningModelName(point.params.model)));
          item.set("value", ValueOf(point.params, *swept));
          val compounds = Array();
          for (const std::vector<double>& group : point.final_compounds) {
            compounds.call<void>("push", Float64Copy(group));
          }
          item.set("finalCompounds", compounds);
          val v_net = Array();
          for (const std::vector<double>& group : point.final_v_net) {
            v_net.call<void>("push", Float64Copy(group));
          }
          item.set("finalVNet", v_net);
          points.call<void>("push", item);
        });
    val out = val::object();
    out.set("ok", true);
    out.set("table", table);
    out.set("points", points);
    return out;
  });
}

// What a fit whose searches ran out of evaluations could be given, in the
// words of the page's Fit box.
std::string MoreEvaluations(const fit::FitRequest& request) {
  const std::int64_t more =
      std::min(request.max_evaluations * 4, fit::kMostEvaluations);
  if (more > request.max_evaluations) {
    return "raise Evaluations to " + std::to_string(more) +
           (request.global ? "" : " or tick Global search first");
  }
  return request.global ? "free fewer parameters or narrow their bounds"
                        : "tick Global search first";
}

// A bound's text, read as the runner reads --bounds.
double BoundOf(const std::string& name, const std::string& lower,
               const std::string& upper, bool is_lower) {
  const std::optional<double> value = ParseDecimal(is_lower ? lower : upper);
  if (!value || !std::isfinite(*value) ||
      std::abs(*value) > std::numeric_limits<float>::max()) {
    throw std::invalid_argument(name + " bounds " + lower + " to " + upper +
                                ": not two numbers, lower below upper");
  }
  return *value;
}

// The fit of the request's rules to observed means: the request of a run
// with `fit: {data, dataName, free: [{name, lower, upper}], response,
// starts, maxEvaluations, global}`, every text as the user wrote it. Gives
// {ok, summary, fitCsv, predictionsCsv, best: {rule, values: {NAME:
// value}}, observed}: the tables are the bytes of the runner's fit.csv and
// fit-predictions.csv, the summary its lines (with the page's advice); or
// {ok: false, message}, a data file's fault as "FILE:LINE:COLUMN: problem".
val FitRequestOf(val request) {
  return Answered([&] {
    const val asked = request["fit"];
    fit::FitRequest fit_request;
    fit_request.design = DesignOf(request);
    fit_request.params = ParametersOf(request);
    fit_request.rules = RulesOf(request);
    const val free = asked["free"];
    const auto count = free["length"].as<std::size_t>();
    for (std::size_t i = 0; i < count; ++i) {
      const std::string name = free[i]["name"].as<std::string>();
      const std::optional<Parameter> parameter = ParameterNamed(name);
      if (!parameter || *parameter == Parameter::kSubjects) {
        return Failure(name + " is not a parameter that can be fitted");
      }
      const std::string lower = free[i]["lower"].as<std::string>();
      const std::string upper = free[i]["upper"].as<std::string>();
      const fit::Bounds bounds{BoundOf(name, lower, upper, true),
                               BoundOf(name, lower, upper, false)};
      if (!(bounds.lower < bounds.upper)) {
        return Failure(name + " bounds " + lower + " to " + upper +
                       ": not two numbers, lower below upper");
      }
      if (const std::string problem =
              fit::WholeBoundsProblem(*parameter, bounds);
          !problem.empty()) {
        return Failure(name + " bounds " + lower + " to " + upper + " " +
                       problem);
      }
      fit_request.free.push_back({*parameter, bounds});
    }
    if (fit_request.free.empty()) {
      return Failure("Mark at least one parameter free to fit it.");
    }
    const std::optional<fit::Response> response =
        fit::ParseResponse(asked["response"].as<std::string>());
    if (!response) return Failure("no such response");
    fit_request.response = *response;
    fit_request.starts = asked["starts"].as<std::int32_t>();
    fit_request.max_evaluations =
        static_cast<std::int64_t>(asked["maxEvaluations"].as<double>());
    fit_request.global = asked["global"].as<bool>();
    fit_request.seed = request["seed"].as<std::int32_t>();
    fit_request.threads = request["threads"].as<std::int32_t>();
    const auto id = request["id"].as<std::int32_t>();
    const StopFlag stop = fit_request.stop;
    fit_request.on_progress = [id, stop](const fit::FitProgress&) {
      if (newest_request.load(std::memory_order_acquire) > id) {
        stop.RequestStop();
      }
    };
    fit_request.data = fit::ParseObservedData(
        asked["data"].as<std::string>(), asked["dataName"].as<std::string>(),
        fit_request.design);

    const fit::FitReport report = fit::Fit(fit_request);
    const std::string advice = MoreEvaluations(fit_request);
    std::string summary;
    for (const fit::FitResult& result : report.fits) {
      summary += fit::SummaryLine(fit_request.free, result, advice) + "\n";
    }
    const fit::FitResult& best = report.fits[report.best];
    if (report.fits.size() > 1) {
      const fit::FitResult& other =
          report.best == 0 ? report.fits.back() : report.fits.front();
      summary += fit::ComparisonLine(best, other) + "\n";
    }
    val values = val::object();
    for (const fit::FreeParameter& parameter : fit_request.free) {
      values.set(std::string(ParameterName(parameter.parameter)),
                 ValueOf(best.params, parameter.parameter));
    }
    val fitted = val::object();
    fitted.set("rule", std::string(LearningModelName(best.params.model)));
    fitted.set("values", values);
    // The data, to be drawn over the curves: each row's group (from 0),
    // block (from 1), cue or compound (an index, -1 for the other) and
    // value.
    val observed = Array();
    for (const fit::Observation& row : fit_request.data.rows) {
      val item = val::object();
      item.set("group", row.group - 1);
      item.set("block", row.block);
      item.set("cue", row.cue ? *row.cue : -1);
      item.set("compound", row.compound ? *row.compound : -1);
      item.set("value", row.value);
      observed.call<void>("push", item);
    }
    val out = val::object();
    out.set("ok", true);
    out.set("observed", observed);
    out.set("summary", summary);
    out.set("fitCsv", fit::FitTableCsv(report.fits));
    out.set("predictionsCsv",
            fit::PredictionsCsv(fit_request.data, report.fits));
    out.set("best", fitted);
    return out;
  });
}

// Where the number of the newest request lives in the module's memory.
std::uintptr_t StopWordAddress() {
  return reinterpret_cast<std::uintptr_t>(&newest_request);
}

void SetNewestRequest(std::int32_t id) {
  newest_request.store(id, std::memory_order_release);
}

val Seeds() {
  val out = val::object();
  out.set("min", kMinSeed);
  out.set("max", kMaxSeed);
  return out;
}

}  // namespace

EMSCRIPTEN_BINDINGS(pkhsim) {
  emscripten::function("parameters", &ParameterList);
  emscripten::function("shippedDesigns", &ShippedDesignList);
  emscripten::function(
      "builtInDesignName", +[] { return std::string(kBuiltInDesignName); });
  emscripten::function("seeds", &Seeds);
  emscripten::function("checkDesign", &CheckDesign);
  emscripten::function("readEntry", &ReadEntry);
  emscripten::function("run", &RunDesign);
  emscripten::function("runFiles", &RunFiles);
  emscripten::function("sweep", &RunSweepRequest);
  emscripten::function("fit", &FitRequestOf);
  emscripten::function("stopWordAddress", &StopWordAddress);
  emscripten::function("setNewestRequest", &SetNewestRequest);
}
