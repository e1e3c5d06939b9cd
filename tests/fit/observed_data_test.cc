// Observed data read against a design: what the rows name, and every way a
// file can fail to fit the design, with its line.

#include "fit/observed_data.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "model/built_in_design.h"
#include "pkhsim/design.h"

namespace pkhsim::fit {
namespace {

// Two groups of two phases: Pre's of 4 and 3 blocks, Long's of 2 and 6.
const Design& PhasedDesign() {
  static const Design design = std::get<Design>(ReadDesign(
      "design: LI\ncues: A X\nPre: 4X- | 3X+\nLong: 2A- | 6X+\n", "LI"));
  return design;
}

// The message ParseObservedData throws for `text`, or "accepted".
std::string Refusal(const std::string& text,
                    const Design& design = BuiltInDesign()) {
  try {
    ParseObservedData(text, "d.csv", design);
  } catch (const DataError& error) {
    return error.what();
  }
  return "accepted";
}

TEST(ObservedDataTest, RowsNameGroupsBlocksCuesAndCompounds) {
  // Columns in any order, others ignored (a quoted one holding a comma and
  // a line end), CR LF or LF line ends, a compound titled as in the files.
  const std::string text =
      "note,cue,value,block,experiment,sem\r\n"
      "\"a, b\",A,0.5,1,2,0.1\r\n"
      "\"two\nlines\",AY+,-1e-3,160,2,2\n"
      "x,Y2,0.25,1,1,0.5\r\n";
  const ObservedData data = ParseObservedData(text, "d.csv", BuiltInDesign());
  ASSERT_EQ(data.rows.size(), 3u);
  EXPECT_TRUE(data.has_sem);
  EXPECT_EQ(data.header.front(), "note");

  const Observation& a = data.rows[0];
  EXPECT_EQ(a.group, 2);
  EXPECT_EQ(a.block, 1);
  EXPECT_EQ(a.cue, 0);  // expt2's cues: A B X Y
  EXPECT_EQ(a.compound, std::nullopt);
  EXPECT_EQ(a.value, 0.5);
  EXPECT_DOUBLE_EQ(a.weight, 100);
  EXPECT_EQ(data.FieldsOf(a),
            (std::vector<std::string>{"a, b", "A", "0.5", "1", "2", "0.1"}));
  EXPECT_EQ(a.line, 2);

  const Observation& ay = data.rows[1];
  EXPECT_EQ(ay.cue, std::nullopt);
  EXPECT_EQ(ay.compound, 0);  // expt2 reports AY+, AX-, BY-
  EXPECT_EQ(ay.block, 160);   // 96 blocks of phase 1, 64 of phase 2
  EXPECT_EQ(ay.value, -0.001);
  EXPECT_EQ(ay.weight, 0.25);
  EXPECT_EQ(data.FieldsOf(ay).front(), "two\nlines");

  const Observation& y2 = data.rows[2];
  EXPECT_EQ(y2.group, 1);
  EXPECT_EQ(y2.cue, 7);  // A B X Y A2 B2 X2 Y2
  EXPECT_EQ(y2.line, 5);
  EXPECT_EQ(data.Groups(), (std::vector<std::int32_t>{1, 2}));

  const ObservedData unweighted = ParseObservedData(
      "experiment,block,cue,value\n3,1,X,1\n", "d.csv", BuiltInDesign());
  EXPECT_FALSE(unweighted.has_sem);
  EXPECT_EQ(unweighted.rows[0].weight, 1);
  EXPECT_EQ(unweighted.rows[0].sem, std::nullopt);
}

TEST(ObservedDataTest, SpacesCrsAndAByteOrderMarkAroundFieldsAreNoPartOfThem) {
  // The same data, written five ways: spaces and tabs around any field
  // (quoted or not), CR CR LF line ends, a byte order mark, a header name
  // followed by a space, blank lines of spaces.
  const std::string plain =
      "experiment,block,cue,value,sem\n2,1,A,0.5,0.1\n2,160,AY+,1,0.2\n";
  const std::string texts[] = {
      plain,
      " experiment ,\tblock, cue ,value , sem\t\n"
      " 2 , 1 ,\t\"A\" , 0.5 ,0.1 \n\"2\",160 , AY+ , \"1\" ,\" 0.2\"\n",
      "experiment,block,cue,\"value\",\"sem \"\n2,1,\" A\",0.5,0.1\n"
      "2,160,AY+,1,0.2\n",
      "experiment,block,cue,value,sem\r\r\n2,1,A,0.5,0.1\r\r\n"
      "2,160,AY+,1,0.2\r\r\n",
      "\xEF\xBB\xBF" + plain,
      "experiment,block,cue,value,sem \r\n \t\r\n2,1,A,0.5,0.1\r\n"
      "2,160,AY+,1,0.2",
  };
  for (const std::string& text : texts) {
    const ObservedData data = ParseObservedData(text, "d.csv", BuiltInDesign());
    EXPECT_EQ(data.header, (std::vector<std::string>{"experiment", "block",
                                                     "cue", "value", "sem"}))
        << text;
    EXPECT_TRUE(data.has_sem) << text;
    ASSERT_EQ(data.rows.size(), 2u) << text;
    EXPECT_EQ(data.rows[0].cue, 0) << text;
    EXPECT_EQ(data.rows[0].value, 0.5) << text;
    EXPECT_DOUBLE_EQ(data.rows[0].weight, 100) << text;
    EXPECT_EQ(data.rows[1].block, 160) << text;
    EXPECT_EQ(data.rows[1].compound, 0) << text;
    EXPECT_DOUBLE_EQ(data.rows[1].weight, 25) << text;
    EXPECT_EQ(data.FieldsOf(data.rows[1]),
              (std::vector<std::string>{"2", "160", "AY+", "1", "0.2"}))
        << text;
  }
  // Columns count from the byte after the mark.
  EXPECT_EQ(Refusal("\xEF\xBB\xBF"
                    "experiment,block,cue,valu\n2,1,A,1\n"),
            "d.csv:1:22: column \"valu\" resembles \"value\", a column the fit "
            "reads: correct its name, or rename it if it is another");
}

TEST(ObservedDataTest, APhaseColumnCountsBlocksWithinThePhase) {
  const Design& design = PhasedDesign();
  // Blocks 1 to 3 of Pre's second phase are its blocks 5 to 7.
  const ObservedData within = ParseObservedData(
      "experiment,phase,block,cue,value\nPre,2,1,X,0.1\nPre,2,3,X,0.3\n"
      "Pre,1,4,X,0\nLong,2,1,X,0.2\n",
      "d.csv", design);
  ASSERT_EQ(within.rows.size(), 4u);
  EXPECT_EQ(within.rows[0].block, 5);
  EXPECT_EQ(within.rows[1].block, 7);
  EXPECT_EQ(within.rows[2].block, 4);
  EXPECT_EQ(within.rows[3].group, 2);
  EXPECT_EQ(within.rows[3].block, 3);

  // The tidy CSV's form: block over the run beside block_in_phase, which
  // also stands alone.
  for (const std::string& text :
       {std::string("experiment,phase,block,block_in_phase,cue,value\n"
                    "Pre,2,6,2,X,0.1\nLong,2,8,6,X,0.1\n"),
        std::string("experiment,phase,block_in_phase,cue,value\n"
                    "Pre,2,2,X,0.1\nLong,2,6,X,0.1\n")}) {
    const ObservedData tidy = ParseObservedData(text, "d.csv", design);
    ASSERT_EQ(tidy.rows.size(), 2u);
    EXPECT_EQ(tidy.rows[0].block, 6) << text;
    EXPECT_EQ(tidy.rows[1].block, 8) << text;
  }

  const std::string header = "experiment,phase,block,cue,value\n";
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {header + "Pre,3,1,X,0\n",
       "d.csv:2:5: phase \"3\": group Pre has phases 1 to 2"},
      {header + "Pre,0,1,X,0\n",
       "d.csv:2:5: phase \"0\": group Pre has phases 1 to 2"},
      {header + "Pre,,1,X,0\n",
       "d.csv:2:5: phase \"\": group Pre has phases 1 to 2"},
      {header + "Pre,2,0,X,0\n",
       "d.csv:2:7: block \"0\": phase 2 of group Pre has blocks 1 to 3"},
      {header + "Pre,1,5,X,0\n",
       "d.csv:2:7: block \"5\": phase 1 of group Pre has blocks 1 to 4"},
      // Block 6 counted over the run lies in phase 2: the likely slip.
      {header + "Pre,2,6,X,0\n",
       "d.csv:2:7: block \"6\": phase 2 of group Pre has blocks 1 to 3; beside "
       "a phase column, block counts within the phase (for blocks counted "
       "over the run, drop the phase column or add block_in_phase)"},
      {"experiment,phase,block_in_phase,block,cue,value\nPre,2,2,2,X,0\n",
       "d.csv:2:9: block \"2\": block 2 of phase 2 is block 6 of group Pre "
       "counted over the run"},
      {"experiment,phase,block_in_phase,cue,value\nPre,2,4,X,0\n",
       "d.csv:2:7: block_in_phase \"4\": phase 2 of group Pre has blocks 1 to "
       "3"},
      {"experiment,block_in_phase,cue,value\nPre,2,X,0\n",
       "d.csv:1:12: column \"block_in_phase\" counts the blocks within a "
       "phase: give a phase column beside it"},
      {"experiment,phase,cue,value\nPre,2,X,0\n",
       "d.csv:1:1: no column \"block\""},
      // Long's phase 2 blocks 3 to 6 read as blocks within it, but as
      // blocks 3 to 6 over the run they lie in phase 2 too: data of the
      // tidy form that lost its block_in_phase, or not; it cannot tell.
      {header + "Long,1,1,A,0\nLong,2,3,X,0\nLong,2,6,X,0\n",
       "d.csv:3:8: block \"3\": beside a phase column, block counts within the "
       "phase, but every block of a later phase here also lies in its phase "
       "counted over the run, as the tidy CSV counts: name the column "
       "block_in_phase if it counts within the phase, or drop the phase "
       "column"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Refusal(c.text, design), c.message) << c.text;
  }
  // One block of the later phase that reads only within it settles it.
  EXPECT_EQ(Refusal(header + "Long,2,3,X,0\nLong,2,2,X,0\n", design),
            "accepted");
}

TEST(ObservedDataTest, DataThatDoesNotFitTheDesignIsOneLineNamingWhere) {
  const std::string header = "experiment,block,cue,value\r\n";
  const std::string with_sem = "experiment,block,cue,value,sem\r\n";
  const std::string long_cue(100, 'Q');
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {"", "d.csv:1:1: no header line"},
      {"experiment,block,cue\r\n2,1,A\r\n", "d.csv:1:1: no column \"value\""},
      {"experiment,block,cue,value,value\r\n",
       "d.csv:1:28: column \"value\" is given twice"},
      {"experiment,block,cue,value, value \r\n",
       "d.csv:1:29: column \"value\" is given twice"},
      {header, "d.csv:2:1: the data has no rows"},
      {header + "5,1,A,0.1\r\n",
       "d.csv:2:1: experiment \"5\": design Kestrovane has no such group (its "
       "groups are 1 to 4; give --design FILE|NAME for a design of your "
       "own)"},
      {header + "2,1,A,0.1\r\nexpt2,1,A,0.1\r\n",
       "d.csv:3:1: experiment \"expt2\": design Kestrovane has no such group "
       "(its groups are 1 to 4; give --design FILE|NAME for a design of your "
       "own)"},
      {header + "2,0,A,0.1\r\n",
       "d.csv:2:3: block \"0\": must be a block from 1 to 160 of group 2"},
      {header + "2,161,A,0.1\r\n",
       "d.csv:2:3: block \"161\": must be a block from 1 to 160 of group 2"},
      {header + "2,1.5,A,0.1\r\n",
       "d.csv:2:3: block \"1.5\": must be a block from 1 to 160 of group 2"},
      {header + "2,1,A2,0.1\r\n",
       "d.csv:2:5: cue \"A2\": group 2 has no such cue or reported compound"},
      {header + "2,1,YA+,0.1\r\n",
       "d.csv:2:5: cue \"YA+\": group 2 has no such cue or reported compound"},
      {header + "2,1,A,abc\r\n",
       "d.csv:2:7: value \"abc\": is not a finite number"},
      {header + "2,1,A,\r\n", "d.csv:2:7: value \"\": is not a finite number"},
      {header + "2,1,A,0,5\r\n",
       "d.csv:2:1: the row has 5 fields, the header 4"},
      {header + "2,1,A\r\n", "d.csv:2:1: the row has 3 fields, the header 4"},
      {with_sem + "2,1,A,0.1,0\r\n",
       "d.csv:2:11: sem \"0\": must be a positive number"},
      {with_sem + "2,1,A,0.1,-1\r\n",
       "d.csv:2:11: sem \"-1\": must be a positive number"},
      {with_sem + "2,1,A,0.1,\r\n",
       "d.csv:2:11: sem \"\": must be a positive number"},
      // Squared, these would weigh the row nothing or infinitely.
      {with_sem + "2,1,A,0.1,5.70e277\r\n",
       "d.csv:2:11: sem \"5.70e277\": must be from 1e-150 to 1e150"},
      {with_sem + "2,1,A,0.1,1e-200\r\n",
       "d.csv:2:11: sem \"1e-200\": must be from 1e-150 to 1e150"},
      {with_sem + "2,1,A,0.1,inf\r\n",
       "d.csv:2:11: sem \"inf\": must be a positive number"},
      // Values whose weighted squares would overflow the sum of squares.
      {header + "2,1,A,1e308\r\n",
       "d.csv:2:7: value \"1e308\": must be from -1e150 to 1e150"},
      {header + "2,1,A,-2e150\r\n",
       "d.csv:2:7: value \"-2e150\": must be from -1e150 to 1e150"},
      {with_sem + "2,1,A,1e200,1e-150\r\n",
       "d.csv:2:7: value \"1e200\": with sem \"1e-150\", value/sem must be "
       "from -1e150 to 1e150"},
      {header + "2,1,\"A,0.1\r\n", "d.csv:2:5: a quoted field is never closed"},
      {header + "2,1,\"A\"x,0.1\r\n",
       "d.csv:2:8: text after a quoted field's closing quote"},
      {header + "2,1,A\",0.1\r\n",
       "d.csv:2:6: a quote inside an unquoted field"},
      // The same observation twice, here through a compound's title.
      {header + "2,1,A,0.1\r\n2,2,A,0.1\r\n\r\n2,160,AY+,0\r\n 2,1,A,0.2\r\n"
                "2,160,AY+,1\r\n",
       "d.csv:6:1: the row names the same group, block and cue as line 2"},
      // Line ends of CR alone; a CR inside a line.
      {"experiment,block,cue,value\r2,1,A,0.1\r",
       "d.csv:1:27: a line ends in CR alone: lines must end in LF or CR LF"},
      {header + "2,1\r,A,0.1\r\n",
       "d.csv:2:4: a line ends in CR alone: lines must end in LF or CR LF"},
      // Fields quoted with at most 80 characters, bytes that are not
      // printable ASCII escaped.
      {header + "2,1," + long_cue + ",0\r\n",
       "d.csv:2:5: cue \"" + long_cue.substr(0, 77) +
           "...\": group 2 has no such cue or reported compound"},
      {header + std::string("2,1,A\0B\xFF\t\\,0\r\n", 14),
       "d.csv:2:5: cue \"A\\x00B\\xFF\\t\\\\\": group 2 has no such cue or "
       "reported compound"},
      {header + "2,1,\"A\nB\",0\r\n",
       "d.csv:2:5: cue \"A\\nB\": group 2 has no such cue or reported "
       "compound"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Refusal(c.text), c.message) << c.text;
  }
}

TEST(ObservedDataTest, AColumnNameNearOneItReadsIsRefusedNamingIt) {
  const struct {
    std::string name;
    std::string message;  // empty when the column is ignored
  } cases[] = {
      // A damaged sem would leave the fit unweighted.
      {"sen", "d.csv:1:28: column \"sen\" resembles \"sem\""},
      {"s\xFFm", "d.csv:1:28: column \"s\\xFFm\" resembles \"sem\""},
      {"SEM", "d.csv:1:28: column \"SEM\" resembles \"sem\""},
      {"se", "d.csv:1:28: column \"se\" resembles \"sem\""},
      {"phse", "d.csv:1:28: column \"phse\" resembles \"phase\""},
      {"block_in_phaze",
       "d.csv:1:28: column \"block_in_phaze\" resembles "
       "\"block_in_phase\""},
      {"modle", "d.csv:1:28: column \"modle\" resembles \"model\""},
      {"subjekt", "d.csv:1:28: column \"subjekt\" resembles \"subject\""},
      // Within one edit of a short name or two of a longer, nothing else.
      {"sd", ""},
      {"age", ""},
      {"note", ""},
      {"notes", ""},
      {"", ""},
      // Columns of the tidy CSV, a sweep table and a fit's predictions.
      {"alpha", ""},
      {"v_net_sd", ""},
      {"n", ""},
      {"seed", ""},
      {"subjects", ""},
      {"residual", ""},
  };
  for (const auto& c : cases) {
    const std::string text =
        "experiment,block,cue,value," + c.name + "\n2,1,A,0.5,1\n";
    const std::string refusal = Refusal(text);
    if (c.message.empty()) {
      EXPECT_EQ(refusal, "accepted") << c.name;
    } else {
      EXPECT_EQ(refusal, c.message +
                             ", a column the fit reads: correct its name, or "
                             "rename it if it is another")
          << c.name;
    }
  }
}

TEST(ObservedDataTest, ColumnsThatSplitTheRowsMayHoldOneValue) {
  // The tidy CSV's model and parameters, a sweep's point, a subject.
  const std::string header =
      "model,experiment,block,cue,value,point,subject,gamma\n";
  EXPECT_EQ(Refusal(header + "PKH,2,1,A,0,1,s1,0.1\nPKH,2,2,A,0,1,s1,0.10\n"),
            "accepted");
  const struct {
    std::string rows;
    std::string message;
  } cases[] = {
      {"PKH,2,1,A,0,1,s1,0.1\nPKH+,2,2,A,0,1,s1,0.1\n",
       "d.csv:3:1: model \"PKH+\": the rows name more than one model (\"PKH\" "
       "on line 2): the fit takes one set of means"},
      {"PKH,2,1,A,0,1,s1,0.1\nPKH,2,2,A,0,2,s1,0.1\n",
       "d.csv:3:13: point \"2\": the rows name more than one point (\"1\" on "
       "line 2): the fit takes one set of means"},
      {"PKH,2,1,A,0,1,s1,0.1\nPKH,2,2,A,0,1,s2,0.1\n",
       "d.csv:3:15: subject \"s2\": the rows name more than one subject "
       "(\"s1\" on line 2): the fit takes one set of means"},
      {"PKH,2,1,A,0,1,s1,0.1\nPKH,2,2,A,0,1,s1,0.2\n",
       "d.csv:3:18: gamma \"0.2\": the rows name more than one gamma (\"0.1\" "
       "on line 2): the fit takes one set of means"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Refusal(header + c.rows), c.message) << c.rows;
  }
}

TEST(ObservedDataTest, ATextPastTheLargestFileIsRefused) {
  std::string text = "experiment,block,cue,value\n2,1,A,0\n";
  text.resize(kMaxDataBytes + 1, '\n');
  EXPECT_EQ(Refusal(text),
            "d.csv: larger than 64 MiB (67108864 bytes), the largest data "
            "file read");
}

}  // namespace
}  // namespace pkhsim::fit
