/*
 * Checks how the text of a design becomes a Design, and what is then worked out from one. Accepted
 * texts go through Read, which reports an error as a test failure, and are compared either in a
 * plain written form or by the results of the queries on blocks, columns and parameters. Refused
 * texts go to ReadDesign directly and must give the exact message at the exact line and column.
 * The last tests build large designs from small helpers to stand right at each limit and one step
 * past it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "model/built_in_design.h"
#include "model/design.h"
#include "pkhsim/design.h"

namespace pkhsim {
namespace {

// Reads a text that is meant to be valid. An error is recorded as a failure with its position, but
// does not end the test: the caller goes on with an empty Design, so one that needs a group should
// check for it first.
Design Read(std::string_view text, std::string_view name = "untitled") {
  DesignReadResult result = ReadDesign(text, name);
  if (const DesignError* error = std::get_if<DesignError>(&result)) {
    ADD_FAILURE() << error->position.line << ":" << error->position.column
                  << ": " << error->message << "\nin:\n"
                  << text;
    return Design();
  }
  return std::get<Design>(std::move(result));
}

// A name of one letter can stand bare, while a longer one needs its parentheses, or it would read
// as several cues. The index must be one of the design's cues.
std::string CueText(const Design& design, std::int32_t cue) {
  const std::string& name = design.cues[static_cast<std::size_t>(cue)];
  return name.size() == 1 ? name : "(" + name + ")";
}

// A design written back in the notation's plainest form: every count
// written, no spaces, names in parentheses only when longer than a letter,
// one line per item. Built from the cue indices, so it shows them resolved.
std::string Canonical(const Design& design) {
  std::ostringstream out;
  out << "design: " << design.name << "\ncues:";
  for (std::size_t c = 0; c < design.cues.size(); ++c) {
    out << ' ' << CueText(design, static_cast<std::int32_t>(c));
  }
  out << '\n';
  // Parameters and report are written only if the design gives them, so the text also shows that a
  // missing line stays missing and is not filled with defaults.
  if (!design.parameters.empty()) {
    out << "parameters:";
    for (const DesignParameter& setting : design.parameters) {
      // Values are printed as numbers, not as they were written: 1e-1 comes out as 0.1 and .2 as
      // 0.2.
      out << ' ' << ParameterName(setting.parameter) << '=' << setting.value;
    }
    out << '\n';
  }
  if (design.report) {
    out << "report:";
    for (const ReportedCompound& compound : *design.report) {
      // The title stands beside the cues because it drops parentheses: A2Y2+=(A2)(Y2) shows that
      // the title A2Y2+ means two cues, not four characters.
      out << ' ' << compound.title << '=';
      for (const std::int32_t cue : compound.cues) out << CueText(design, cue);
    }
    out << '\n';
  }
  for (const DesignGroup& group : design.groups) {
    out << group.name << ':';
    for (std::size_t p = 0; p < group.phases.size(); ++p) {
      const DesignPhase& phase = group.phases[p];
      out << (p == 0 ? " " : " | ") << (phase.fixed ? "fixed " : "");
      for (std::size_t t = 0; t < phase.trial_types.size(); ++t) {
        const DesignTrialType& trial = phase.trial_types[t];
        // The count comes before the probe mark, so a text such as ?A- comes out as 1?A-.
        out << (t == 0 ? "" : "/") << trial.count << (trial.probe ? "?" : "");
        for (const std::int32_t cue : trial.cues) out << CueText(design, cue);
        out << (trial.reinforced ? '+' : '-');
      }
    }
    out << '\n';
  }
  return out.str();
}

TEST(ReadDesignTest, ReadsWhatIsWritten) {
  const struct {
    const char* text;
    const char* canonical;
  } cases[] = {
      {"# Blocking\n"
       "design: Blocking\n"
       "cues: A B X\n"
       "report: AX\n"
       "Blocking: 20A+ | 10AX+\n"
       "Control:  20B+ | 10AX+\n",
       "design: Blocking\ncues: A B X\nreport: AX=AX\n"
       "Blocking: 20A+ | 10AX+\nControl: 20B+ | 10AX+\n"},
      // Without a design line, the given name; without cues, first use.
      {"G: X+/2YA-\n", "design: untitled\ncues: X Y A\nG: 1X+/2YA-\n"},
      // Spaces and tabs between any two tokens; CR LF; no final newline.
      {" \tG\t:\t3 ( tone ) A  + /\t  B - |fixed\t1 A+ # note\r\n"
       "H:fi x  edA+",
       "design: untitled\ncues: (tone) A B f i x e d\n"
       "G: 3(tone)A+/1B- | fixed 1A+\nH: 1fixedA+\n"},
      // Lowercase letters written together are cues when cues: lists them.
      {"cues: f i x e d A\nH:fixedA+\n",
       "design: untitled\ncues: f i x e d A\nH: 1fixedA+\n"},
      // `(A)` is A; a listed cue need not be used; keyword lines anywhere.
      {"G: (A)B+ | A-\ncues: B A C\ndesign: x-1_Y\n",
       "design: x-1_Y\ncues: B A C\nG: 1AB+ | 1A-\n"},
      // Report titles drop parentheses and keep a written sign; spaces
      // separate the compounds; a single cue may be reported.
      {"report: (A2)(Y2)+ \t(Y2)  (A2)- \nG: (A2)(Y2)+\n",
       "design: untitled\ncues: (A2) (Y2)\n"
       "report: A2Y2+=(A2)(Y2) Y2=(Y2) A2-=(A2)\nG: 1(A2)(Y2)+\n"},
      // A comment may hold any text.
      {"# caf\xC3\xA9 \xE2\x80\x94 \x01\r\nG: A+ # \xC3\xA9\n",
       "design: untitled\ncues: A\nG: 1A+\n"},
      // A UTF-8 byte order mark before the first line is no part of it.
      {"\xEF\xBB\xBF"
       "design: B\nG: A+\n",
       "design: B\ncues: A\nG: 1A+\n"},
      // Parameters in any order, spaces around '=', numbers as the command
      // line writes them.
      {"G: A+\nparameters: subjects=20.5  beta_e = 1e-1\tgamma=.2\n",
       "design: untitled\ncues: A\nparameters: subjects=20.5 beta_e=0.1 "
       "gamma=0.2\nG: 1A+\n"},
      // A probe is marked before its cues, in any phase.
      {"G: 2A+/? A- | 3 ?AB+ / 1?B- | ?A-\n",
       "design: untitled\ncues: A B\nG: 2A+/1?A- | 3?AB+/1?B- | 1?A-\n"},
      // Case matters; leading zeros are a count's digits.
      {"a-B_9: 0007aA+/14ABCDEFGHIJKLMNOP-\n",
       "design: untitled\ncues: a A B C D E F G H I J K L M N O P\n"
       "a-B_9: 7aA+/14ABCDEFGHIJKLMNOP-\n"},
  };
  for (const auto& c : cases) {
    // The text is printed with a failure, as the cases have no names.
    EXPECT_EQ(Canonical(Read(c.text)), c.canonical) << c.text;
  }
}

TEST(ReadDesignTest, RecordsWhereThingsAreWritten) {
  const Design design = Read("\n  G: fixed 2AB+ /  C-\nreport: AC+\n");
  ASSERT_EQ(design.groups.size(), 1u);
  const DesignGroup& group = design.groups[0];
  EXPECT_EQ(group.position, (TextPosition{2, 3}));
  // A fixed phase begins at the word fixed, in column 6, not at its first trial type.
  EXPECT_EQ(group.phases[0].position, (TextPosition{2, 6}));
  // A trial type begins at its count when it has one, here the 2 in column 12; the next one has
  // none and begins at its cue, in column 20.
  EXPECT_EQ(group.phases[0].trial_types[0].position, (TextPosition{2, 12}));
  EXPECT_EQ(group.phases[0].trial_types[1].position, (TextPosition{2, 20}));
  EXPECT_EQ((*design.report)[0].position, (TextPosition{3, 9}));
}

// A phase has as many blocks as the greatest common divisor of its counts, and a block holds each
// count divided by it. Counts of 192, 96 and 96 give 96 blocks of 2, 1 and 1 trials; 6, 4 and 2
// give 2 blocks of 3, 2 and 1.
TEST(DesignQueriesTest, BlocksSequencesAndDraws) {
  const Design design = Read(
      "cues: X Y A B C\n"
      "G: 192AB+/96XY+/96XY- | fixed 6A+/4B-/2C+ | 7A+\n");
  const DesignGroup& group = design.groups[0];
  const struct {
    int blocks;
    // The trial types of one block, by their index in the phase, in written order and before any
    // shuffling.
    std::vector<std::int32_t> sequence;
  } phases[] = {{96, {0, 0, 1, 2}}, {2, {0, 0, 0, 1, 1, 2}}, {7, {0}}};
  for (std::size_t p = 0; p < 3; ++p) {
    EXPECT_EQ(BlockCountOf(group.phases[p]), phases[p].blocks) << p;
    EXPECT_EQ(BlockSequenceOf(group.phases[p]), phases[p].sequence) << p;
  }
  // One row for each block of the three phases: 105 in all.
  EXPECT_EQ(RowCountOf(group), 96 + 2 + 7);
  // Trials are blocks times the length of a block: 96 x 4, 2 x 6 and 7 x 1, together 403.
  EXPECT_EQ(TrialsPerSubjectOf(group), 384 + 12 + 7);
  // The fixed phase draws nothing, so its 12 trials are missing here. The last phase counts 7
  // draws although a block of one trial has only one order; leaving them out would change the
  // count of random numbers a subject uses.
  EXPECT_EQ(DrawsPerSubjectOf(group), 384u + 7);
}

TEST(DesignQueriesTest, CueColumnsFollowTheCuesLineWithinEachGroup) {
  const Design design = Read(
      "cues: A B X Y Z\n"
      "One: 2YA+ | X-\n"
      "Two: B+/Z-\n");
  // The indices follow the cues line, not the first use: Y is used first in this group but comes
  // last, after A and X. Cues of the other group alone are left out.
  EXPECT_EQ(CueColumnsOf(design.groups[0]),
            (std::vector<std::int32_t>{0, 2, 3}));
  EXPECT_EQ(CueColumnsOf(design.groups[1]), (std::vector<std::int32_t>{1, 4}));
}

// Gives the titles only, in the order of the columns, so that a test can compare them as one list.
std::vector<std::string> TitlesOf(const Design& design, std::size_t group) {
  std::vector<std::string> titles;
  for (const ReportedCompound& c :
       ReportedCompoundsOf(design, design.groups[group])) {
    titles.push_back(c.title);
  }
  return titles;
}

TEST(DesignQueriesTest, DefaultReportIsTheLastPhasesDistinctCompounds) {
  const Design design = Read(
      "G: AB+/CD+ | 2XY+/XY-/X+/3(X2)Y+/YX+/XY+/XY-\n"
      "H: AB+\n"
      "K: AB+ | A+\n");
  // Of the last phase's compounds each is listed once, at its first place, whatever its count. XY+
  // and XY- differ by their sign and XY+ and YX+ by their order; X+ is left out because it is a
  // single cue, and the first phase has no part in it.
  EXPECT_EQ(TitlesOf(design, 0),
            (std::vector<std::string>{"XY+", "XY-", "X2Y+", "YX+"}));
  const std::vector<ReportedCompound> compounds =
      ReportedCompoundsOf(design, design.groups[0]);
  // The title X2Y+ alone could be read as three signs, so the cues themselves are checked: two,
  // the first named X2.
  EXPECT_EQ(compounds[2].cues.size(), 2u);
  EXPECT_EQ(design.cues[static_cast<std::size_t>(compounds[2].cues[0])], "X2");
  // With a single phase, the first phase is also the last, so its compound is reported.
  EXPECT_EQ(TitlesOf(design, 1), (std::vector<std::string>{"AB+"}));
  // The last phase has only a single cue, so nothing is reported; the compound of the phase before
  // does not stand in for it.
  EXPECT_TRUE(TitlesOf(design, 2).empty());
}

// A phase begins one block after all those before it. The note tells the first phase that begins
// at different blocks: 2 and 3 blocks before phase 2 put it at blocks 3 and 4. In the last case
// phase 2 begins at block 3 in all groups, so the note is about phase 3.
TEST(DesignQueriesTest, APhaseBeginningAtOtherBlocksInTwoGroupsIsNoted) {
  const struct {
    const char* text;
    const char* note;
  } cases[] = {
      {"Blocking: 20A+ | 10AX+\nControl: 20B+ | 10AX+\n", ""},
      // Only the phases after the first begin somewhere; a group without a
      // phase has no say in it.
      {"G: 2A+ | A-\nH: 4A+\nK: 2B+/2A- | 3A- | B+\n", ""},
      {"G: 2A+ | A-\nH: 3B+ | B-\n",
       "note: phase 2 begins at block 3 in group G but at block 4 in group H, "
       "so the groups' block numbers differ (block_in_phase counts the blocks "
       "within each phase)"},
      {"G: 2A+ | A- | B+\nH: 2A+ | 2B- | A-\nK: 2A+ | 4B-\n",
       "note: phase 3 begins at block 4 in group G but at block 5 in group H, "
       "so the groups' block numbers differ (block_in_phase counts the blocks "
       "within each phase)"},
  };
  for (const auto& c : cases) {
    // An empty note means that the groups' block numbers agree.
    EXPECT_EQ(PhaseStartNote(Read(c.text)), c.note) << c.text;
  }
}

TEST(DesignQueriesTest, ADesignsParametersAreARunsUnlessItsUserGivesThem) {
  const Design design =
      Read("parameters: lambda=2 subjects=20.5 gamma=0.2\nG: A+\n");
  RunParameters given;
  given.gamma = 0.5f;
  given.lambda = 3;
  given.beta_e = 0.25f;
  // The braces set all the marks to false; without them their values would be undefined. A mark
  // says that the user gave the parameter, so the design must not replace it.
  ParameterMarks kept{};
  kept[static_cast<std::size_t>(Parameter::kGamma)] = true;
  // Lambda was also set above, but has no mark, so the design's 2 replaces the 3. A value that
  // differs from its default is not enough to keep it.
  const RunParameters used = WithDesignParameters(design, given, kept);
  EXPECT_EQ(used.gamma, 0.5f);    // given by its user
  EXPECT_EQ(used.lambda, 2.0f);   // the design's
  // 20.5 lies halfway between two whole numbers and goes to the even one, so 20 and not 21; 21.5
  // would go to 22.
  EXPECT_EQ(used.subjects, 20);   // the design's, rounded to even
  EXPECT_EQ(used.beta_e, 0.25f);  // not the design's to give
  // Neither the design nor the user gives beta_i, so it keeps its default.
  EXPECT_EQ(used.beta_i, 0.01f);
  // Without marks, each parameter that the design gives takes the design's value, gamma included.
  EXPECT_EQ(WithDesignParameters(design, given).gamma, 0.2f);
}

TEST(ReadDesignTest, EveryShippedDesignReads) {
  const std::filesystem::path folder =
      std::filesystem::path(PKHSIM_SOURCE_DIR) / "designs";
  int designs = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() != ".design") continue;
    SCOPED_TRACE(entry.path().string());
    // Opened as binary so that the reader gets the bytes as they are; text mode could change line
    // ends on Windows.
    std::ifstream file(entry.path(), std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(file), {}};
    const Design design = Read(text, entry.path().stem().string());
    // Read gives an empty design after an error, so this also fails for a file that was refused.
    EXPECT_FALSE(design.groups.empty());
    ++designs;
  }
  // Without a lower bound the test would pass on a folder with no designs in it, having checked
  // nothing.
  EXPECT_GE(designs, 7);
}

// Each text has to be refused with exactly this message and place. The place is where the reader
// finds out: a repeated cue is marked at its second use, and a missing sign just after the cues,
// so 10B at the end of a line of 12 bytes gives column 13.
TEST(ReadDesignTest, RefusesWhatCannotBeUsed) {
  // One byte longer than a name may be. Messages quote only its first 40 bytes, so an overlong
  // name cannot fill them.
  const std::string long_name(kMaxNameLength + 1, 'n');
  const struct {
    // A std::string and not a plain pointer, because some cases hold a NUL byte: they are built
    // with their length, where a pointer would end the text at the NUL.
    std::string text;
    int line, column;
    std::string message;
  } cases[] = {
      // Trial types.
      {"G: 10AX+/10B\n", 1, 13, "trial type has no '+' or '-'"},
      {"G: A+ / B / C-\n", 1, 10, "trial type has no '+' or '-'"},
      {"G: 0A+\n", 1, 4, "a count must be at least 1"},
      {"G: 00A+\n", 1, 4, "a count must be at least 1"},
      {"G: 2147483648A+\n", 1, 4,
       "count 2147483648 is too large: at most 2147483647"},
      {"G: 2147483647A+\n", 1, 4, "group \"G\" has more than 1048576 blocks"},
      {"G: 10+\n", 1, 6, "trial type has no cue"},
      {"G: 10 |\n", 1, 7, "expected a cue, found '|'"},
      {"G: A2+\n", 1, 5, "a count must come before the trial type's cues"},
      {"G: AXA+\n", 1, 6, "cue A appears twice in one trial type"},
      {"G: A(A)+\n", 1, 5, "cue A appears twice in one trial type"},
      {"G: A+B+\n", 1, 6,
       "expected '/' or '|' after the trial type, found 'B'"},
      {"G: ABCDEFGHIJKLMNOPQ+\n", 1, 20, "more than 16 cues in one trial type"},
      {"G: A+ * B+\n", 1, 7, "'*' is not part of the notation"},
      {"parameters:\nG: A+\n", 1, 12, "parameters: gives no parameter"},
      {"parameters: gama=0.2\nG: A+\n", 1, 13,
       "\"gama\" is not a parameter: parameters: gives gamma, beta_e, "
       "beta_i, startalpha, lambda and subjects"},
      {"parameters: beta-e=0.2\nG: A+\n", 1, 13,
       "write the parameter beta_e, not beta-e"},
      {"parameters: gamma 0.2\nG: A+\n", 1, 19,
       "expected '=' after gamma, found '0'"},
      {"parameters: gamma=\nG: A+\n", 1, 19,
       "expected gamma's value before the end of the line"},
      {"parameters: =1\nG: A+\n", 1, 13,
       "expected a parameter's name before '='"},
      {"parameters: gamma=0,2\nG: A+\n", 1, 19,
       "gamma \"0,2\" is not a number (such as 0.2, with '.' as decimal "
       "point)"},
      {"parameters: gamma=nan\nG: A+\n", 1, 19,
       "gamma \"nan\" is not a number (such as 0.2, with '.' as decimal "
       "point)"},
      {"parameters: beta_i=1e39\nG: A+\n", 1, 20,
       "beta_i \"1e39\" is beyond single precision"},
      {"parameters: subjects=3e9\nG: A+\n", 1, 22,
       "subjects \"3e9\" does not round to a whole number from -2147483648 "
       "to 2147483647"},
      {"G: A+\nparameters: lambda=0.1 gamma=1  lambda=2\n", 2, 33,
       "lambda is given twice in parameters: (first at column 13)"},
      {"parameters: gamma=1\nparameters: beta_e=1\nG: A+\n", 2, 1,
       "a second parameters: line; the first is line 1"},
      {"parameters: A+ | B+\n", 1, 1,
       "\"parameters\" is a keyword and cannot name a group"},
      {"G: 10X+ | test: 5X-\n", 1, 11,
       "\"test:\" is not a cue list: a phase holds trial types such as 5X-; "
       "phases have no labels"},
      {"G: train : 10A+/X-\n", 1, 4,
       "\"train:\" is not a cue list: a phase holds trial types such as 5X-; "
       "phases have no labels"},
      {"G: 10light+\n", 1, 6,
       "light reads as the cues l, i, g, h, t: write (light)+ for a cue named "
       "light"},
      {"G: A+/5?B(X)abc-\n", 1, 13,
       "abc reads as the cues a, b, c: write B(X)(abc)- for a cue named abc"},
      {"G: fixedA+\n", 1, 4,
       "fixed reads as the cues f, i, x, e, d: write fixed A+, with a space, "
       "for a phase in written order, or (fixed)A+ for a cue named fixed"},
      {"cues: l i g h A\nG: 10light+/A-\n", 2, 6,
       "light reads as the cues l, i, g, h, t: write (light)+ for a cue named "
       "light"},
      {"report: Xab(c)  tone\nG: X(tone)+\n", 1, 17,
       "tone reads as the cues t, o, n, e: write (tone) for a cue named tone"},
      {"G: 5X?-\n", 1, 6,
       "'?' marks a probe before the trial type's cues, as in 5?X-"},
      {"G: ?5X-\n", 1, 5, "the count comes before '?', as in 5?X-"},
      {"G: 5??X-\n", 1, 6, "expected a cue, found '?'"},
      {"G: 5?-\n", 1, 6, "trial type has no cue"},
      {"report: ?AB\nG: AB+\n", 1, 9, "expected a cue, found '?'"},
      {"G: A.B+\n", 1, 5, "'.' is not part of the notation"},
      // Parentheses.
      {"G: (A2+\n", 1, 4, "unbalanced '(': no ')' closes it"},
      {"G: A2)+\n", 1, 5, "a count must come before the trial type's cues"},
      {"G: A)+\n", 1, 5, "unbalanced ')'"},
      {"G: ()+\n", 1, 4, "empty cue name between '(' and ')'"},
      {"G: (A-2)+\n", 1, 6, "expected ')', found '-'"},
      {"G: (" + long_name + ")+\n", 1, 4,
       "cue name \"" + long_name.substr(0, 40) +
           "...\" is longer than 64 bytes"},
      // Phases and groups.
      {"G: A+ | | B+\n", 1, 9, "empty phase"},
      {"G: A+ |\n", 1, 8, "empty phase"},
      {"G:\n", 1, 3, "empty phase"},
      {"G: fixed | B+\n", 1, 10, "empty phase"},
      {"G: A+/\n", 1, 7, "empty trial type"},
      {"G: A+ // B+\n", 1, 8, "empty trial type"},
      {"G A+\n", 1, 3, "expected ':' after \"G\", found 'A'"},
      {"G\n", 1, 2, "expected ':' after \"G\" before the end of the line"},
      {"+: A+\n", 1, 1,
       "expected a group's name or design:, cues:, report:, parameters:, "
       "found '+'"},
      {"G: A+\n\nG: B+\n", 3, 1, "group \"G\" is already defined on line 1"},
      // Their files would collide where case is ignored.
      {"g: A+\nG: B+\n", 2, 1,
       "group \"G\" differs from group \"g\" (line 1) only in case: their "
       "files would be one on a disk that ignores case"},
      {"Pre-1: A+\nctl: A+\npRE-1: B+\n", 3, 1,
       "group \"pRE-1\" differs from group \"Pre-1\" (line 1) only in case: "
       "their files would be one on a disk that ignores case"},
      {"cues: A+ | B+\n", 1, 1,
       "\"cues\" is a keyword and cannot name a group"},
      {"report : A+|B+\n", 1, 1,
       "\"report\" is a keyword and cannot name a group"},
      {"# nothing\n\n", 1, 1, "the design has no group"},
      {"", 1, 1, "the design has no group"},
      {long_name + ": A+\n", 1, 1,
       "group name \"" + long_name.substr(0, 40) +
           "...\" is longer than 64 bytes"},
      // Keyword lines.
      {"design: A\ndesign: B\nG: A+\n", 2, 1,
       "a second design: line; the first is line 1"},
      {"cues: A\nG: A+\n cues: A\n", 3, 2,
       "a second cues: line; the first is line 1"},
      {"report: A\nreport: A\nG: A+\n", 2, 1,
       "a second report: line; the first is line 1"},
      {"design: \nG: A+\n", 1, 9,
       "expected the design's name before the end of the line"},
      {"design: My design\nG: A+\n", 1, 12,
       "expected the end of the line after the design's name, found 'd'"},
      {"cues: A B A\nG: A+\n", 1, 11, "cue A appears twice in the cues: line"},
      {"cues:\nG: A+\n", 1, 6, "cues: lists no cue"},
      {"cues: A 2\nG: A+\n", 1, 9, "expected a cue, found '2'"},
      {"cues: A B\nG: AB+ | X-\n", 2, 10,
       "cue X is not listed in cues: (line 1)"},
      {"report:\nG: A+\n", 1, 8, "report: lists no compound"},
      {"report: AB / A\nG: AB+\n", 1, 12, "expected a cue, found '/'"},
      {"report: ABA\nG: AB+\n", 1, 11, "cue A appears twice in one compound"},
      {"report: AB (A)B\nG: AB+\n", 1, 12, "report: lists column \"AB\" twice"},
      {"report: AB+ AB+\nG: AB+\n", 1, 13,
       "report: lists column \"AB+\" twice"},
      {"report: A+B\nG: AB+\n", 1, 11,
       "expected a space between compounds, found 'B'"},
      {"cues: A B X\nreport: AY\nG: AB+/X-\n", 2, 10,
       "cue Y of the report is not listed in cues: (line 1)"},
      {"report: AX\nBlocking: A+ | AX+\nControl: B+ | AB+\n", 1, 10,
       "group \"Control\" has no cue X to report"},
      {"report: AZ\nG: A+\n", 1, 10, "group \"G\" has no cue Z to report"},
      // Two compounds that would share a title.
      {"G: (AB)C+/A(BC)+\n", 1, 11,
       "group \"G\" would report column \"ABC+\" twice; list the columns in a "
       "report: line"},
      // Bytes.
      {"G: A+\nH: B\xC3\xA9+\n", 2, 5, "byte 0xC3 is not ASCII"},
      {std::string("G: A+ # a\0b\n", 12), 1, 10, "NUL byte"},
      {std::string("G: A+\0\n", 7), 1, 6, "NUL byte"},
      {"G: A+\rH: B+\n", 1, 6, "carriage return without a line feed after it"},
      {"G: A+\r", 1, 6, "carriage return without a line feed after it"},
      {"G: A+\x0B\n", 1, 6, "control character 0x0B"},
      // Columns count from the byte after a byte order mark; one elsewhere
      // is not ASCII.
      {"\xEF\xBB\xBFG: A+ *\n", 1, 7, "'*' is not part of the notation"},
      {"G: A+\n\xEF\xBB\xBFH: B+\n", 2, 1, "byte 0xEF is not ASCII"},
  };
  for (const auto& c : cases) {
    const DesignReadResult result = ReadDesign(c.text, "untitled");
    const DesignError* error = std::get_if<DesignError>(&result);
    // Ends the test if the text was read after all, since the lines below use the error through
    // this pointer.
    ASSERT_NE(error, nullptr) << c.text;
    // Position and message are compared together, and the place found is printed as well, because
    // a wrong column is hard to see in the text.
    EXPECT_EQ(*error, (DesignError{{c.line, c.column}, c.message}))
        << c.text << "\ngot " << error->position.line << ":"
        << error->position.column << ": " << error->message;
  }
}

// Results files are told by name, so only the built-in experiments may be
// named as the built-in design, however they are written.
TEST(ReadDesignTest, TheBuiltInDesignsNameIsForItsExperimentsOnly) {
  // Close to one of the built-in experiments but not equal to it: each block of its first phase
  // holds AB+ once, where the built-in one holds it twice.
  const std::string mine = "expt1: 96AB+/96XY+/96XY- | 64AY+/64AX-/64BY-\n";
  const struct {
    std::string text, default_name;
    TextPosition at;
    std::string message;
  } refused[] = {
      {"design: Kestrovane\n" + mine,
       "mine",
       {1, 9},
       "the design is named Kestrovane, the name of the built-in design, but "
       "its experiments differ from the built-in ones; give it a name of its "
       "own (a line such as design: MyDesign)"},
      {mine,
       "kestrovane",
       {1, 1},
       "the design is named kestrovane after its file, the name of the "
       "built-in design, but its experiments differ from the built-in ones; "
       "give it a name of its own (a line such as design: MyDesign)"},
  };
  for (const auto& c : refused) {
    const DesignReadResult result = ReadDesign(c.text, c.default_name);
    const DesignError* error = std::get_if<DesignError>(&result);
    ASSERT_NE(error, nullptr) << c.text;
    EXPECT_EQ(*error, (DesignError{c.at, c.message})) << c.text;
  }

  // The built-in text without its comments and with other spacing is still
  // the built-in design; the same experiments under another name are fine.
  std::string rewritten;
  // Goes through the text line by line and leaves out those that begin with #. Each step moves to
  // just after a newline, so the text must end with one for the loop to finish.
  for (std::size_t at = 0; at < BuiltInDesignText().size();) {
    const std::size_t end = BuiltInDesignText().find('\n', at);
    const std::string_view line = BuiltInDesignText().substr(at, end - at);
    // Two trailing spaces and an empty line are added after each line, which must not change what
    // is read.
    if (!line.starts_with("#")) rewritten += std::string(line) + "  \n\n";
    at = end + 1;
  }
  EXPECT_TRUE(std::holds_alternative<Design>(ReadDesign(rewritten, "x")));
  // The text refused above is read under a name of its own, so it was the name that was refused
  // and not the experiments.
  EXPECT_TRUE(std::holds_alternative<Design>(ReadDesign(mine, "mine")));
}

// A design of `groups` groups, each of `phases` phases of `text`.
std::string Repeated(int groups, int phases, const std::string& text) {
  // Writes groups G0, G1 and so on, one to a line: two phases of A+ give "G0: A+ | A+". The names
  // differ by number because a repeated group name would be refused before any limit is reached.
  std::string design;
  for (int g = 0; g < groups; ++g) {
    design += "G" + std::to_string(g) + ":";
    for (int p = 0; p < phases; ++p) design += (p == 0 ? " " : " | ") + text;
    design += "\n";
  }
  return design;
}

// Cues named (c0), (c1), ..., `first` to `last`, as one trial type.
std::string ManyCues(int first, int last) {
  // Both ends are included, so 0 to 15 gives 16 cues, the most a trial type may hold. The
  // parentheses are needed as the names are longer than a letter.
  std::string text;
  for (int c = first; c <= last; ++c) text += "(c" + std::to_string(c) + ")";
  return text;
}

// `trial_types` ("G: ...+/...+") with `count` before each trial type.
std::string Counted(const std::string& trial_types, const std::string& count) {
  // Puts the count after each space and each slash, the places where a trial type begins: "G:
  // (c0)+/(c1)+" with 5 becomes "G: 5(c0)+/5(c1)+". This works because the cue names contain
  // neither.
  std::string counted;
  for (const char c : trial_types) {
    counted += c;
    if (c == ' ' || c == '/') counted += count;
  }
  return counted;
}

// The limits hold exactly: the allowed most is read, one more is refused.
TEST(ReadDesignTest, LimitsHoldExactly) {
  std::string block_of_1024;
  // The same trial type 1024 times without a count, so the number of trial types reaches its limit
  // while a block still holds no more than 1024 trials.
  for (int t = 0; t < 1024; ++t) block_of_1024 += (t ? "/A+" : "A+");
  // 64 cues in one group, in trial types of 16.
  std::string cues_64 = "G: ";
  // Four trial types of 16 cues, since one alone could not hold 64. The numbers run on from one to
  // the next, so no cue is repeated.
  for (int c = 0; c < 4; ++c) {
    cues_64 += (c ? "/" : "") + ManyCues(16 * c, 16 * c + 15) + "+";
  }
  // 256 cues over four groups of 64.
  std::string cues_256;
  for (int g = 0; g < 4; ++g) {
    cues_256 += "G" + std::to_string(g) + ":";
    for (int c = 0; c < 4; ++c) {
      // Each group takes the next 64 numbers, and each trial type 16 of them: the last begins at
      // 64 x 3 + 16 x 3 = 240 and ends at 255.
      const int first = 64 * g + 16 * c;
      cues_256 += (c ? "/" : " ") + ManyCues(first, first + 15) + "+";
    }
    cues_256 += "\n";
  }
  std::string listed_256 = "cues: " + ManyCues(0, 255);
  // The longest allowed name, used in one case for a group, a cue and the design at once.
  const std::string name_64(kMaxNameLength, 'n');
  // Six bytes less than the limit, for the six of "G: A+" and its newline before it: together they
  // fill the limit exactly, and one more space passes it.
  const std::string padding(kMaxDesignBytes - 6, ' ');
  const struct {
    // The two texts of a case differ as little as possible, so that only the limit can decide.
    // Counts of 1023 and 1 have no common divisor but 1, so a block holds 1024 trials; 1024 and 1
    // make it 1025. With 64 cues, 65536 blocks are 4194304 values, and one block more adds 64.
    std::string allowed, refused;
    std::string message;
    // Where the first thing too many begins. In the case of 65 phases the first starts in column 5
    // and each later one 5 bytes on, so the last is at 5 + 64 x 5 = 325.
    int line, column;
  } cases[] = {
      {Repeated(1, 64, "A+"), Repeated(1, 65, "A+"),
       "more than 64 phases in one group", 1, 325},
      {"G: " + block_of_1024 + "\n", "G: " + block_of_1024 + "/A-\n",
       "more than 1024 trial types in one phase", 1,
       static_cast<int>(block_of_1024.size()) + 5},
      {"G: 1023A+/1B+\n", "G: 1024A+/1B+\n",
       "each block of this phase holds 1025 trials: at most 1024", 1, 4},
      {cues_64 + "\n", cues_64 + "/(c64)+\n",
       "group \"G\" has more than 64 cues", 1,
       static_cast<int>(cues_64.size()) + 2},
      {cues_256, cues_256 + "H: (c256)+\n", "more than 256 cues in the design",
       5, 4},
      {listed_256 + "\nG: (c0)+\n", listed_256 + "(c256)\nG: (c0)+\n",
       "more than 256 cues in the cues: line", 1,
       static_cast<int>(listed_256.size()) + 1},
      {"G: 1048576A+\n", "G: 1048575A+ | 2B+\n",
       "group \"G\" has more than 1048576 blocks", 1, 16},
      {Counted(cues_64, "65536") + "\n", Counted(cues_64, "65537") + "\n",
       "group \"G\" records 65537 blocks of 64 cues, 4194368 values: at most "
       "4194304",
       1, 1},
      {Repeated(256, 1, "A+"), Repeated(257, 1, "A+"),
       "more than 256 groups in the design", 257, 1},
      {name_64 + ": (" + name_64 + ")+\ndesign: " + name_64 + "\n",
       "design: " + name_64 + "n\nG: A+\n",
       "design name \"" + name_64.substr(0, 40) +
           "...\" is longer than 64 bytes",
       1, 9},
      {"G: A+\n" + padding, "G: A+\n" + padding + " ",
       "the design is longer than 1048576 bytes", 2,
       static_cast<int>(padding.size()) + 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    // Read records a failure if the allowed text is refused, and the empty design it then gives
    // fails here too.
    EXPECT_FALSE(Read(c.allowed).groups.empty());
    const DesignReadResult result = ReadDesign(c.refused, "untitled");
    const DesignError* error = std::get_if<DesignError>(&result);
    ASSERT_NE(error, nullptr);
    // A text past one limit may be near others, so the whole error is compared: a refusal for
    // another reason must not pass.
    EXPECT_EQ(*error, (DesignError{{c.line, c.column}, c.message}))
        << error->position.line << ":" << error->position.column << ": "
        << error->message;
  }
}

}  // namespace
}  // namespace pkhsim
