/*
 * Turns the results of one run into its output files, group by group, with the tidy CSV last. Text
 * goes to the caller's FileSet, pictures go through the writer in `kinds`, and each path is noted
 * as its file is made.
 */
#include "model/floating_point_contract.h"

#include "output/run_files.h"

#include <utility>

#include "output/tidy_csv.h"
#include "pkhsim/texts.h"

namespace pkhsim {

std::vector<std::filesystem::path> WriteRunFiles(FileSet& files,
                                                 const ResultsOutput& output,
                                                 const RunFileKinds& kinds,
                                                 const RuleResults& run) {
  std::vector<std::filesystem::path> written;
  const LearningModel model = run.params.model;
  for (std::size_t g = 0; g < run.groups.size(); ++g) {
    const ResultsTable& table = run.groups[g];
    const std::filesystem::path file =
        output.directory / ResultsFileName(model, table.source);
    files.Write(file, ResultsFileText(run, g, output.decimal_separator));
    written.push_back(file);
    if (!kinds.picture) continue;
    if (kinds.spread || !table.has_spread()) {
      written.push_back(kinds.picture(files, file, table, model,
                                      static_cast<std::int32_t>(g + 1)));
      continue;
    }
    // Results that carry the spread (the explorer's, say) draw the
    // pictures of a run without it.
    ResultsTable plain = table;
    // All three sets of deviations go together, and only from this copy: `run` is const and stays
    // as the caller gave it.
    plain.v_net_sd.clear();
    plain.alpha_sd.clear();
    plain.compounds_sd.clear();
    written.push_back(kinds.picture(files, file, plain, model,
                                    static_cast<std::int32_t>(g + 1)));
  }
  if (kinds.tidy) {
    const std::filesystem::path file =
        output.directory / TidyCsvName(model, run.design);
    // With the spread asked for, TidyCsvText throws when a group has rows but no deviations; the
    // groups' files have gone to `files` by then.
    files.Write(file, TidyCsvText(run, kinds.spread));
    written.push_back(file);
  }
  return written;
}

}  // namespace pkhsim
