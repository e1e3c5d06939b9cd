#include "model/floating_point_contract.h"

#include "output/run_files.h"

#include <utility>

#include "output/tidy_csv.h"

namespace pkhsim {

RunFiles::RunFiles(ResultsOutput output, RunFileKinds kinds, FileSet& files)
    : files_(files),
      output_(std::move(output)),
      kinds_(std::move(kinds)),
      csv_(TidyCsvHeader(kinds_.spread)) {}

RunFiles::RunFiles(ResultsOutput output, RunFileKinds kinds)
    : own_files_(std::make_unique<FileSet>()),
      files_(*own_files_),
      output_(std::move(output)),
      kinds_(std::move(kinds)),
      csv_(TidyCsvHeader(kinds_.spread)) {}

RunFiles::~RunFiles() = default;

void RunFiles::Add(const ExperimentResults& results) {
  const std::filesystem::path file = WriteResultsFile(files_, output_, results);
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
    written_.push_back(kinds_.picture(files_, file, table, results.params.model,
                                      results.group));
  }
  if (kinds_.tidy) {
    AppendTidyRows(csv_, LearningModelName(results.params.model), table.source,
                   table);
  }
}

void RunFiles::Finish(LearningModel model) {
  if (kinds_.tidy) {
    const std::filesystem::path file =
        output_.directory / TidyCsvName(model, design_name_);
    files_.Write(file, csv_);
    written_.push_back(file);
  }
  if (own_files_) own_files_->Commit();
}

}  // namespace pkhsim
