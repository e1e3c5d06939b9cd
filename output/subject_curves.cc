/*
 * Writes each subject's curves as CSV rows and estimates beforehand how large that file gets.
 * AppendSubjectRows reserves room for the longest possible rows of a batch, fills it through one
 * moving pointer and cuts off what is left over. SubjectCurvesSizeEstimate walks the same groups,
 * phases, blocks and cues without any results, adding up field lengths instead. The two must agree
 * on the row's layout: a column added to one belongs in the other and in the header.
 */
#include "model/floating_point_contract.h"

#include "output/subject_curves.h"

#include <algorithm>
#include <charconv>
#include <string_view>
#include <vector>

#include "model/group_design.h"
#include "output/number_text.h"
#include "output/results_table.h"
#include "output/tidy_csv.h"

namespace pkhsim {
namespace {

// The width the estimate takes for each of a row's three values; the room AppendSubjectRows makes
// uses kLongestCsvValue instead, as it has to hold the longest.
constexpr std::uint64_t kNumberWidth = 20;

// Counts decimal digits by dividing by ten: 1234 takes three divisions and gives 4, and 0 gives 1.
std::uint64_t DigitsOf(std::uint64_t n) {
  std::uint64_t digits = 1;
  for (; n >= 10; n /= 10) ++digits;
  return digits;
}

}  // namespace

std::string SubjectCurvesHeader() {
  return "experiment,subject,phase,block,cue,v_e,v_i,alpha\r\n";
}

void AppendSubjectRows(std::string& out, const SubjectBatch& batch) {
  const GroupDesign& design = batch.design;
  std::string label;
  AppendCsvField(label, GroupLabelOf(SourceOfGroup(design)));
  label += ',';
  // ",CUE," of each cue.
  std::vector<std::string> cues;
  std::size_t widest_cue = 0;
  for (const std::string& name : design.cue_names) {
    std::string cell = ",";
    AppendCsvField(cell, name);
    cell += ',';
    widest_cue = std::max(widest_cue, cell.size());
    cues.push_back(std::move(cell));
  }
  // The rows go straight into room made for the longest they can be, the
  // numbers written in place: appending each field on its own cost more
  // than formatting the numbers.
  constexpr std::size_t kWholeDigits = 11;
  // Eleven characters hold any 32-bit whole number, "-2147483648" included. The lead is the label,
  // the subject and phase numbers, and a comma after each number.
  const std::size_t longest_lead = label.size() + 2 * kWholeDigits + 2;
  // With the label "1," and the widest cue cell ",A,", the lead is 2 + 22 + 2 = 26 and a row at
  // most 26 + 11 + 3 + 72 + 2 + 2 = 116 characters.
  const std::size_t longest_row =
      longest_lead + kWholeDigits + widest_cue + 3 * kLongestCsvValue + 2 + 2;
  const std::size_t start = out.size();
  out.resize(start + static_cast<std::size_t>(batch.count) *
                         static_cast<std::size_t>(RowCountOf(design)) *
                         static_cast<std::size_t>(design.cue_count()) *
                         longest_row);
  // Points into the string's own storage, so `out` must not be resized until the last row is
  // written.
  char* at = out.data() + start;
  const auto put = [&at](std::string_view text) {
    at = std::copy(text.begin(), text.end(), at);
  };
  const auto put_whole = [&at](std::int64_t value) {
    at = std::to_chars(at, at + kWholeDigits, value).ptr;
  };
  for (std::int32_t i = 0; i < batch.count; ++i) {
    // Starts again for each subject but runs on across the phases, as the batch's curves are
    // indexed by it.
    std::int32_t row = 1;
    for (std::size_t phase = 0; phase < design.phases.size(); ++phase) {
      // "LABEL,SUBJECT,PHASE,"
      char digits[2 * kWholeDigits + 2];
      char* end =
          std::to_chars(digits, digits + kWholeDigits, batch.first_subject + i)
              .ptr;
      *end++ = ',';
      end = std::to_chars(end, end + kWholeDigits,
                          static_cast<std::int64_t>(phase + 1))
                .ptr;
      *end++ = ',';
      const std::string lead = label + std::string(digits, end);
      for (std::int32_t b = 0; b < design.phases[phase].block_count;
           ++b, ++row) {
        for (std::int32_t c = 1; c <= design.cue_count(); ++c) {
          put(lead);
          put_whole(row);
          put(cues[static_cast<std::size_t>(c - 1)]);
          at = PutCsvValue(at, batch.VE(i, c, row));
          *at++ = ',';
          at = PutCsvValue(at, batch.VI(i, c, row));
          *at++ = ',';
          at = PutCsvValue(at, batch.Alpha(i, c, row));
          *at++ = '\r';
          *at++ = '\n';
        }
      }
    }
  }
  // Drops the room the shorter rows left unused; what `out` held before `start` is untouched.
  out.resize(static_cast<std::size_t>(at - out.data()));
}

std::uint64_t SubjectCurvesSizeEstimate(const Design& design,
                                        const RunParameters& params) {
  if (params.subjects <= 0) return SubjectCurvesHeader().size();
  const auto subjects = static_cast<std::uint64_t>(params.subjects);
  // The digits of all subject numbers 1 to `subjects`.
  std::uint64_t subject_digits = 0;
  // Takes the numbers of equal length together: for 12 subjects, 1 to 9 give 9 * 1 and 10 to 12
  // give 3 * 2, so 15 digits.
  for (std::uint64_t low = 1, digits = 1; low <= subjects;
       low *= 10, ++digits) {
    const std::uint64_t high = std::min(subjects, low * 10 - 1);
    subject_digits += (high - low + 1) * digits;
  }
  std::uint64_t bytes = SubjectCurvesHeader().size();
  for (std::size_t g = 0; g < design.groups.size(); ++g) {
    const GroupDesign group = BuildGroupDesign(design, g, 0.0f);
    std::string label;
    AppendCsvField(label, GroupLabelOf(SourceOfGroup(group)));
    // The names of all cues together, since each block has one row for every cue.
    std::uint64_t cue_bytes = 0;
    for (const std::string& name : group.cue_names) {
      std::string cell;
      AppendCsvField(cell, name);
      cue_bytes += cell.size();
    }
    const auto cues = static_cast<std::uint64_t>(group.cue_count());
    std::uint64_t row_bytes = 0;  // of one subject, but its number
    std::uint64_t row = 1;
    for (std::size_t phase = 0; phase < group.phases.size(); ++phase) {
      for (std::int32_t b = 0; b < group.phases[phase].block_count;
           ++b, ++row) {
        // LABEL,S,PHASE,BLOCK,CUE,N,N,N CR LF: seven commas and a line end.
        row_bytes += cues * (label.size() + DigitsOf(phase + 1) +
                             DigitsOf(row) + 3 * kNumberWidth + 9) +
                     cue_bytes;
      }
    }
    const auto rows = static_cast<std::uint64_t>(RowCountOf(group));
    // A subject's number stands in each of its rows, so the digits of all the numbers count once
    // per block and cue.
    bytes += subjects * row_bytes + subject_digits * rows * cues;
  }
  return bytes;
}

}  // namespace pkhsim
