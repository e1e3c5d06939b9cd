#include "output/run_files.h"

#include <utility>

#include "output/file_writer.h"
#include "output/tidy_csv.h"

namespace pkhsim {

RunFiles::RunFiles(ResultsOutput output, RunFileKinds kinds)
    : output_(std::move(output)),
      kinds_(std::move(kinds)),
      csv_(TidyCsvHeader(kinds_.spread)) {}

void RunFiles::Add(const ExperimentResults& results) {
  const std::filesystem::path file = WriteResultsFile(output_, results);
  written_.push_back(file);
  if (!kinds_.picture && !kinds_.tidy) return;
  // From the run's own means: the file may already have been replaced by
  // another run in the same directory.
  ResultsTable table = TableOfResults(results);
  table.source = SourceOfGroup(results.design);
  if (!kinds_.spread) {
    // Results that carry the spread (the explorer's, say) write the files
    // of a run without it.
    table.v_net_sd.clear();
    table.alpha_sd.clear();
    table.compounds_sd.clear();
  }
  design_name_ = results.design.design_name;
  if (kinds_.picture) {
    written_.push_back(
        kinds_.picture(file, table, results.params.model, results.group));
  }
  if (kinds_.tidy) {
    AppendTidyRows(csv_, LearningModelName(results.params.model), table.source,
                   table);
  }
}

void RunFiles::Finish(LearningModel model) {
  if (!kinds_.tidy) return;
  const std::filesystem::path file =
      output_.directory / TidyCsvName(model, design_name_);
  WriteFileAtomically(file, csv_);
  written_.push_back(file);
}

}  // namespace pkhsim
