#include "cli/options.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace pkhsim::cli {
namespace {

Options Parse(std::vector<std::string_view> args) {
  return ParseArguments(args);
}

TEST(ParseArgumentsTest, DefaultsAreTheWindowsStartingEntries) {
  const Options o = Parse({});
  EXPECT_EQ(o.params.gamma, 0.01f);
  EXPECT_EQ(o.params.beta_e, 0.01f);
  EXPECT_EQ(o.params.beta_i, 0.01f);
  EXPECT_EQ(o.params.startalpha, 0.5f);
  EXPECT_EQ(o.params.lambda, 1.0f);
  EXPECT_EQ(o.params.subjects, 20);
  EXPECT_EQ(o.params.model, LearningModel::PKH);
  EXPECT_FALSE(o.seed.has_value());
  EXPECT_FALSE(o.out.has_value());
}

TEST(ParseArgumentsTest, ReadsEveryOptionInBothSpellings) {
  const Options o =
      Parse({"--gamma", "0.2", "--beta-e=0.3", "--beta_i", "0.4",
             "--startalpha=0.6", "--lambda", "2.5", "--subjects", "21.5",
             "--model", "PKH+", "--seed", "99999", "--out", "/tmp"});
  EXPECT_EQ(o.params.gamma, 0.2f);
  EXPECT_EQ(o.params.beta_e, 0.3f);
  EXPECT_EQ(o.params.beta_i, 0.4f);
  EXPECT_EQ(o.params.startalpha, 0.6f);
  EXPECT_EQ(o.params.lambda, 2.5f);
  EXPECT_EQ(o.params.subjects, 22);
  EXPECT_EQ(o.params.model, LearningModel::PKHPlus);
  EXPECT_EQ(o.seed, 99999);
  EXPECT_EQ(o.out, std::filesystem::path("/tmp"));
  EXPECT_EQ(Parse({"--beta_e", "0.7", "--beta-i=0.8"}).params.beta_i, 0.8f);
  EXPECT_EQ(Parse({"--subjects", "20.5"}).params.subjects, 20);
  EXPECT_EQ(Parse({"--subjects", "-5"}).params.subjects, -5);
  EXPECT_EQ(Parse({}).threads, 0);
  EXPECT_EQ(Parse({"--threads", "3"}).threads, 3);
  EXPECT_TRUE(Parse({"--quiet"}).quiet);
  EXPECT_TRUE(Parse({"-q"}).quiet);
  EXPECT_TRUE(Parse({"--help"}).help);
  EXPECT_TRUE(Parse({"--version"}).version);
}

TEST(ParseArgumentsTest, UnusableArgumentsNameTheOptionAndValue) {
  const struct {
    std::vector<std::string_view> args;
    const char* message;
  } cases[] = {
      {{"--gama", "1"}, "unknown option \"--gama\" (see --help)"},
      {{"extra"}, "unknown option \"extra\" (see --help)"},
      // A flag given a value is named as typed, not as the parser splits it.
      {{"-q=1"}, "unknown option \"-q=1\" (see --help)"},
      {{"--seed", "3", "-h=yes"}, "unknown option \"-h=yes\" (see --help)"},
      {{"--gamma"}, "--gamma needs a value"},
      {{"--gamma", "abc"}, "--gamma \"abc\" is not a number"},
      {{"--beta-e", ""}, "--beta-e \"\" is not a number"},
      {{"--beta_i=nan"}, "--beta_i \"nan\" is not a number"},
      {{"--lambda", "inf"}, "--lambda \"inf\" is not a number"},
      {{"--startalpha", "0,5"}, "--startalpha \"0,5\" is not a number"},
      {{"--gamma", "1e39"}, "--gamma \"1e39\" is beyond single precision"},
      {{"--lambda", "-1e39"}, "--lambda \"-1e39\" is beyond single precision"},
      {{"--subjects", "3e9"},
       "--subjects \"3e9\" is beyond the whole-number range"},
      {{"--subjects", "1e39"},
       "--subjects \"1e39\" is beyond single precision"},
      {{"--seed", "0"}, "--seed \"0\" must be a whole number from 1 to 99999"},
      {{"--seed", "100000"},
       "--seed \"100000\" must be a whole number from 1 to 99999"},
      {{"--seed", "7.5"},
       "--seed \"7.5\" must be a whole number from 1 to 99999"},
      {{"--model", "pkh"}, "--model \"pkh\" must be PKH or PKH+"},
      {{"--threads", "0"},
       "--threads \"0\" must be a whole number from 1 to 1024"},
      {{"--threads", "two"},
       "--threads \"two\" must be a whole number from 1 to 1024"},
      {{"--out="}, "--out needs a value"},
      {{"--out", ""}, "--out \"\" is not a directory"},
      {{std::string_view("--gamma\0x", 9)},
       "an argument holds a NUL character"},
  };
  for (const auto& c : cases) {
    try {
      Parse(c.args);
      ADD_FAILURE() << "accepted: " << c.message;
    } catch (const UsageError& error) {
      EXPECT_EQ(std::string(error.what()), c.message);
    }
  }
}

TEST(UsageTextTest, ListsEveryParameterWithItsDefault) {
  const std::string text = UsageText();
  EXPECT_NE(
      text.find(
          "\n"
          "  --gamma X        associability rate                       "
          "(default 0.01)\n"
          "  --beta_e X       excitatory learning rate                 "
          "(default 0.01)\n"
          "  --beta_i X       inhibitory learning rate                 "
          "(default 0.01)\n"
          "  --startalpha X   starting associability of every cue      "
          "(default 0.5)\n"
          "  --lambda X       outcome magnitude, rounded to a whole number "
          "(default 1)\n"
          "  --subjects X     simulated subjects, rounded to a whole number "
          "(default 20)\n"
          "  --model M        PKH or PKH+                              "
          "(default PKH)\n"
          "  --seed N         reuse the seed N (1 to 99999) of an earlier "
          "run;\n"),
      std::string::npos);
  EXPECT_NE(text.find("\n  --gamma, --beta_e, --beta_i, --startalpha, "
                      "--lambda, --subjects VALUES\n"),
            std::string::npos);
}

}  // namespace
}  // namespace pkhsim::cli
