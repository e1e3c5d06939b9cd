// The R functions' way into the engine: designs read, runs and sweeps
// carried out on threads of their own while R's thread watches for the
// user's interrupt, and their results copied out as R vectors. Nothing here
// computes or formats a number: the values are the engine's, the texts of
// files are the engine's texts.

#include "glue.h"

#include <Rcpp.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "pkhsim/design.h"
#include "pkhsim/files.h"
#include "pkhsim/parameters.h"
#include "pkhsim/results.h"
#include "pkhsim/run.h"
#include "pkhsim/sweep.h"
#include "pkhsim/texts.h"

namespace pkhsim_r {

namespace {

// R_CheckUserInterrupt leaves by a long jump when an interrupt is pending, which would skip C++
// destructors. It is therefore called through R_ToplevelExec, which contains the jump.
void CheckInterrupt(void*) { R_CheckUserInterrupt(); }

}  // namespace

// R_ToplevelExec returns FALSE when the function it ran jumped out, so 0 means that the user has
// interrupted.
bool InterruptPending() { return R_ToplevelExec(CheckInterrupt, nullptr) == 0; }

// Gives the built-in design when `builtin` is true, without looking at `text` and `name`;
// otherwise parses `text`. A design that cannot be read ends as an R error with its line and
// column.
pkhsim::Design DesignOf(const Rcpp::List& design) {
  if (Rcpp::as<bool>(design["builtin"])) return pkhsim::BuiltInDesign();
  const std::string text = Rcpp::as<std::string>(design["text"]);
  const std::string name = Rcpp::as<std::string>(design["name"]);
  pkhsim::DesignReadResult read = pkhsim::ReadDesign(text, name);
  if (const auto* error = std::get_if<pkhsim::DesignError>(&read)) {
    Rcpp::stop("the design cannot be read: %d:%d: %s", error->position.line,
               error->position.column, error->message);
  }
  // The error case has left through stop, which throws, so the variant must hold a Design here; it
  // is moved out rather than copied.
  return std::get<pkhsim::Design>(std::move(read));
}

// Keeps the order and any repeats of the names. No names give an empty vector, which is not
// refused here.
std::vector<pkhsim::LearningModel> RulesOf(const Rcpp::CharacterVector& names) {
  std::vector<pkhsim::LearningModel> rules;
  for (const auto& name : names) {
    const std::string text = Rcpp::as<std::string>(name);
    const std::optional<pkhsim::LearningModel> rule =
        pkhsim::ParseLearningModel(text);
    if (!rule) Rcpp::stop("rule \"%s\" is neither PKH nor PKH+", text);
    rules.push_back(*rule);
  }
  return rules;
}

// Matches the name exactly, case included, and leaves it to the caller to report an unknown one.
std::optional<pkhsim::Parameter> ParameterNamed(const std::string& name) {
  for (const pkhsim::ParameterDescriptor& parameter : pkhsim::kParameters) {
    if (parameter.name == name) return parameter.parameter;
  }
  return std::nullopt;
}

// Reads a list with an entry for each parameter, where NULL means not given. `params` then keeps
// its default and the flag in `given` stays false, so callers can tell a default from the same
// value asked for.
GivenParameters ParametersOf(const Rcpp::List& values) {
  GivenParameters out;
  for (std::size_t i = 0; i < pkhsim::kParameterCount; ++i) {
    const pkhsim::ParameterDescriptor& parameter = pkhsim::kParameters[i];
    const std::string name(parameter.name);
    SEXP value = values[name];
    if (Rf_isNull(value)) continue;
    // SetParameter both checks and stores the value; a text that is not empty says what is wrong
    // with it and ends the call.
    const std::string problem = pkhsim::SetParameter(
        out.params, parameter.parameter, Rcpp::as<double>(value));
    if (!problem.empty()) Rcpp::stop("%s %s", name, problem);
    out.given[i] = true;
  }
  return out;
}

// Pairs names and texts by index, so both must have the same length.
Rcpp::List FilesList(const std::vector<std::string>& names,
                     const std::vector<std::string>& texts) {
  Rcpp::List raw(texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    // Raw vectors carry a file's bytes unchanged, with no string encoding for R to apply.
    Rcpp::RawVector bytes(texts[i].size());
    std::copy(texts[i].begin(), texts[i].end(), bytes.begin());
    raw[i] = bytes;
  }
  return Rcpp::List::create(Rcpp::Named("name") = Rcpp::wrap(names),
                            Rcpp::Named("bytes") = raw);
}

// Builds the named list afresh from the columns in the order they were added.
Rcpp::List Columns::List() const {
  Rcpp::List list(columns_.size());
  for (std::size_t i = 0; i < columns_.size(); ++i) list[i] = columns_[i];
  list.attr("names") = Rcpp::CharacterVector(names_.begin(), names_.end());
  return list;
}

}  // namespace pkhsim_r

namespace {

using pkhsim::Design;
using pkhsim::LearningModel;
using pkhsim::RuleResults;
using pkhsim_r::Columns;
using pkhsim_r::Interruptibly;
using pkhsim_r::Stop;

// The R view of a design that was read. `phases` counts the phases of each group, in step with
// `groups`; `parameters` holds just those the design sets, named, and is empty if it sets none.
Rcpp::List Describe(const Design& design) {
  Rcpp::CharacterVector groups;
  Rcpp::IntegerVector phases;
  for (const pkhsim::DesignGroup& group : design.groups) {
    groups.push_back(group.name);
    phases.push_back(static_cast<int>(group.phases.size()));
  }
  Rcpp::NumericVector parameters;
  Rcpp::CharacterVector parameter_names;
  for (const pkhsim::DesignParameter& given : design.parameters) {
    parameters.push_back(given.value);
    parameter_names.push_back(
        std::string(pkhsim::ParameterName(given.parameter)));
  }
  parameters.attr("names") = parameter_names;
  Rcpp::CharacterVector cues;
  for (const std::string& cue : design.cues) cues.push_back(cue);
  return Rcpp::List::create(
      Rcpp::Named("ok") = true, Rcpp::Named("name") = design.name,
      Rcpp::Named("cues") = cues, Rcpp::Named("groups") = groups,
      Rcpp::Named("phases") = phases, Rcpp::Named("parameters") = parameters);
}

// ---------------------------------------------------------------------------
// Factors: levels in the order they are met, codes from 1.

class Levels {
 public:
  int Code(const std::string& level) {
    // Codes start at 1, as R's factors need: with two levels held, a new one gets 2 + 1 = 3. A
    // known level keeps its code, since emplace does not overwrite.
    auto [at, added] =
        codes_.emplace(level, static_cast<int>(levels_.size()) + 1);
    if (added) levels_.push_back(level);
    return at->second;
  }
  // Turns codes handed out by Code into an R factor. It must be called after the last Code, since
  // the levels are those known at this moment.
  Rcpp::IntegerVector Factor(std::vector<int> codes) const {
    Rcpp::IntegerVector factor(codes.begin(), codes.end());
    factor.attr("levels") =
        Rcpp::CharacterVector(levels_.begin(), levels_.end());
    factor.attr("class") = "factor";
    return factor;
  }

 private:
  // `levels_[codes_[x] - 1]` is x for each level; the map finds codes quickly, the vector keeps
  // the order of first meeting.
  std::map<std::string, int> codes_;
  std::vector<std::string> levels_;
};

// Makes a list a data frame by setting its attributes, without R's own checks, so each column must
// already have `rows` entries.
Rcpp::List DataFrame(const Columns& named, std::size_t rows) {
  Rcpp::List columns = named.List();
  columns.attr("class") = "data.frame";
  // R's compact form of automatic row names: 40 rows are stored as c(NA, -40) instead of forty
  // numbers.
  columns.attr("row.names") =
      Rcpp::IntegerVector::create(NA_INTEGER, -static_cast<int>(rows));
  return columns;
}

// ---------------------------------------------------------------------------
// A run's tidy table: the rows and columns of the tidy CSV, each group's
// blocks in order, each block's cues in the results file's column order and
// then its compounds.

struct TidyColumns {
  // Parallel vectors, one entry for each row of the table; v_net_sd, alpha_sd and n are filled
  // just when the spread is written.
  std::vector<int> model, experiment, phase, block, cue, block_in_phase,
      subjects, seed, n;
  std::vector<double> v_net, alpha, v_net_sd, alpha_sd, gamma, beta_e, beta_i,
      startalpha, lambda;
};

// Fixes the factor levels in a first pass, so that their order does not depend on the rows, then
// adds the rows table by table and wraps the vectors as a data frame.
Rcpp::List TidyFrame(const Design& design, const std::vector<RuleResults>& runs,
                     bool spread) {
  TidyColumns c;
  Levels models, experiments, cues;
  for (const RuleResults& run : runs)
    models.Code(std::string(pkhsim::LearningModelName(run.params.model)));
  // The cues in the design's order, then the compounds as met.
  std::vector<bool> shown(design.cues.size());
  for (const RuleResults& run : runs) {
    for (const pkhsim::ResultsTable& table : run.groups) {
      experiments.Code(pkhsim::GroupLabelOf(table.source));
      for (const std::string& name : table.cue_names) {
        // Marks the design's cues that occur in a table. Coding them after the loop, by position
        // in the design, gives the design's order rather than the tables'.
        for (std::size_t i = 0; i < design.cues.size(); ++i) {
          if (design.cues[i] == name) shown[i] = true;
        }
      }
    }
  }
  for (std::size_t i = 0; i < design.cues.size(); ++i) {
    if (shown[i]) cues.Code(design.cues[i]);
  }
  for (const RuleResults& run : runs) {
    const int model =
        models.Code(std::string(pkhsim::LearningModelName(run.params.model)));
    for (const pkhsim::ResultsTable& t : run.groups) {
      const int experiment = experiments.Code(pkhsim::GroupLabelOf(t.source));
      std::vector<int> cue_codes, compound_codes;
      // Looks up the codes made above; a cue the design does not list would get a new level here.
      for (const std::string& name : t.cue_names)
        cue_codes.push_back(cues.Code(name));
      // Compounds get their levels here, on first meeting, and so follow the design's cues.
      for (const std::string& title : t.compound_titles)
        compound_codes.push_back(cues.Code(title));
      const std::vector<std::int32_t>& phase_blocks = t.source.phase_blocks;
      // Must come before phase_blocks[0] is read below.
      if (phase_blocks.empty())
        Rcpp::stop("the phases of a group are not known");
      // The deviation accessors are called just for tables that hold a spread.
      const bool with_spread = spread && t.has_spread();
      // Appends one row to the vectors. Values that are the same for the whole table are captured;
      // those that change with block or cue are arguments.
      const auto add = [&](int row, int phase, int in_phase, int cue,
                           double v_net, double alpha, double v_net_sd,
                           double alpha_sd) {
        c.model.push_back(model);
        c.experiment.push_back(experiment);
        c.phase.push_back(phase);
        c.block.push_back(row);
        c.cue.push_back(cue);
        c.v_net.push_back(v_net);
        c.alpha.push_back(alpha);
        if (with_spread) {
          // A standard deviation needs at least two subjects; with fewer the cell is NA, while n
          // still gives the count.
          c.v_net_sd.push_back(t.subjects >= 2 ? v_net_sd : NA_REAL);
          c.alpha_sd.push_back(t.subjects >= 2 ? alpha_sd : NA_REAL);
          c.n.push_back(static_cast<int>(t.subjects));
        }
        c.block_in_phase.push_back(in_phase);
        c.gamma.push_back(t.gamma);
        c.beta_e.push_back(t.beta_e);
        c.beta_i.push_back(t.beta_i);
        c.startalpha.push_back(t.startalpha);
        c.lambda.push_back(t.lambda);
        c.subjects.push_back(static_cast<int>(t.subjects));
        c.seed.push_back(t.seed);
      };
      // A block past the phases' blocks counts in the last phase.
      std::size_t phase = 0;
      std::int64_t phase_start = 1;
      std::int64_t phase_end = phase_blocks[0];
      for (std::int32_t row = 1; row <= t.rows; ++row) {
        // With phase blocks {3, 2}, row 4 is past phase_end 3, so the phase becomes 2 with rows 4
        // to 5. A while rather than an if steps over phases of no blocks.
        while (row > phase_end && phase + 1 < phase_blocks.size()) {
          phase_start = phase_end + 1;
          phase_end += phase_blocks[++phase];
        }
        const int phase_number = static_cast<int>(phase) + 1;
        // Counts from 1 within the phase: row 5 in a phase starting at 4 gives 5 - 4 + 1 = 2.
        const int in_phase = static_cast<int>(row - phase_start + 1);
        for (std::size_t k = 0; k < cue_codes.size(); ++k) {
          const auto i = static_cast<std::int32_t>(k);
          // The accessors take the cue from 0 and the block from 1. The 0 passed without a spread
          // is never stored, as `add` then skips the deviations.
          add(row, phase_number, in_phase, cue_codes[k], t.VNet(i, row),
              t.Alpha(i, row), with_spread ? t.VNetSd(i, row) : 0,
              with_spread ? t.AlphaSd(i, row) : 0);
        }
        for (std::size_t k = 0; k < compound_codes.size(); ++k) {
          const auto i = static_cast<std::int32_t>(k);
          // A compound has a net value but no alpha, so alpha and its deviation are NA.
          add(row, phase_number, in_phase, compound_codes[k],
              t.Compound(i, row), NA_REAL,
              with_spread ? t.CompoundSd(i, row) : 0, NA_REAL);
        }
      }
    }
  }
  // The order of the Add calls is the order of the data frame's columns.
  Columns columns;
  columns.Add("model", models.Factor(c.model));
  columns.Add("experiment", experiments.Factor(c.experiment));
  columns.Add("phase", Rcpp::wrap(c.phase));
  columns.Add("block", Rcpp::wrap(c.block));
  columns.Add("cue", cues.Factor(c.cue));
  columns.Add("v_net", Rcpp::wrap(c.v_net));
  columns.Add("alpha", Rcpp::wrap(c.alpha));
  if (spread) {
    columns.Add("v_net_sd", Rcpp::wrap(c.v_net_sd));
    columns.Add("alpha_sd", Rcpp::wrap(c.alpha_sd));
    columns.Add("n", Rcpp::wrap(c.n));
  }
  columns.Add("block_in_phase", Rcpp::wrap(c.block_in_phase));
  columns.Add("gamma", Rcpp::wrap(c.gamma));
  columns.Add("beta_e", Rcpp::wrap(c.beta_e));
  columns.Add("beta_i", Rcpp::wrap(c.beta_i));
  columns.Add("startalpha", Rcpp::wrap(c.startalpha));
  columns.Add("lambda", Rcpp::wrap(c.lambda));
  columns.Add("subjects", Rcpp::wrap(c.subjects));
  columns.Add("seed", Rcpp::wrap(c.seed));
  // The length of `model` serves as the row count because each call of `add` appends to it once.
  return DataFrame(columns, c.model.size());
}

// What a run leaves for pkh_write: its results in memory.
struct KeptRun {
  std::vector<RuleResults> runs;
  // Whether the run was asked for with its spread; PkhFiles needs it to write the same columns
  // into the tidy CSV.
  bool spread = false;
};

// ---------------------------------------------------------------------------
// A sweep's table, read from the engine's text of it into columns.

enum class Kind { kFactor, kWhole, kReal };

// Decides a column's type from its name alone. A name not listed here is read as a real number, so
// a new text or whole-number column must be added to this list.
Kind KindOf(std::string_view column) {
  if (column == "model" || column == "experiment" || column == "cue")
    return Kind::kFactor;
  if (column == "point" || column == "subjects" || column == "seed" ||
      column == "phase" || column == "block" || column == "n" ||
      column == "block_in_phase") {
    return Kind::kWhole;
  }
  return Kind::kReal;
}

// Parses CSV text piece by piece into typed columns. Column i has its name, kind and storage at
// index i of each vector; its values go to `whole` or `real` by kind, and the other one stays
// empty. Standard containers hold the values, and R objects are made just in Frame.
struct TableColumns {
  std::vector<std::string> names;
  std::vector<Kind> kinds;
  std::vector<Levels> levels;
  std::vector<std::vector<int>> whole;  // codes for factors
  std::vector<std::vector<double>> real;
  std::size_t rows = 0;

  // Takes the header line, whose names fix the number of fields AddRow reads from each row.
  explicit TableColumns(std::string_view header) {
    while (!header.empty() &&
           (header.back() == '\n' || header.back() == '\r')) {
      header.remove_suffix(1);
    }
    std::size_t start = 0;
    while (true) {
      const std::size_t comma = header.find(',', start);
      // For the last name `comma` is npos, and substr cuts the oversized length to the end of the
      // header.
      names.emplace_back(header.substr(start, comma - start));
      kinds.push_back(KindOf(names.back()));
      if (comma == std::string_view::npos) break;
      start = comma + 1;
    }
    levels.resize(names.size());
    whole.resize(names.size());
    real.resize(names.size());
  }

  // Adds the rows of `text`, each ended by CR LF.
  void Add(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size()) {
      std::size_t end = text.find("\r\n", at);
      // A last row without CR LF is still read; `at` then passes the end of the text and the loop
      // stops.
      if (end == std::string_view::npos) end = text.size();
      AddRow(text.substr(at, end - at));
      at = end + 2;
    }
  }

 private:
  // Reads as many fields as the header has names, so rows must have the header's field count.
  // Quoted fields may hold commas, but not a CR LF, because Add has already split the text there.
  void AddRow(std::string_view row) {
    std::size_t at = 0;
    for (std::size_t i = 0; i < names.size(); ++i) {
      std::string field;
      if (at < row.size() && row[at] == '"') {
        ++at;
        while (at < row.size()) {
          // Two quotes inside a quoted field stand for one. This must be tested before the closing
          // quote: "a ""b""" is read as a "b".
          if (row[at] == '"' && at + 1 < row.size() && row[at + 1] == '"') {
            field += '"';
            at += 2;
          } else if (row[at] == '"') {
            ++at;
            break;
          } else {
            field += row[at++];
          }
        }
      } else {
        // The last field has no comma after it, so its end is the end of the row. An empty last
        // field works too: `at` equals the row's size and the text is empty.
        const std::size_t comma = std::min(row.find(',', at), row.size());
        field.assign(row.substr(at, comma - at));
        at = comma;
      }
      ++at;  // the comma
      Put(i, field);
    }
    ++rows;
  }

  // Adds exactly one value to column i, a missing one included, which keeps the columns equal in
  // length.
  void Put(std::size_t i, const std::string& field) {
    switch (kinds[i]) {
      case Kind::kFactor:
        whole[i].push_back(levels[i].Code(field));
        return;
      case Kind::kWhole: {
        // NA stays for an empty field, and also for text that is not a number, since from_chars
        // then leaves the value as it was.
        int value = NA_INTEGER;
        if (!field.empty())
          std::from_chars(field.data(), field.data() + field.size(), value);
        whole[i].push_back(value);
        return;
      }
      case Kind::kReal: {
        // from_chars reads a decimal point whatever the locale, so R's settings do not change the
        // numbers.
        double value = NA_REAL;
        if (!field.empty()) {
          std::from_chars(field.data(), field.data() + field.size(), value);
        }
        real[i].push_back(value);
        return;
      }
    }
  }

 public:
  // Copies the columns into R vectors in the header's order. It calls R's allocator, so it belongs
  // on R's own thread, after the parsing.
  Rcpp::List Frame() const {
    Columns columns;
    for (std::size_t i = 0; i < names.size(); ++i) {
      switch (kinds[i]) {
        case Kind::kFactor:
          columns.Add(names[i], levels[i].Factor(whole[i]));
          break;
        case Kind::kWhole:
          columns.Add(names[i], Rcpp::wrap(whole[i]));
          break;
        case Kind::kReal:
          columns.Add(names[i], Rcpp::wrap(real[i]));
          break;
      }
    }
    return DataFrame(columns, rows);
  }
};

}  // namespace

// [[Rcpp::export(.pkh_shipped)]]
Rcpp::List PkhShipped() {
  // Three parallel vectors, one entry for each shipped design; the full text goes along, so R can
  // hand it back to be read.
  Rcpp::CharacterVector names, descriptions, texts;
  for (const pkhsim::ShippedDesign& shipped : pkhsim::ShippedDesigns()) {
    names.push_back(std::string(shipped.name));
    descriptions.push_back(pkhsim::DescriptionOf(shipped.text));
    texts.push_back(std::string(shipped.text));
  }
  return Rcpp::List::create(Rcpp::Named("name") = names,
                            Rcpp::Named("description") = descriptions,
                            Rcpp::Named("text") = texts);
}

// [[Rcpp::export(.pkh_read_design)]]
Rcpp::List PkhReadDesign(std::string text, std::string name) {
  const pkhsim::DesignReadResult read = pkhsim::ReadDesign(text, name);
  // Unlike DesignOf, which raises an R error, this returns the position and message with ok =
  // FALSE, leaving the report to the caller.
  if (const auto* error = std::get_if<pkhsim::DesignError>(&read)) {
    return Rcpp::List::create(Rcpp::Named("ok") = false,
                              Rcpp::Named("line") = error->position.line,
                              Rcpp::Named("column") = error->position.column,
                              Rcpp::Named("message") = error->message);
  }
  return Describe(std::get<Design>(read));
}

// [[Rcpp::export(.pkh_builtin_design)]]
Rcpp::List PkhBuiltInDesign() { return Describe(pkhsim::BuiltInDesign()); }

// [[Rcpp::export(.pkh_run)]]
Rcpp::List PkhRun(Rcpp::List design_source, Rcpp::CharacterVector rule_names,
                  Rcpp::List parameters, int seed, int threads, bool spread) {
  const Design design = pkhsim_r::DesignOf(design_source);
  const std::vector<LearningModel> rules = pkhsim_r::RulesOf(rule_names);
  const pkhsim_r::GivenParameters given = pkhsim_r::ParametersOf(parameters);
  // Combines the caller's values with the design's own settings; `given.given` tells which ones
  // the caller set.
  const pkhsim::RunParameters params =
      pkhsim::WithDesignParameters(design, given.params, given.given);
  pkhsim::RunOptions options;
  options.seed = seed;
  options.execution.threads = threads;
  options.execution.spread = spread;
  // Held by a unique_ptr until R takes it over, so an error or interrupt on the way frees the
  // results.
  auto kept = std::make_unique<KeptRun>();
  kept->spread = spread;
  kept->runs = Interruptibly([&](Stop stop) {
    // The stop token goes into a copy of the options, as it exists just while Interruptibly runs
    // this function.
    pkhsim::RunOptions run = options;
    run.execution.stop = stop;
    return pkhsim::Run(design, params, rules, run);
  });
  // front() here and on the groups needs at least one rule and one group.
  const RuleResults& first = kept->runs.front();
  // As the results files' headers give them (and the tidy table's
  // columns): the single-precision values as written.
  const pkhsim::ResultsTable& table = first.groups.front();
  Columns used;
  for (const pkhsim::ParameterDescriptor& parameter : pkhsim::kParameters) {
    used.Add(std::string(parameter.name),
             parameter.is_whole()
                 ? Rcpp::wrap(static_cast<int>(table.subjects))
                 : Rcpp::wrap(table.single(parameter.parameter)));
  }
  // Built while `kept` still owns the results, before release() gives them up.
  Rcpp::List frame = TidyFrame(design, kept->runs, spread);
  // `true` registers a finalizer, so the results live until R collects the pointer.
  Rcpp::XPtr<KeptRun> pointer(kept.release(), true);
  return Rcpp::List::create(
      Rcpp::Named("frame") = frame, Rcpp::Named("parameters") = used.List(),
      Rcpp::Named("seed") = first.params.seed,
      Rcpp::Named("design") = first.design, Rcpp::Named("kept") = pointer);
}

// Whether a run's results are still in memory (not a run saved and read
// back).
// [[Rcpp::export(.pkh_alive)]]
bool PkhAlive(SEXP kept_run) {
  // The type is tested first, because R_ExternalPtrAddr may be used on external pointers alone. A
  // pointer saved and read back has a null address.
  return TYPEOF(kept_run) == EXTPTRSXP &&
         R_ExternalPtrAddr(kept_run) != nullptr;
}

// The files a run's runner writes: names and texts, each rule's results
// files in the design's order, then, with `tidy`, its tidy CSV.
// [[Rcpp::export(.pkh_files)]]
Rcpp::List PkhFiles(SEXP kept_run, bool tidy, std::string decimal_separator) {
  Rcpp::XPtr<KeptRun> kept(kept_run);
  if (kept.get() == nullptr) {
    Rcpp::stop("the run's results are no longer in memory");
  }
  std::vector<std::string> names, texts;
  // Names and texts are pushed in pairs, and each rule's tidy CSV follows its own results files.
  for (const RuleResults& run : kept->runs) {
    for (std::size_t g = 0; g < run.groups.size(); ++g) {
      names.push_back(
          pkhsim::ResultsFileName(run.params.model, run.groups[g].source));
      texts.push_back(pkhsim::ResultsFileText(run, g, decimal_separator));
    }
    if (tidy) {
      names.push_back(pkhsim::TidyCsvName(run.params.model, run.design));
      texts.push_back(pkhsim::TidyCsvText(run, kept->spread));
    }
  }
  return pkhsim_r::FilesList(names, texts);
}

// Writes `files` (list(name, bytes), as FilesList makes them) into the
// folder `dir` as the runner writes its files: all or nothing, each new
// file in place only once every one is complete, none of them landing on a
// file of `inputs` (paths named by what they are, "the data file"). Returns
// the paths written.
// [[Rcpp::export(.pkh_write_files)]]
Rcpp::CharacterVector PkhWriteFiles(Rcpp::List files, std::string dir,
                                    Rcpp::CharacterVector inputs) {
  const Rcpp::CharacterVector names = files["name"];
  const Rcpp::List bytes = files["bytes"];
  // Without inputs there may be no names attribute to turn into strings, so an empty vector is
  // used instead.
  const Rcpp::CharacterVector what = inputs.size()
                                         ? Rcpp::CharacterVector(inputs.names())
                                         : Rcpp::CharacterVector();
  std::vector<pkhsim::InputFile> read;
  for (R_xlen_t i = 0; i < inputs.size(); ++i) {
    read.push_back(
        {Rcpp::as<std::string>(inputs[i]), Rcpp::as<std::string>(what[i])});
  }
  std::vector<pkhsim::FileText> texts;
  Rcpp::CharacterVector written;
  for (R_xlen_t i = 0; i < names.size(); ++i) {
    const std::filesystem::path path =
        std::filesystem::path(dir) / Rcpp::as<std::string>(names[i]);
    const Rcpp::RawVector text = bytes[i];
    // The length is given explicitly, so zero bytes do not cut the text short.
    texts.push_back(
        {path, std::string(reinterpret_cast<const char*>(text.begin()),
                           static_cast<std::size_t>(text.size()))});
    written.push_back(path.string());
  }
  // A FileWriteError ("cannot write PATH: reason") reaches R as an error.
  pkhsim::WriteFiles(texts, read);
  return written;
}

// `axes`: a list named by the parameters, each NULL (the design's value or
// the default), a character string in the runner's notation, or numbers.
// [[Rcpp::export(.pkh_sweep)]]
Rcpp::List PkhSweep(Rcpp::List design_source, Rcpp::CharacterVector rule_names,
                    Rcpp::List axes, int seed, int threads, bool spread,
                    bool last_blocks) {
  const Design design = pkhsim_r::DesignOf(design_source);
  const std::vector<LearningModel> rules = pkhsim_r::RulesOf(rule_names);
  // A grid as the engine makes it by default; its axes stand in for parameters that neither the
  // caller nor the design sets.
  const pkhsim::sweep::Grid defaults;
  std::array<pkhsim::sweep::Axis, pkhsim::kParameterCount> grid_axes;
  for (std::size_t i = 0; i < pkhsim::kParameterCount; ++i) {
    const pkhsim::ParameterDescriptor& parameter = pkhsim::kParameters[i];
    const std::string name(parameter.name);
    SEXP given = axes[name];
    if (Rf_isNull(given)) {
      grid_axes[i] = defaults.axis(parameter.parameter);
      for (const pkhsim::DesignParameter& setting : design.parameters) {
        if (setting.parameter == parameter.parameter) {
          // The design's value replaces the default as a list of one, so the parameter is fixed,
          // not swept.
          grid_axes[i] = {pkhsim::sweep::Scale::kList, {setting.value}};
        }
      }
    } else if (Rf_isString(given)) {
      // Text in the runner's notation; a mistake in it becomes an R error that names the parameter
      // and quotes the text.
      const std::string text = Rcpp::as<std::string>(given);
      try {
        grid_axes[i] = pkhsim::sweep::ParseAxis(parameter.parameter, text);
      } catch (const pkhsim::sweep::AxisError& error) {
        Rcpp::stop("%s = \"%s\" %s", name, text, error.what());
      }
    } else {
      pkhsim::sweep::Axis axis;
      for (const double value : Rcpp::as<std::vector<double>>(given)) {
        // Checked as a run's entry is; kept, as an axis keeps it, in single
        // precision before a whole-number parameter's rounding.
        pkhsim::RunParameters check;
        // `check` is thrown away: SetParameter is called for its verdict, and the axis keeps the
        // value itself.
        const std::string problem =
            pkhsim::SetParameter(check, parameter.parameter, value);
        if (!problem.empty()) Rcpp::stop("%s %s", name, problem);
        axis.values.push_back(static_cast<float>(value));
      }
      // A numeric vector of length 0 would leave the grid without a value for this parameter.
      if (axis.values.empty()) Rcpp::stop("%s has no value", name);
      grid_axes[i] = std::move(axis);
    }
  }
  const pkhsim::sweep::Grid grid(rules, grid_axes);
  const std::uint64_t points = grid.PointCount();
  // Stops too large a grid before any point is run. The number of points is the product over the
  // axes, so a few long ones suffice to pass the limit.
  if (points > pkhsim::sweep::kMaxPoints) {
    Rcpp::stop("the grid has more than %d points; sweep fewer values",
               static_cast<int>(pkhsim::sweep::kMaxPoints));
  }
  pkhsim::sweep::SweepExecution execution;
  execution.threads = threads;
  execution.spread = spread;
  // The header must be asked for with the same `spread` as the sweep, since its names decide how
  // the rows are split.
  TableColumns table(pkhsim::sweep::TableHeader(spread));
  Interruptibly([&](Stop stop) {
    pkhsim::sweep::SweepExecution run = execution;
    run.stop = stop;
    // Covers the whole grid, points 1 to `points`, counted from 1.
    pkhsim::sweep::RunSweep(design, grid, seed, {1, points},
                            last_blocks ? pkhsim::sweep::Blocks::kLast
                                        : pkhsim::sweep::Blocks::kAll,
                            run, [&](const pkhsim::sweep::PointOutput& point) {
                              // Parses the rows of each point as they arrive, so the text of the
                              // whole sweep need not be held at once. Add touches no R object, as
                              // it must not away from R's thread.
                              table.Add(point.rows);
                            });
    // The result is in `table`; this value is discarded.
    return 0;
  });
  return table.Frame();
}
