/*
 * Checks the comment lines that open and close a shard of sweep rows, and the digests that
 * identify rows, designs and grids. ShardLine and ShardEndLine write a line with its CR LF; their
 * parsers take the line without it and return an empty optional for text that departs from the
 * written form. The digests are compared as hexadecimal text, either with a known value or with
 * the digest of an equal or a changed input.
 */
#include "sweep/table.h"

#include <gtest/gtest.h>

#include <string>

namespace pkhsim::sweep {
namespace {

TEST(ShardLineTest, ReadsBackOnlyWhatItWrites) {
  ShardLabel label;
  label.shard = 3;
  label.shards = 8;
  // Shard 3 of 8 over 1000 points at 125 points each: 2 * 125 + 1 = 251 to 3 * 125 = 375.
  label.first = 251;
  label.last = 375;
  label.points = 1000;
  label.seed = 7;
  label.grid = "0123456789abcdef";
  label.version = "0.1.0";
  const std::string line = ShardLine(label);
  EXPECT_EQ(line,
            "# pkhsim sweep shard 3 of 8: points 251 to 375 of 1000; seed 7; "
            "grid 0123456789abcdef; pkhsim 0.1.0\r\n");
  // The last two characters are the CR LF, which the parser is not given.
  const std::optional<ShardLabel> read =
      ParseShardLine(line.substr(0, line.size() - 2));
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->shard, 3u);
  EXPECT_EQ(read->shards, 8u);
  EXPECT_EQ(read->first, 251u);
  EXPECT_EQ(read->last, 375u);
  EXPECT_EQ(read->points, 1000u);
  EXPECT_EQ(read->seed, 7);
  EXPECT_EQ(read->grid, "0123456789abcdef");
  EXPECT_EQ(read->version, "0.1.0");

  // Beside an unrelated and an empty line, each text breaks one rule: nothing may follow the
  // version, a number has no leading zero, and the grid digest is in lower case.
  for (const char* other : {
           "point,model,gamma",
           "# pkhsim sweep shard 3 of 8: points 251 to 375 of 1000; seed 7; "
           "grid 0123456789abcdef; pkhsim 0.1.0 extra",
           "# pkhsim sweep shard 03 of 8: points 251 to 375 of 1000; seed 7; "
           "grid 0123456789abcdef; pkhsim 0.1.0",
           "# pkhsim sweep shard 3 of 8: points 251 to 375 of 1000; seed 7; "
           "grid 0123456789ABCDEF; pkhsim 0.1.0",
           "",
       }) {
    EXPECT_FALSE(ParseShardLine(other).has_value()) << other;
  }
}

TEST(ShardEndLineTest, ReadsBackOnlyWhatItWrites) {
  // FNV-1a of "a": its published test vector.
  RowDigest digest;
  digest.Add("a");
  EXPECT_EQ(digest.Hex(), "af63dc4c8601ec8c");
  // In pieces, the same as whole.
  RowDigest whole, pieces;
  // The cut falls between CR and LF, so the digest has to carry its state from one Add to the next
  // and cannot depend on whole lines.
  whole.Add("1,PKH\r\n2,PKH\r\n");
  pieces.Add("1,PKH\r");
  pieces.Add("\n2,PKH\r\n");
  EXPECT_EQ(pieces.Hex(), whole.Hex());

  // The braces give the row count, then the digest.
  const std::string line = ShardEndLine({120, "0123456789abcdef"});
  EXPECT_EQ(line, "# end of shard: 120 rows; checksum 0123456789abcdef\r\n");
  const std::optional<ShardEnd> read =
      ParseShardEndLine(line.substr(0, line.size() - 2));
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->rows, 120u);
  EXPECT_EQ(read->digest, "0123456789abcdef");
  // In turn: a leading zero, capital digits, 15 digits in place of 16, a trailing space, a
  // negative count and an empty line.
  for (const char* other : {
           "# end of shard: 0120 rows; checksum 0123456789abcdef",
           "# end of shard: 120 rows; checksum 0123456789ABCDEF",
           "# end of shard: 120 rows; checksum 0123456789abcde",
           "# end of shard: 120 rows; checksum 0123456789abcdef ",
           "# end of shard: -1 rows; checksum 0123456789abcdef",
           "",
       }) {
    EXPECT_FALSE(ParseShardEndLine(other).has_value()) << other;
  }
}

TEST(ShardLineTest, ADesignOtherThanTheBuiltInOneEndsTheLine) {
  ShardLabel label;
  label.shard = 1;
  label.shards = 2;
  label.first = 1;
  label.last = 1;
  label.points = 2;
  label.seed = 3;
  label.grid = "0123456789abcdef";
  label.version = "0.1.0";
  // Setting the design fields adds a last part to the line; the first test leaves them unset and
  // its line ends with the version.
  label.design_digest = "fedcba9876543210";
  label.design_name = "my own design";
  const std::string line = ShardLine(label);
  EXPECT_EQ(line,
            "# pkhsim sweep shard 1 of 2: points 1 to 1 of 2; seed 3; "
            "grid 0123456789abcdef; pkhsim 0.1.0; design fedcba9876543210 "
            "my own design\r\n");
  const std::optional<ShardLabel> read =
      ParseShardLine(line.substr(0, line.size() - 2));
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->design_digest, "fedcba9876543210");
  // The name holds spaces and runs to the end of the line, which is why it has to come last.
  EXPECT_EQ(read->design_name, "my own design");
  // With a design part behind it, the version must end at the semicolon and not take in the rest.
  EXPECT_EQ(read->version, "0.1.0");
  // Refused for a design digest of 8 digits in place of 16, and for an empty name after the
  // digest.
  for (const char* other : {
           "# pkhsim sweep shard 1 of 2: points 1 to 1 of 2; seed 3; "
           "grid 0123456789abcdef; pkhsim 0.1.0; design fedcba98 x",
           "# pkhsim sweep shard 1 of 2: points 1 to 1 of 2; seed 3; "
           "grid 0123456789abcdef; pkhsim 0.1.0; design fedcba9876543210 ",
       }) {
    EXPECT_FALSE(ParseShardLine(other).has_value()) << other;
  }
  // FNV-1a of the empty text is its offset basis; texts differing in a
  // byte differ.
  EXPECT_EQ(DesignDigest(""), "cbf29ce484222325");
  EXPECT_NE(DesignDigest("G: A+\n"), DesignDigest("G: A-\n"));
}

TEST(GridDigestTest, TellsGridsAndBlocksApart) {
  const Grid defaults;
  std::array<Axis, kParameterCount> axes;
  // Starting from the default axes, the first comparisons below each change one thing against
  // base.
  for (std::size_t i = 0; i < kParameterCount; ++i) {
    axes[i] = defaults.axis(static_cast<Parameter>(i));
  }
  const std::string base = GridDigest(defaults, Blocks::kAll);
  EXPECT_EQ(base.size(), 16u);
  // Naming PKH and the default axes outright must give the digest of the default grid: what counts
  // is the content, not how the grid was built.
  EXPECT_EQ(GridDigest(Grid({LearningModel::PKH}, axes), Blocks::kAll), base);
  EXPECT_NE(GridDigest(defaults, Blocks::kLast), base);
  EXPECT_NE(GridDigest(Grid({LearningModel::PKHPlus}, axes), Blocks::kAll),
            base);
  // These two values stay in axes for the rest of the test, so the last two digests differ in
  // nothing but the scale.
  axes[0].values = {0.01f, 0.02f};
  EXPECT_NE(GridDigest(Grid({LearningModel::PKH}, axes), Blocks::kAll), base);
  // The same points given as a range or as a list are the same grid.
  axes[0].scale = Scale::kLinear;
  const std::string range =
      GridDigest(Grid({LearningModel::PKH}, axes), Blocks::kAll);
  axes[0].scale = Scale::kList;
  EXPECT_EQ(GridDigest(Grid({LearningModel::PKH}, axes), Blocks::kAll), range);
}

}  // namespace
}  // namespace pkhsim::sweep
