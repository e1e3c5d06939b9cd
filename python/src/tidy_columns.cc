/*
 * Flattens results tables into numpy columns held in a Python dict, with one row for each pair of
 * a block and a cue or compound. Passes over the tables first gather the category names and count
 * the rows; the arrays are then allocated at exactly that size and filled through pointers that
 * check no bound. Counting and filling must therefore agree on the tables and columns they visit.
 * Names are stored as integer codes into lists returned beside the columns. Python objects are
 * created throughout, so the caller must hold the GIL.
 */
#include "tidy_columns.h"

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <string>

#include "pkhsim/parameters.h"
#include "pkhsim/results.h"

namespace py = pybind11;

namespace pkhsim::python {
namespace {

// Stands for a cell without a value: a compound's alpha, or a deviation over fewer than two
// subjects.
constexpr double kEmpty = std::numeric_limits<double>::quiet_NaN();

// An array of fixed length with a cursor that Put moves on by one. A column needs exactly `rows`
// calls of Put: fewer leave cells unset, more write past the buffer.
template <typename T>
struct Column {
  py::array_t<T> array;
  // Points into the buffer `array` owns. Moving a Column hands on the same buffer, so the cursor
  // stays good when `singles` grows.
  T* at;

  explicit Column(std::size_t rows)
      : array(static_cast<py::ssize_t>(rows)), at(array.mutable_data()) {}
  void Put(T value) { *at++ = value; }
};

// Each name's code: its place in `names`, added at the end when new.
std::int32_t CodeOf(std::vector<std::string>& names,
                    std::map<std::string, std::int32_t>& codes,
                    const std::string& name) {
  // The size is read before the name is added: with two names held, a new one gets code 2, the
  // index it then takes. For a known name emplace changes nothing and the old code comes back.
  const auto [it, added] =
      codes.emplace(name, static_cast<std::int32_t>(names.size()));
  if (added) names.push_back(name);
  return it->second;
}

}  // namespace

py::dict TidyColumns(const Design& design,
                     const std::vector<const RuleResults*>& rules,
                     bool spread) {
  // The categories, and each table's codes of its cues and compounds.
  std::vector<std::string> labels;
  std::map<std::string, std::int32_t> label_codes;
  // Groups are coded from the design, so one that no table holds still keeps its place among the
  // categories.
  for (const DesignGroup& group : design.groups) {
    CodeOf(labels, label_codes,
           GroupLabelOf(TableSource{design.name, group.name, {}}));
  }
  std::vector<std::string> cue_names;
  std::map<std::string, std::int32_t> cue_codes;
  std::map<std::string, bool> occurring;
  std::size_t rows = 0;
  for (const RuleResults* rule : rules) {
    for (const ResultsTable& table : rule->groups) {
      for (const std::string& cue : table.cue_names) occurring[cue] = true;
      // A table of 10 blocks with 3 cues and 1 compound adds 10 * 4 = 40 rows.
      rows += static_cast<std::size_t>(table.rows) *
              (table.cue_names.size() + table.compound_titles.size());
    }
  }
  for (const std::string& cue : design.cues) {
    if (occurring.contains(cue)) CodeOf(cue_names, cue_codes, cue);
  }
  // Gives a code to cues the design's list lacks; those coded above keep theirs. The lookups with
  // at() below rely on this.
  for (const RuleResults* rule : rules) {
    for (const ResultsTable& table : rule->groups) {
      for (const std::string& cue : table.cue_names) {
        CodeOf(cue_names, cue_codes, cue);
      }
    }
  }
  for (const RuleResults* rule : rules) {
    for (const ResultsTable& table : rule->groups) {
      for (const std::string& title : table.compound_titles) {
        CodeOf(cue_names, cue_codes, title);
      }
    }
  }

  Column<std::int8_t> model(rows);
  Column<std::int32_t> experiment(rows);
  Column<std::int64_t> phase(rows);
  Column<std::int64_t> block(rows);
  Column<std::int32_t> cue(rows);
  Column<double> v_net(rows);
  Column<double> alpha(rows);
  // Without the spread these three have length 0, get no Put and stay out of the dict.
  Column<double> v_net_sd(spread ? rows : 0);
  Column<double> alpha_sd(spread ? rows : 0);
  Column<std::int64_t> n(spread ? rows : 0);
  Column<std::int64_t> block_in_phase(rows);
  std::vector<Column<double>> singles;
  for (const ParameterDescriptor& parameter : kParameters) {
    if (!parameter.is_whole()) singles.emplace_back(rows);
  }
  Column<std::int64_t> subjects(rows);
  Column<std::int64_t> seed(rows);

  for (const RuleResults* rule : rules) {
    // These codes index the "model" category list built at the end, so the two orders must match.
    const auto model_code = static_cast<std::int8_t>(
        rule->params.model == LearningModel::PKH ? 0 : 1);
    for (const ResultsTable& table : rule->groups) {
      // Checked before phase_blocks[0] is read below.
      if (table.source.phase_blocks.empty()) {
        throw std::invalid_argument("the phases of the table are not known");
      }
      // A group without rows (no subjects) has no deviations to hold.
      if (spread && table.rows > 0 && !table.has_spread()) {
        throw std::invalid_argument("the spread asked of results without it");
      }
      const std::int32_t label = label_codes.at(GroupLabelOf(table.source));
      std::vector<std::int32_t> codes;
      for (const std::string& name : table.cue_names) {
        codes.push_back(cue_codes.at(name));
      }
      for (const std::string& title : table.compound_titles) {
        codes.push_back(cue_codes.at(title));
      }
      const auto cue_count = static_cast<std::int32_t>(table.cue_names.size());
      const auto column_count = static_cast<std::int32_t>(codes.size());
      // Filtered by the same test and in the same order as `singles`, so index p means one
      // parameter in both.
      std::vector<double> parameter_values;
      for (const ParameterDescriptor& parameter : kParameters) {
        if (!parameter.is_whole()) {
          parameter_values.push_back(table.single(parameter.parameter));
        }
      }
      const std::vector<std::int32_t>& phase_blocks = table.source.phase_blocks;
      std::size_t phase_index = 0;
      std::int64_t phase_start = 1;
      std::int64_t phase_end = phase_blocks[0];
      for (std::int32_t row = 1; row <= table.rows; ++row) {
        // With phase blocks {3, 2}, row 4 moves the phase to 4..5, and its block in the phase is 4
        // - 4 + 1 = 1. The loop steps over phases of no blocks; rows past the last phase stay in
        // it.
        while (row > phase_end && phase_index + 1 < phase_blocks.size()) {
          phase_start = phase_end + 1;
          phase_end += phase_blocks[++phase_index];
        }
        // Cues come first in `codes`, so with 3 cues c = 3 is compound 0.
        for (std::int32_t c = 0; c < column_count; ++c) {
          const bool is_cue = c < cue_count;
          model.Put(model_code);
          experiment.Put(label);
          phase.Put(static_cast<std::int64_t>(phase_index) + 1);
          block.Put(row);
          cue.Put(codes[static_cast<std::size_t>(c)]);
          v_net.Put(is_cue ? table.VNet(c, row)
                           : table.Compound(c - cue_count, row));
          alpha.Put(is_cue ? table.Alpha(c, row) : kEmpty);
          if (spread) {
            const bool spread_known = table.subjects >= 2;
            v_net_sd.Put(!spread_known ? kEmpty
                         : is_cue      ? table.VNetSd(c, row)
                                       : table.CompoundSd(c - cue_count, row));
            alpha_sd.Put(spread_known && is_cue ? table.AlphaSd(c, row)
                                                : kEmpty);
            n.Put(table.subjects);
          }
          block_in_phase.Put(row - phase_start + 1);
          for (std::size_t p = 0; p < singles.size(); ++p) {
            singles[p].Put(parameter_values[p]);
          }
          subjects.Put(table.subjects);
          seed.Put(table.seed);
        }
      }
    }
  }

  py::dict columns;
  columns["model"] = model.array;
  columns["experiment"] = experiment.array;
  columns["phase"] = phase.array;
  columns["block"] = block.array;
  columns["cue"] = cue.array;
  columns["v_net"] = v_net.array;
  columns["alpha"] = alpha.array;
  if (spread) {
    columns["v_net_sd"] = v_net_sd.array;
    columns["alpha_sd"] = alpha_sd.array;
    columns["n"] = n.array;
  }
  columns["block_in_phase"] = block_in_phase.array;
  std::size_t p = 0;
  // Just the branch taken is evaluated, so p moves on for the parameters that are not whole and
  // stays in step with `singles`.
  for (const ParameterDescriptor& parameter : kParameters) {
    columns[py::str(parameter.name)] = parameter.is_whole()
                                           ? py::object(subjects.array)
                                           : py::object(singles[p++].array);
  }
  columns["seed"] = seed.array;
  py::dict categories;
  categories["model"] = std::vector<std::string>{
      std::string(LearningModelName(LearningModel::PKH)),
      std::string(LearningModelName(LearningModel::PKHPlus))};
  categories["experiment"] = labels;
  categories["cue"] = cue_names;
  py::dict out;
  out["columns"] = columns;
  out["categories"] = categories;
  return out;
}

}  // namespace pkhsim::python
