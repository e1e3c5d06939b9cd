// Observed data read against a design: what the rows name, and every way a
// file can fail to fit the design, with its line.

#include "fit/observed_data.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/built_in_design.h"

namespace pkhsim::fit {
namespace {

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
  EXPECT_EQ(a.fields.front(), "a, b");
  EXPECT_EQ(a.line, 2);

  const Observation& ay = data.rows[1];
  EXPECT_EQ(ay.cue, std::nullopt);
  EXPECT_EQ(ay.compound, 0);  // expt2 reports AY+, AX-, BY-
  EXPECT_EQ(ay.block, 160);   // 96 blocks of phase 1, 64 of phase 2
  EXPECT_EQ(ay.value, -0.001);
  EXPECT_EQ(ay.weight, 0.25);
  EXPECT_EQ(ay.fields.front(), "two\nlines");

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

TEST(ObservedDataTest, DataThatDoesNotFitTheDesignIsOneLineNamingWhere) {
  const std::string header = "experiment,block,cue,value\r\n";
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {"", "d.csv:1:1: no header line"},
      {"experiment,block,cue\r\n2,1,A\r\n", "d.csv:1:1: no column \"value\""},
      {"experiment,block,cue,value,value\r\n",
       "d.csv:1:28: column \"value\" is given twice"},
      {header, "d.csv:2:1: the data has no rows"},
      {header + "5,1,A,0.1\r\n",
       "d.csv:2:1: experiment \"5\": design Kestrovane has no such group"},
      {header + "2,1,A,0.1\r\nexpt2,1,A,0.1\r\n",
       "d.csv:3:1: experiment \"expt2\": design Kestrovane has no such group"},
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
      {"experiment,block,cue,value,sem\r\n2,1,A,0.1,0\r\n",
       "d.csv:2:11: sem \"0\": must be a positive number"},
      {"experiment,block,cue,value,sem\r\n2,1,A,0.1,-1\r\n",
       "d.csv:2:11: sem \"-1\": must be a positive number"},
      {"experiment,block,cue,value,sem\r\n2,1,A,0.1,\r\n",
       "d.csv:2:11: sem \"\": must be a positive number"},
      // Squared, these would weigh the row nothing or infinitely.
      {"experiment,block,cue,value,sem\r\n2,1,A,0.1,5.70e277\r\n",
       "d.csv:2:11: sem \"5.70e277\": must be from 1e-150 to 1e150"},
      {"experiment,block,cue,value,sem\r\n2,1,A,0.1,1e-200\r\n",
       "d.csv:2:11: sem \"1e-200\": must be from 1e-150 to 1e150"},
      {"experiment,block,cue,value,sem\r\n2,1,A,0.1,inf\r\n",
       "d.csv:2:11: sem \"inf\": must be a positive number"},
      {header + "2,1,\"A,0.1\r\n", "d.csv:2:5: a quoted field is never closed"},
      {header + "2,1,\"A\"x,0.1\r\n",
       "d.csv:2:8: text after a quoted field's closing quote"},
      {header + "2,1,A\",0.1\r\n",
       "d.csv:2:6: a quote inside an unquoted field"},
  };
  for (const auto& c : cases) {
    try {
      ParseObservedData(c.text, "d.csv", BuiltInDesign());
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const DataError& error) {
      EXPECT_EQ(error.what(), c.message) << c.text;
    }
  }
}

}  // namespace
}  // namespace pkhsim::fit
