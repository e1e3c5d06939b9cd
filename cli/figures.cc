/*
 * Decides whether the cues, compounds and panels asked for can be drawn, and prepares result
 * tables for a figure that compares groups. The ChoiceProblem functions reduce a design or a table
 * to the series each group has, test them with Draws, and answer with an error line, or an empty
 * string when nothing is wrong. For files read back from disk, CheckOneRun throws unless they
 * belong together, and PutInDesignOrder sorts them. During a run, ComparedGroups wraps the picture
 * writer and stores a copy of each table cut down by OnlySeries, so the compared tables are
 * complete only after the last group has gone through the wrapper.
 */
#include "cli/figures.h"

#include <algorithm>
#include <set>
#include <stdexcept>
#include <utility>

#include "output/number_text.h"

namespace pkhsim::cli {
namespace {

std::string Quoted(std::string_view text) {
  return "\"" + std::string(text) + "\"";
}

// For lists inside a message, with a space after each comma; ListText leaves the space out, so
// that it reads like the option's own value.
std::string Joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) {
    text += (text.empty() ? "" : ", ") + name;
  }
  return text;
}

// Exact, case-sensitive match by linear search. An empty list has nothing, so callers that take an
// empty list to mean all must test for that first.
bool Has(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// What a group can draw: its cues and its reported compounds, by name.
struct GroupSeries {
  std::string name;
  std::vector<std::string> cues;
  std::vector<std::string> compounds;
};

// One entry per group, in the design's order, with cues and compounds in the order the model's own
// column functions give them.
std::vector<GroupSeries> SeriesOf(const Design& design) {
  std::vector<GroupSeries> groups;
  for (const DesignGroup& group : design.groups) {
    // The reference stays valid only until the next emplace_back, which comes in the next pass of
    // the loop.
    GroupSeries& series = groups.emplace_back();
    series.name = group.name;
    // Cue columns are indices into the design's cue list, turned into names here because the
    // options name cues by text.
    for (const std::int32_t cue : CueColumnsOf(group)) {
      series.cues.push_back(design.cues[static_cast<std::size_t>(cue)]);
    }
    for (const ReportedCompound& compound :
         ReportedCompoundsOf(design, group)) {
      series.compounds.push_back(compound.title);
    }
  }
  return groups;
}

// Whether a figure of `panels` (empty: the default ones, `default_panels`)
// draws anything of `names` (empty: all) of `group`.
bool Draws(const GroupSeries& group, const std::vector<std::string>& names,
           const std::vector<plot::FigurePanel>& panels,
           const std::vector<plot::FigurePanel>& default_panels) {
  // Empty `names` accepts every name, but an empty `of` still gives false: a group without
  // compounds never draws the compounds panel, whatever was asked.
  const auto any = [&](const std::vector<std::string>& of) {
    return std::any_of(of.begin(), of.end(), [&](const std::string& name) {
      return names.empty() || Has(names, name);
    });
  };
  for (const plot::FigurePanel panel :
       panels.empty() ? default_panels : panels) {
    // Only the compounds panel looks at compounds; every other panel looks at cues. With names
    // {"AX"}, where AX is a compound, a v_net panel alone draws nothing, while the three default
    // panels draw it in the last one.
    if (panel == plot::FigurePanel::kCompounds ? any(group.compounds)
                                               : any(group.cues)) {
      return true;
    }
  }
  return false;
}

// The option `flag`'s list, as given.
std::string ListText(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) {
    text += (text.empty() ? "" : ",") + name;
  }
  return text;
}

// Counterpart of ListText for panels: it spells them by their names and joins them with bare
// commas, in the order they were asked for.
std::string PanelsText(const std::vector<plot::FigurePanel>& panels) {
  std::string text;
  for (const plot::FigurePanel panel : panels) {
    text += std::string(text.empty() ? "" : ",") +
            std::string(plot::FigurePanelName(panel));
  }
  return text;
}

}  // namespace

// The checks run from the specific to the general, and the first one that fails gives the message:
// unknown names, then panels no group can fill, then groups left with an empty picture, then an
// empty comparison. The later checks rely on the earlier ones having passed.
std::string ChoiceProblem(const plot::FigureChoice& choice,
                          const Design& design) {
  const std::vector<GroupSeries> groups = SeriesOf(design);
  // The cues some group presents, in the design's order; the compounds
  // in order of first report.
  std::vector<std::string> cues, compounds;
  // A cue that the design lists but no group presents is left out, so naming it is refused like an
  // unknown one.
  for (const std::string& cue : design.cues) {
    if (std::any_of(groups.begin(), groups.end(),
                    [&](const GroupSeries& g) { return Has(g.cues, cue); })) {
      cues.push_back(cue);
    }
  }
  for (const GroupSeries& group : groups) {
    for (const std::string& compound : group.compounds) {
      // Groups may report the same compound, so each title is kept once, at its first appearance.
      if (!Has(compounds, compound)) compounds.push_back(compound);
    }
  }
  // Both options follow the same rule, and --cues is reported first. The pairs hold pointers, so
  // the lists are not copied.
  for (const auto& [flag, names] : {std::pair{"--cues", &choice.cues},
                                    std::pair{"--compare", &choice.compare}}) {
    for (const std::string& name : *names) {
      // Either option may name a cue or a compound, so a name passes when it is in one of the two
      // lists.
      if (Has(cues, name) || Has(compounds, name)) continue;
      return std::string(flag) + " " + Quoted(ListText(*names)) + " names " +
             Quoted(name) + ", which no group of design " + design.name +
             " has (cues " + Joined(cues) + "; compounds " +
             (compounds.empty() ? "none" : Joined(compounds)) + ")";
    }
  }
  const std::vector<plot::FigurePanel> all = {plot::FigurePanel::kVNet,
                                              plot::FigurePanel::kAlpha,
                                              plot::FigurePanel::kCompounds};
  // One group able to fill the panel is enough here. The panel is passed alone, so a panel that
  // nothing can fill is found even when the others asked for would draw something.
  for (const plot::FigurePanel panel : choice.panels) {
    const bool drawn = std::any_of(
        groups.begin(), groups.end(), [&](const GroupSeries& group) {
          return Draws(group, choice.cues, {panel}, all);
        });
    if (!drawn) {
      return "--panels " + Quoted(PanelsText(choice.panels)) + " asks for " +
             std::string(plot::FigurePanelName(panel)) +
             ", which no group of design " + design.name + " has" +
             (choice.cues.empty() ? "" : " of --cues");
    }
  }
  // Here every group must draw something, because each gets a picture of its own. With groups of
  // cues A, X and of cue B, --cues A passes the checks above but would leave the second picture
  // empty.
  for (const GroupSeries& group : groups) {
    if (!Draws(group, choice.cues, choice.panels, all)) {
      return "--cues " + Quoted(ListText(choice.cues)) + ": group " +
             group.name + " has none of them" +
             (choice.panels.empty() ? "" : " in the panels asked for") +
             ", so its picture would be empty";
    }
  }
  // The figure across groups has its own default panels, without alpha; alpha is compared only
  // when --panels asks for it.
  if (!choice.compare.empty()) {
    const std::vector<plot::FigurePanel> compared = {
        plot::FigurePanel::kVNet, plot::FigurePanel::kCompounds};
    // One group with something to draw is enough, since all groups share this figure.
    const bool drawn = std::any_of(
        groups.begin(), groups.end(), [&](const GroupSeries& group) {
          return Draws(group, choice.compare, choice.panels, compared);
        });
    if (!drawn) {
      // Reached only when --panels was given: each compared name is by now known to be a cue or a
      // compound of some group, and the default panels cover both kinds.
      return "--compare " + Quoted(ListText(choice.compare)) +
             " has nothing to draw in --panels " +
             Quoted(PanelsText(choice.panels));
    }
  }
  return {};
}

// The same test for a single table, where there is no design to consult: the table's own column
// names stand in for the group's series. Names that are not in the table are tolerated as long as
// at least one can be drawn.
std::string ChoiceProblem(const plot::FigureChoice& choice,
                          const ResultsTable& table) {
  const GroupSeries series{table.source.group, table.cue_names,
                           table.compound_titles};
  if (Draws(series, choice.cues, choice.panels,
            {plot::FigurePanel::kVNet, plot::FigurePanel::kAlpha,
             plot::FigurePanel::kCompounds})) {
    return {};
  }
  const std::string has =
      Joined(table.cue_names) + "; " +
      (table.compound_titles.empty() ? "no compounds"
                                     : Joined(table.compound_titles));
  // With no cues named, every series was allowed, so the panels are what ruled them out and the
  // message is about them.
  if (choice.cues.empty()) {
    return "--panels " + Quoted(PanelsText(choice.panels)) +
           " asks for none of its panels (it has " + has + ")";
  }
  return "--cues " + Quoted(ListText(choice.cues)) +
         " names none of its cues and compounds" +
         (choice.panels.empty() ? "" : " in the panels asked for") + " (" +
         has + ")";
}

ResultsTable OnlySeries(const ResultsTable& table,
                        const std::vector<std::string>& series) {
  // Starts from a full copy so that the parameters, the source and the row count carry over. Each
  // per-series vector must then be cleared, or the old values would stay in front of the selected
  // ones; a new per-series field needs the same clearing and refilling.
  ResultsTable only = table;
  only.cue_names.clear();
  only.compound_titles.clear();
  only.v_net.clear();
  only.alpha.clear();
  only.compounds.clear();
  only.v_net_sd.clear();
  only.alpha_sd.clear();
  only.compounds_sd.clear();
  // Column numbers in the original table, needed below to find the values. Walking the table
  // rather than `series` keeps the table's order and ignores names it does not have.
  std::vector<std::size_t> cues, compounds;
  for (std::size_t c = 0; c < table.cue_names.size(); ++c) {
    if (!Has(series, table.cue_names[c])) continue;
    cues.push_back(c);
    only.cue_names.push_back(table.cue_names[c]);
  }
  for (std::size_t c = 0; c < table.compound_titles.size(); ++c) {
    if (!Has(series, table.compound_titles[c])) continue;
    compounds.push_back(c);
    only.compound_titles.push_back(table.compound_titles[c]);
  }
  // The row widths of the source table, not of the reduced one, since they are used to index the
  // source.
  const std::size_t k = table.cue_names.size();
  const std::size_t m = table.compound_titles.size();
  for (std::int32_t row = 0; row < table.rows; ++row) {
    const auto r = static_cast<std::size_t>(row);
    // Values lie row by row, so cue c of row r is at r * k + c. With three cues of which columns 0
    // and 2 are kept, row 1 reads elements 3 and 5 and appends them as elements 2 and 3, which is
    // again row by row at the new width of 2.
    for (const std::size_t c : cues) {
      only.v_net.push_back(table.v_net[r * k + c]);
      only.alpha.push_back(table.alpha[r * k + c]);
      // Without spread the deviation vectors stay empty, as they must not be indexed in the source
      // either.
      if (table.has_spread()) {
        only.v_net_sd.push_back(table.v_net_sd[r * k + c]);
        only.alpha_sd.push_back(table.alpha_sd[r * k + c]);
      }
    }
    for (const std::size_t c : compounds) {
      only.compounds.push_back(table.compounds[r * m + c]);
      if (table.has_spread()) {
        only.compounds_sd.push_back(table.compounds_sd[r * m + c]);
      }
    }
  }
  return only;
}

// `files` must not be empty, as the first one is the reference for the rest. The first mismatch
// found is thrown, so only one problem is reported at a time.
void CheckOneRun(const std::vector<ComparedFile>& files,
                 const std::vector<std::string>& series) {
  const auto named = [](const ComparedFile& file) {
    return Quoted(file.path.string());
  };
  // Comes before the comparisons, because two files with an empty group name would otherwise be
  // reported as holding the same group.
  for (const ComparedFile& file : files) {
    if (file.table.source.group.empty()) {
      throw std::runtime_error(named(file) +
                               ": cannot tell which group it holds (give "
                               "--design FILE|NAME)");
    }
  }
  const ComparedFile& first = files.front();
  // Its parameters as the header writes them, so that two files of one run
  // read the same.
  const auto run_of = [](const ResultsTable& table) {
    std::vector<std::pair<std::string, std::string>> run;
    const auto single = [](double value) {
      std::string text;
      // Narrowing to float first makes two doubles that round to the same single-precision value
      // give the same text, and so count as equal.
      AppendSingle(text, static_cast<float>(value), ".");
      return text;
    };
    run.emplace_back("seed", std::to_string(table.seed));
    run.emplace_back("gamma", single(table.gamma));
    run.emplace_back("beta_e", single(table.beta_e));
    run.emplace_back("beta_i", single(table.beta_i));
    run.emplace_back("startalpha", single(table.startalpha));
    run.emplace_back("lambda", single(table.lambda));
    run.emplace_back("subjects", std::to_string(table.subjects));
    return run;
  };
  const auto first_run = run_of(first.table);
  // Design and parameters are compared with the first file alone: files that all equal the first
  // also equal each other.
  for (std::size_t i = 1; i < files.size(); ++i) {
    const ComparedFile& file = files[i];
    const std::string& design = file.table.source.design;
    if (design != first.table.source.design) {
      throw std::runtime_error(
          named(first) + " holds a group of design " +
          first.table.source.design + ", " + named(file) + " one of " + design +
          ": --compare draws the groups of one run of one design");
    }
    // The rule is compared only where both files tell theirs; a missing one is no mismatch.
    if (first.model && file.model && *first.model != *file.model) {
      throw std::runtime_error(
          named(first) + " was run with " +
          std::string(LearningModelName(*first.model)) + ", " + named(file) +
          " with " + std::string(LearningModelName(*file.model)) +
          ": --compare draws the groups of one run of one rule");
    }
    const auto run = run_of(file.table);
    // Both lists are built by run_of in the same order, so entry k is the same parameter in each,
    // and its name can be taken from either.
    for (std::size_t k = 0; k < run.size(); ++k) {
      if (run[k].second == first_run[k].second) continue;
      throw std::runtime_error(named(first) + " was run with " +
                               first_run[k].first + " " + first_run[k].second +
                               ", " + named(file) + " with " + run[k].second +
                               ": --compare draws the groups of one run");
    }
    // Distinctness does not follow from a comparison with the first file, so each file is checked
    // against all those before it.
    for (std::size_t j = 0; j < i; ++j) {
      if (files[j].table.source.group == file.table.source.group) {
        throw std::runtime_error(named(files[j]) + " and " + named(file) +
                                 " hold the same group " +
                                 file.table.source.group);
      }
    }
  }
  // A name found in a single file is enough; the groups of a design need not share their cues.
  for (const std::string& name : series) {
    const bool found =
        std::any_of(files.begin(), files.end(), [&](const ComparedFile& f) {
          return Has(f.table.cue_names, name) ||
                 Has(f.table.compound_titles, name);
        });
    if (!found) {
      throw std::runtime_error("--compare " + Quoted(ListText(series)) +
                               " names " + Quoted(name) +
                               ", which none of the files has");
    }
  }
}

void PutInDesignOrder(std::vector<ComparedFile>& files, const Design& design) {
  const auto place = [&](const ComparedFile& file) {
    const auto at = std::find_if(design.groups.begin(), design.groups.end(),
                                 [&](const DesignGroup& g) {
                                   return g.name == file.table.source.group;
                                 });
    // A group the design does not name gets the position after the last one. For groups G1, G2 and
    // files of G2, Other, G1 the places are 1, 2, 0, so the order becomes G1, G2, Other.
    return at - design.groups.begin();
  };
  // The sort has to be stable, because files of unnamed groups all share the same place and must
  // keep their given order.
  std::stable_sort(files.begin(), files.end(),
                   [&](const ComparedFile& a, const ComparedFile& b) {
                     return place(a) < place(b);
                   });
}

PictureWriter ComparedGroups::Keeping(PictureWriter draw) {
  // The returned function holds a plain pointer to this object but owns `draw`, which was moved
  // into it.
  return [this, draw = std::move(draw)](
             FileSet& files, const std::filesystem::path& results_file,
             const ResultsTable& table, LearningModel model,
             std::int32_t experiment) {
    std::filesystem::path drawn;
    // `draw` may be empty, when only the comparison is wanted; the path returned is then empty
    // too, and the table is still kept. If drawing throws, the table is not kept.
    if (draw) drawn = draw(files, results_file, table, model, experiment);
    tables_.push_back(OnlySeries(table, series_));
    return drawn;
  };
}

}  // namespace pkhsim::cli
