#include "sweep/table.h"

#include <cinttypes>
#include <cstdio>

#include "model/experiment_design.h"
#include "model/parameter_table.h"
#include "output/number_text.h"
#include "output/tidy_csv.h"

namespace pkhsim::sweep {

std::string TableHeader() {
  std::string header = "point,model";
  for (const ParameterDescriptor& parameter : kParameters) {
    header += ',';
    header += parameter.name;
  }
  return header + ",seed,experiment,phase,block,cue,v_net,alpha\r\n";
}

void AppendPointRows(std::string& out, std::uint64_t point, Blocks blocks,
                     const ExperimentResults& results) {
  const RunParameters& params = results.params;
  const BlockCurves& curves = results.curves;
  // Everything before the block, the same in every row of the experiment.
  std::string lead;
  AppendWholeNumber(lead, static_cast<std::int64_t>(point));
  lead += ',';
  AppendCsvField(lead, LearningModelName(params.model));
  for (const ParameterDescriptor& parameter : kParameters) {
    lead += ',';
    if (parameter.is_whole()) {
      AppendWholeNumber(lead, params.*parameter.whole);
    } else {
      AppendSingle(lead, params.*parameter.single, ".");
    }
  }
  lead += ',';
  AppendWholeNumber(lead, params.seed);
  lead += ',';
  AppendWholeNumber(lead, results.experiment);

  const std::int32_t phase1_blocks =
      PhaseShapeOf(results.experiment, 1).block_count;
  for (std::int32_t row = 1; row <= curves.row_count(); ++row) {
    const bool last_of_phase =
        row == phase1_blocks || row == curves.row_count();
    if (blocks == Blocks::kLast && !last_of_phase) continue;
    for (std::int32_t c = 1; c <= curves.cue_count(); ++c) {
      out += lead;
      out += row <= phase1_blocks ? ",1," : ",2,";
      AppendWholeNumber(out, row);
      out += ',';
      AppendCsvField(out, results.cue_names[c]);
      out += ',';
      AppendCsvValue(out, curves.v_net(c, row));
      out += ',';
      AppendCsvValue(out, curves.alpha(c, row));
      out += "\r\n";
    }
  }
}

std::string GridDigest(const Grid& grid, Blocks blocks) {
  // FNV-1a, 64 bits: a fingerprint, not a safeguard against intent.
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  const std::string text =
      grid.Identity() + (blocks == Blocks::kLast ? ";blocks last" : "");
  for (const char c : text) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ULL;
  }
  char digits[17];
  std::snprintf(digits, sizeof digits, "%016" PRIx64, hash);
  return digits;
}

std::string ShardLine(const ShardLabel& label) {
  char line[256];
  std::snprintf(
      line, sizeof line,
      "# pkhsim sweep shard %" PRIu64 " of %" PRIu64 ": points %" PRIu64
      " to %" PRIu64 " of %" PRIu64 "; seed %d; grid %s; pkhsim %s\r\n",
      label.shard, label.shards, label.first, label.last, label.points,
      static_cast<int>(label.seed), label.grid.c_str(), label.version.c_str());
  return line;
}

std::optional<ShardLabel> ParseShardLine(std::string_view line) {
  if (line.size() > 200) return std::nullopt;
  const std::string text(line);
  ShardLabel label;
  int seed = 0;
  char grid[17] = {};
  char version[41] = {};
  if (std::sscanf(text.c_str(),
                  "# pkhsim sweep shard %" SCNu64 " of %" SCNu64
                  ": points %" SCNu64 " to %" SCNu64 " of %" SCNu64
                  "; seed %d; grid %16[0-9a-f]; pkhsim %40s",
                  &label.shard, &label.shards, &label.first, &label.last,
                  &label.points, &seed, grid, version) != 8) {
    return std::nullopt;
  }
  label.seed = seed;
  label.grid = grid;
  label.version = version;
  // Only the exact text this program writes.
  if (ShardLine(label) != text + "\r\n") return std::nullopt;
  return label;
}

}  // namespace pkhsim::sweep
