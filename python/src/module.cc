// pkhsim._core: the core's designs, runs, texts and sweeps for the Python
// package. Only translation: values in, arrays and the core's texts out.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "handles.h"
#include "pkhsim/design.h"
#include "pkhsim/files.h"
#include "pkhsim/parameters.h"
#include "pkhsim/results.h"
#include "pkhsim/run.h"
#include "pkhsim/sweep.h"
#include "pkhsim/texts.h"
#include "stopping.h"
#include "tidy_columns.h"

namespace py = pybind11;
using namespace pybind11::literals;

namespace pkhsim::python {

// Compares names exactly, case included. The reference points into kParameters itself, not into a
// copy, so callers may hold on to it.
const ParameterDescriptor& DescriptorNamed(const std::string& name) {
  for (const ParameterDescriptor& parameter : kParameters) {
    if (parameter.name == name) return parameter;
  }
  throw py::key_error("no parameter " + name);
}

// Keeps the order and any repeats of the names, and stops at the first unknown one. An empty list
// gives an empty vector, not an error.
std::vector<LearningModel> RulesNamed(const std::vector<std::string>& names) {
  std::vector<LearningModel> rules;
  for (const std::string& name : names) {
    const std::optional<LearningModel> rule = ParseLearningModel(name);
    if (!rule) {
      throw py::value_error("rule \"" + name + "\" is neither PKH nor PKH+");
    }
    rules.push_back(*rule);
  }
  return rules;
}

// `params` starts at the defaults; each given value overwrites its field and is marked in `kept`.
// WithDesignParameters then gets the marks, which is how it can tell a value the caller chose from
// a default that the design may replace, even where the two are equal.
RunParameters ParametersOf(const Design& design,
                           const std::map<std::string, double>& given) {
  RunParameters params;
  ParameterMarks kept{};
  for (const auto& [name, value] : given) {
    const ParameterDescriptor& parameter = DescriptorNamed(name);
    const std::string problem =
        SetParameter(params, parameter.parameter, value);
    // SetParameter reports through its text: empty means that the value was set.
    if (!problem.empty()) {
      // Python's own repr writes the number as the caller would: 0.1 reads "0.1" here, where
      // std::to_string would give "0.100000".
      throw py::value_error(name + "=" +
                            py::repr(py::float_(value)).cast<std::string>() +
                            " " + problem);
    }
    kept[static_cast<std::size_t>(parameter.parameter)] = true;
  }
  return WithDesignParameters(design, params, kept);
}

// Both ends of the range are allowed, and an absent seed passes.
void CheckSeed(std::optional<std::int32_t> seed) {
  if (seed && (*seed < kMinSeed || *seed > kMaxSeed)) {
    throw py::value_error("seed " + std::to_string(*seed) + " is outside " +
                          std::to_string(kMinSeed) + " to " +
                          std::to_string(kMaxSeed));
  }
}

// Hands the value back so that a caller can check and assign in one expression. 0 passes unchanged
// and keeps its meaning of every hardware thread.
std::int32_t CheckedThreads(std::int32_t threads) {
  if (threads < 0) {
    throw py::value_error("threads=" + std::to_string(threads) +
                          " is below 0 (0 or None: every hardware thread)");
  }
  return threads;
}

// The reference points into `rules`, so it lasts only as long as this handle and while that vector
// is left alone. The index counts from 0 and is unsigned, so Python's negative indices do not
// count from the end.
const RuleResults& RunHandle::rule(std::size_t index) const {
  if (index >= rules.size()) throw py::index_error("no such rule");
  return rules[index];
}

// The rule is looked up first, so with both indices wrong the error names the rule.
const ResultsTable& RunHandle::group(std::size_t rule_index,
                                     std::size_t index) const {
  const RuleResults& r = rule(rule_index);
  if (index >= r.groups.size()) throw py::index_error("no such group");
  return r.groups[index];
}

namespace {

// ReadDesign: the design, or (line, column, message).
std::variant<DesignHandle, py::tuple> Read(const py::bytes& text,
                                           const std::string& default_name) {
  // The view looks straight into the Python bytes without a copy; `text` stays alive for the whole
  // call.
  DesignReadResult read =
      ReadDesign(static_cast<std::string_view>(text), default_name);
  // A design that cannot be read is an expected answer, so it is returned as a tuple and not
  // raised. Python tells the two cases apart by type.
  if (const DesignError* error = std::get_if<DesignError>(&read)) {
    return py::make_tuple(error->position.line, error->position.column,
                          error->message);
  }
  // Moved out of the variant, which spares a copy of the whole design.
  return DesignHandle{std::get<Design>(std::move(read))};
}

// Builds a TableSource from the names alone, its last field empty, to use the same GroupLabelOf
// that labels the tables of a finished run. A design can so be labelled before anything has run.
std::vector<std::string> GroupLabels(const Design& design) {
  std::vector<std::string> labels;
  for (const DesignGroup& group : design.groups) {
    labels.push_back(GroupLabelOf(TableSource{design.name, group.name, {}}));
  }
  return labels;
}

// Reads and checks all of Python's values before the work starts, so that a bad rule, seed,
// parameter or thread count raises at once. The results are written into the handle, which is
// given to Python only after RunOffThread has returned.
std::shared_ptr<RunHandle> RunDesign(const DesignHandle& design,
                                     const std::map<std::string, double>& given,
                                     const std::vector<std::string>& rule_names,
                                     std::optional<std::int32_t> seed,
                                     std::int32_t threads, bool spread,
                                     const py::object& progress) {
  const std::vector<LearningModel> rules = RulesNamed(rule_names);
  CheckSeed(seed);
  auto handle = std::make_shared<RunHandle>();
  // A copy: the run reads this one, and the handle still has its design when the Python Design is
  // gone.
  handle->design = design.design;
  handle->spread = spread;
  const RunParameters params = ParametersOf(design.design, given);
  RunOptions options;
  options.seed = seed;
  // Read at each call, whether or not a seed was given.
  options.clock_state = static_cast<std::uint64_t>(
      std::chrono::system_clock::now().time_since_epoch().count());
  options.execution.threads = CheckedThreads(threads);
  options.execution.spread = spread;
  std::atomic<double> done = 0;
  if (!progress.is_none()) {
    // Only stores a number and touches no Python object, so it can run without the interpreter
    // lock. It refers to the local `done`, so `options` must not outlive this function.
    options.execution.on_progress = [&done](const RunProgress& p) {
      done.store(p.fraction, std::memory_order_relaxed);
    };
  }
  // The lambda uses locals by reference, `params` and `rules` among them, so the work must be over
  // when RunOffThread returns.
  RunOffThread(
      [&](const CoreStop& stop) {
        // A copy takes the stop, so `options` itself stays as it was set up.
        RunOptions run = options;
        run.execution.stop = stop;
        handle->rules = Run(handle->design, params, rules, run);
      },
      done, progress);
  return handle;
}

// Unlike a fit's values, these are read from a results table. Every whole parameter is answered
// with the table's number of subjects, so this holds only while kParameters has a single whole
// parameter; a second one would need a case of its own.
py::dict ParametersDict(const ResultsTable& table) {
  py::dict out;
  for (const ParameterDescriptor& parameter : kParameters) {
    if (parameter.is_whole()) {
      out[py::str(parameter.name)] = table.subjects;
    } else {
      out[py::str(parameter.name)] = table.single(parameter.parameter);
    }
  }
  return out;
}

// rows × columns of `values` (row-major), copied out.
py::array_t<double> Matrix(const std::vector<double>& values, std::size_t rows,
                           std::size_t columns) {
  // A new array is laid out row by row, as `values` is, so one straight copy fills it: with 3
  // columns, the element at row 2, column 1 comes from values[7]. The copy goes by the length of
  // `values` and not by the shape, so it must hold exactly rows × columns numbers.
  py::array_t<double> out({rows, columns});
  std::copy(values.begin(), values.end(), out.mutable_data());
  return out;
}

// Each matrix has one row per block and one column per cue or compound, in the order of the "cues"
// and "compounds" lists beside it. Both indices are checked by RunHandle::group.
py::dict Curves(const RunHandle& run, std::size_t rule, std::size_t group) {
  const ResultsTable& table = run.group(rule, group);
  const auto rows = static_cast<std::size_t>(table.rows);
  const std::size_t cues = table.cue_names.size();
  const std::size_t compounds = table.compound_titles.size();
  py::dict out;
  out["cues"] = table.cue_names;
  out["compounds"] = table.compound_titles;
  out["phase_blocks"] = table.source.phase_blocks;
  out["v_net"] = Matrix(table.v_net, rows, cues);
  out["alpha"] = Matrix(table.alpha, rows, cues);
  out["compound"] = Matrix(table.compounds, rows, compounds);
  // The keys ending in _sd exist only where the table has a spread, so a reader must test for
  // them.
  if (table.has_spread()) {
    out["v_net_sd"] = Matrix(table.v_net_sd, rows, cues);
    out["alpha_sd"] = Matrix(table.alpha_sd, rows, cues);
    out["compound_sd"] = Matrix(table.compounds_sd, rows, compounds);
  }
  return out;
}

// A sweep's grid, with the values a design gives on the axes not given.
struct GridHandle {
  sweep::Grid grid;
};

// An axis is settled in three layers: the default grid's, then the text given for it, then the
// design's value, which applies only where no text was given. If the design sets two parameters
// and the caller gives text for one of them, that one follows the text and the other becomes an
// axis of one value.
GridHandle MakeGrid(const std::vector<std::string>& rule_names,
                    const std::map<std::string, std::string>& axes_given,
                    const DesignHandle& design) {
  std::vector<LearningModel> rules = RulesNamed(rule_names);
  const sweep::Grid defaults;
  std::array<sweep::Axis, kParameterCount> axes;
  ParameterMarks given{};
  // Filled here by position in kParameters but indexed below by the parameter's enum value, so the
  // table must stay in the order of the enum.
  for (std::size_t i = 0; i < kParameterCount; ++i) {
    axes[i] = defaults.axis(kParameters[i].parameter);
  }
  for (const auto& [name, text] : axes_given) {
    const ParameterDescriptor& parameter = DescriptorNamed(name);
    const auto i = static_cast<std::size_t>(parameter.parameter);
    // The axis error is raised again as a ValueError that names the entry at fault, as the
    // parser's own text is only the part after the name.
    try {
      axes[i] = sweep::ParseAxis(parameter.parameter, text);
    } catch (const sweep::AxisError& error) {
      throw py::value_error("grid[\"" + name + "\"] " + error.what());
    }
    given[i] = true;
  }
  for (const DesignParameter& setting : design.design.parameters) {
    const auto i = static_cast<std::size_t>(setting.parameter);
    // A list of one value, so the design's setting does not multiply the number of points.
    if (!given[i]) axes[i] = {sweep::Scale::kList, {setting.value}};
  }
  GridHandle handle{sweep::Grid(std::move(rules), std::move(axes))};
  // Exactly kMaxPoints is still allowed.
  if (handle.grid.PointCount() > sweep::kMaxPoints) {
    throw py::value_error("the grid has more than " +
                          std::to_string(sweep::kMaxPoints) + " points");
  }
  return handle;
}

// The grid as plain values, to rebuild it exactly elsewhere (a pickle).
py::tuple GridState(const GridHandle& handle) {
  // Rules go by name, axes by position in kParameters, each as its scale's number and its values.
  // GridFromState reads the same layout by position, so the two must change together.
  std::vector<std::string> rules;
  for (const LearningModel rule : handle.grid.models()) {
    rules.emplace_back(LearningModelName(rule));
  }
  py::list axes;
  for (const ParameterDescriptor& parameter : kParameters) {
    const sweep::Axis& axis = handle.grid.axis(parameter.parameter);
    std::vector<double> values(axis.values.begin(), axis.values.end());
    axes.append(py::make_tuple(static_cast<int>(axis.scale), values));
  }
  return py::make_tuple(rules, axes);
}

// The reverse of GridState. The axes are taken as they are, with no text parsed again, so no value
// can shift through rounding or a changed default.
GridHandle GridFromState(const py::tuple& state) {
  std::vector<LearningModel> rules =
      RulesNamed(state[0].cast<std::vector<std::string>>());
  const py::list axes_state = state[1].cast<py::list>();
  // Checked before the loop, which reads kParameterCount entries by index.
  if (axes_state.size() != kParameterCount) {
    throw py::value_error("a grid's state has six axes");
  }
  std::array<sweep::Axis, kParameterCount> axes;
  for (std::size_t i = 0; i < kParameterCount; ++i) {
    const py::tuple axis = axes_state[i].cast<py::tuple>();
    // The scale travels as its enum number, so a state reads correctly only where sweep::Scale is
    // numbered as it was when the state was made.
    axes[i].scale = static_cast<sweep::Scale>(axis[0].cast<int>());
    for (const double value : axis[1].cast<std::vector<double>>()) {
      // Each was a single-precision value: back exactly.
      axes[i].values.push_back(static_cast<float>(value));
    }
  }
  return {sweep::Grid(std::move(rules), std::move(axes))};
}

// Runs the points `first` to `last`, both included, and returns their rows as one piece of bytes.
// The header comes separately from sweep_header, so the pieces of several calls can be joined.
py::bytes SweepRows(const DesignHandle& design, const GridHandle& grid,
                    std::int32_t seed, std::uint64_t first, std::uint64_t last,
                    bool last_blocks, bool spread, std::int32_t threads,
                    const py::object& progress) {
  CheckSeed(seed);
  sweep::SweepExecution execution;
  execution.threads = CheckedThreads(threads);
  execution.spread = spread;
  const sweep::Blocks blocks =
      last_blocks ? sweep::Blocks::kLast : sweep::Blocks::kAll;
  // Both ends count: 5 to 9 is 5 points. The test comes first because the numbers are unsigned,
  // and for `last` below `first` the subtraction would wrap to a huge count.
  const std::uint64_t total = last >= first ? last - first + 1 : 0;
  std::string rows;
  std::atomic<double> done = 0;
  RunOffThread(
      [&](const CoreStop& stop) {
        sweep::SweepExecution run = execution;
        run.stop = stop;
        std::uint64_t points = 0;
        // Rows are appended in the order in which the points arrive. `rows` and `points` are plain
        // variables without a lock, so this callback relies on being called for one point at a
        // time; only `done` is atomic, as it is also handed to RunOffThread.
        sweep::RunSweep(design.design, grid.grid, seed, {first, last}, blocks,
                        run, [&](const sweep::PointOutput& point) {
                          rows += point.rows;
                          ++points;
                          done.store(static_cast<double>(points) /
                                         static_cast<double>(total),
                                     std::memory_order_relaxed);
                        });
      },
      done, progress);
  return py::bytes(rows);
}

}  // namespace

// Runs when Python imports the module. Classes are registered ahead of the functions that take or
// return them, so that the signatures pybind11 writes show their Python names.
PYBIND11_MODULE(_core, m) {
  m.doc() = "The simulator's core for the pkhsim package (use pkhsim).";

  m.attr("VERSION") = PKHSIM_VERSION;
  m.attr("MIN_SEED") = kMinSeed;
  m.attr("MAX_SEED") = kMaxSeed;
  m.attr("BUILT_IN_DESIGN_NAME") = std::string(kBuiltInDesignName);
  {
    py::list parameters;
    for (const ParameterDescriptor& parameter : kParameters) {
      // The default is passed as its text, not as a number, so it reads in Python just as the core
      // writes it.
      parameters.append(
          py::dict("name"_a = std::string(parameter.name),
                   "default"_a = std::string(parameter.default_text),
                   "description"_a = std::string(parameter.description),
                   "effect"_a = std::string(parameter.effect),
                   "whole"_a = parameter.is_whole()));
    }
    m.attr("PARAMETERS") = parameters;
  }

  m.def("shipped_designs", [] {
    py::list out;
    for (const ShippedDesign& shipped : ShippedDesigns()) {
      // The text goes out as bytes, the form read_design takes, so it can be passed straight back.
      out.append(py::make_tuple(std::string(shipped.name),
                                DescriptionOf(shipped.text),
                                py::bytes(std::string(shipped.text))));
    }
    return out;
  });
  m.def("description_of", [](const py::bytes& text) {
    return DescriptionOf(static_cast<std::string_view>(text));
  });

  py::class_<DesignHandle>(m, "Design")
      .def_property_readonly(
          "name", [](const DesignHandle& d) { return d.design.name; })
      .def_property_readonly(
          "cues", [](const DesignHandle& d) { return d.design.cues; })
      .def_property_readonly("groups",
                             [](const DesignHandle& d) {
                               std::vector<std::string> names;
                               for (const DesignGroup& g : d.design.groups) {
                                 names.push_back(g.name);
                               }
                               return names;
                             })
      .def_property_readonly(
          "labels", [](const DesignHandle& d) { return GroupLabels(d.design); })
      .def_property_readonly(
          "report",
          [](const DesignHandle& d) -> py::object {
            // None means that the design has no report setting, which differs from a report with
            // an empty list.
            if (!d.design.report) return py::none();
            std::vector<std::string> titles;
            for (const ReportedCompound& c : *d.design.report) {
              titles.push_back(c.title);
            }
            return py::cast(titles);
          })
      .def_property_readonly("parameters", [](const DesignHandle& d) {
        // Holds only what the design itself sets; a parameter missing here falls to a given value
        // or the default.
        py::dict out;
        for (const DesignParameter& setting : d.design.parameters) {
          out[py::str(ParameterName(setting.parameter))] =
              static_cast<double>(setting.value);
        }
        return out;
      });
  m.def("read_design", &Read, "text"_a, "default_name"_a);
  m.def("built_in_design", [] { return DesignHandle{BuiltInDesign()}; });

  // Held by shared_ptr because both RunDesign and a fit's best_run return one.
  py::class_<RunHandle, std::shared_ptr<RunHandle>>(m, "Run")
      .def_property_readonly(
          "rules",
          [](const RunHandle& r) {
            std::vector<std::string> names;
            for (const RuleResults& rule : r.rules) {
              names.emplace_back(LearningModelName(rule.params.model));
            }
            return names;
          })
      .def_property_readonly(
          "seed", [](const RunHandle& r) { return r.rule(0).params.seed; })
      .def_property_readonly("spread",
                             [](const RunHandle& r) { return r.spread; })
      .def_property_readonly("design_name",
                             [](const RunHandle& r) { return r.design.name; })
      .def_property_readonly("labels",
                             [](const RunHandle& r) {
                               // Labels, groups and blocks are read from the first rule, since all
                               // rules of a run share one design. A run of no rules raises
                               // IndexError here.
                               std::vector<std::string> labels;
                               for (const ResultsTable& t : r.rule(0).groups) {
                                 labels.push_back(GroupLabelOf(t.source));
                               }
                               return labels;
                             })
      .def_property_readonly("groups",
                             [](const RunHandle& r) {
                               std::vector<std::string> names;
                               for (const ResultsTable& t : r.rule(0).groups) {
                                 names.push_back(t.source.group);
                               }
                               return names;
                             })
      .def_property_readonly("blocks",
                             [](const RunHandle& r) {
                               std::vector<std::int32_t> rows;
                               for (const ResultsTable& t : r.rule(0).groups) {
                                 rows.push_back(t.rows);
                               }
                               return rows;
                             })
      .def_property_readonly("parameters",
                             [](const RunHandle& r) -> py::object {
                               // Without a group there is no table to read the parameters from.
                               if (r.rule(0).groups.empty()) return py::none();
                               return ParametersDict(r.rule(0).groups[0]);
                             })
      .def("curves", &Curves, "rule"_a, "group"_a)
      .def("tidy_columns",
           [](const RunHandle& r, const std::vector<std::size_t>& rules) {
             // Pointers into the handle's own results, needed only during this call. Each index is
             // checked as it is added, and the order and any repeats asked for are kept.
             std::vector<const RuleResults*> chosen;
             for (const std::size_t i : rules) chosen.push_back(&r.rule(i));
             return TidyColumns(r.design, chosen, r.spread);
           })
      .def("results_file_name",
           [](const RunHandle& r, std::size_t rule, std::size_t group) {
             return ResultsFileName(r.rule(rule).params.model,
                                    r.group(rule, group).source);
           })
      .def("results_file_text",
           [](const RunHandle& r, std::size_t rule, std::size_t group,
              const std::string& decimal_separator) {
             // Called only for its check: ResultsFileText takes the bare group index, so one out
             // of range has to raise IndexError before it gets there.
             r.group(rule, group);
             return py::bytes(
                 ResultsFileText(r.rule(rule), group, decimal_separator));
           })
      .def("tidy_csv_name",
           [](const RunHandle& r, std::size_t rule) {
             return TidyCsvName(r.rule(rule).params.model, r.rule(rule).design);
           })
      .def("tidy_csv_text", [](const RunHandle& r, std::size_t rule) {
        return py::bytes(TidyCsvText(r.rule(rule), r.spread));
      });

  // No argument has a default here, so the Python side must pass each one; None stands for no seed
  // and for no progress.
  m.def("run", &RunDesign, "design"_a, "given"_a, "rules"_a, "seed"_a,
        "threads"_a, "spread"_a, "progress"_a);

  py::class_<GridHandle>(m, "Grid")
      .def_property_readonly(
          "points", [](const GridHandle& g) { return g.grid.PointCount(); })
      .def_property_readonly(
          "rules",
          [](const GridHandle& g) {
            std::vector<std::string> names;
            for (const LearningModel rule : g.grid.models()) {
              names.emplace_back(LearningModelName(rule));
            }
            return names;
          })
      .def("values",
           [](const GridHandle& g, const std::string& name) {
             // An unknown name raises KeyError. The values are widened to double, so one that
             // single precision cannot hold exactly shows its extra digits: 0.1 becomes
             // 0.10000000149011612.
             const sweep::Axis& axis =
                 g.grid.axis(DescriptorNamed(name).parameter);
             return std::vector<double>(axis.values.begin(), axis.values.end());
           })
      .def("identity", [](const GridHandle& g) { return g.grid.Identity(); })
      .def(py::pickle(&GridState, &GridFromState));
  m.def("make_grid", &MakeGrid, "rules"_a, "axes"_a, "design"_a);
  // `spread` should be the one passed to sweep_rows, so that header and rows speak of the same
  // columns.
  m.def("sweep_header",
        [](bool spread) { return py::bytes(sweep::TableHeader(spread)); });
  m.def("sweep_rows", &SweepRows, "design"_a, "grid"_a, "seed"_a, "first"_a,
        "last"_a, "last_blocks"_a, "spread"_a, "threads"_a, "progress"_a);
  // The pair can go to sweep_rows as its first and last point.
  m.def("shard_points", [](std::uint64_t points, std::uint64_t shard,
                           std::uint64_t shards) {
    const sweep::PointRange range = sweep::ShardPoints(points, shard, shards);
    return py::make_tuple(range.first, range.last);
  });

  // Comes after Design and Run are registered, as the fit's functions take the one and return the
  // other.
  AddFit(m);

  // The program's one writer of files: (path, bytes) pairs, all or nothing,
  // never over an input's (path, what it is).
  m.def(
      "write_files",
      [](const std::vector<std::pair<std::string, py::bytes>>& files,
         const std::vector<std::pair<std::string, std::string>>& inputs) {
        // Everything is copied into C++ strings while the interpreter lock is held, as the Python
        // bytes may not be read once it is released.
        std::vector<FileText> texts;
        for (const auto& [path, bytes] : files) {
          texts.push_back({path, std::string(bytes)});
        }
        std::vector<InputFile> read;
        for (const auto& [path, what] : inputs) read.push_back({path, what});
        // Lets other Python threads run during the writing. The lock is taken again when this
        // scope ends, also when WriteFiles throws, so the exception is turned into a Python one
        // with the lock held.
        py::gil_scoped_release unlocked;
        WriteFiles(texts, read);
      },
      "files"_a, "inputs"_a);

  // Each becomes a Python class under the base named last, so `except OSError` also catches a
  // failed write. The translation covers the fit's functions as well as those above.
  py::register_exception<RunStopped>(m, "RunStopped", PyExc_RuntimeError);
  py::register_exception<FileWriteError>(m, "FileWriteError", PyExc_OSError);
}

}  // namespace pkhsim::python
