/*
 * Exercises the command-line parser of pkhsim-cli and its help texts. Argument lists go through
 * Parse into ParseArguments, and a test then checks either the fields of the returned Options or
 * the exact text of the UsageError thrown. Refusals are kept in tables walked by a loop, so a
 * changed message has to be changed in its table too. Several cases hold two mistakes at once and
 * so fix which one is reported first. The tests share no state and can run in any order.
 */
#include "cli/options.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace pkhsim::cli {
namespace {

// Taking a vector lets a test pass a braced list, including an empty one. The views point into
// string literals, which outlive both the vector and the returned Options.
Options Parse(std::vector<std::string_view> args) {
  return ParseArguments(args);
}

TEST(ParseArgumentsTest, DefaultsAreTheWindowsStartingEntries) {
  const Options o = Parse({});
  // EXPECT_EQ compares exactly, so the f suffix matters: 0.01 as a double is not equal to 0.01
  // rounded to single precision.
  EXPECT_EQ(o.params.gamma, 0.01f);
  EXPECT_EQ(o.params.beta_e, 0.01f);
  EXPECT_EQ(o.params.beta_i, 0.01f);
  EXPECT_EQ(o.params.startalpha, 0.5f);
  EXPECT_EQ(o.params.lambda, 1.0f);
  EXPECT_EQ(o.params.subjects, 20);
  EXPECT_EQ(o.params.model, LearningModel::PKH);
  // A seed that was not given is an empty optional rather than a number, so it cannot be confused
  // with one that was typed.
  EXPECT_FALSE(o.seed.has_value());
  EXPECT_FALSE(o.out.has_value());
}

// Mixes the two ways to attach a value, as the next argument or after an equals sign, with the
// hyphen and underscore forms of the beta names. The seed 99999 is also the highest one accepted;
// 100000 is refused in a later test.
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
  // 21.5 becomes 22 here and 20.5 becomes 20 below, so halves go to the even neighbour. Rounding
  // halves away from zero would give 21 for the second.
  EXPECT_EQ(o.params.subjects, 22);
  EXPECT_EQ(o.params.model, LearningModel::PKHPlus);
  EXPECT_EQ(o.seed, 99999);
  EXPECT_EQ(o.out, std::filesystem::path("/tmp"));
  // Covers the spellings the first call left out, --beta_e with a separate value and --beta-i with
  // an equals sign.
  EXPECT_EQ(Parse({"--beta_e", "0.7", "--beta-i=0.8"}).params.beta_i, 0.8f);
  EXPECT_EQ(Parse({"--subjects", "20.5"}).params.subjects, 20);
  // A value may start with a dash without being taken for an option, and the parser does not
  // refuse a negative count.
  EXPECT_EQ(Parse({"--subjects", "-5"}).params.subjects, -5);
  // 0 stands for "not given" in threads. It cannot be typed: --threads 0 is refused because the
  // range starts at 1.
  EXPECT_EQ(Parse({}).threads, 0);
  EXPECT_EQ(Parse({"--threads", "3"}).threads, 3);
  EXPECT_TRUE(Parse({"--quiet"}).quiet);
  EXPECT_TRUE(Parse({"-q"}).quiet);
  EXPECT_TRUE(Parse({"--help"}).help);
  EXPECT_TRUE(Parse({"--version"}).version);
}

TEST(ParseArgumentsTest, UnusableArgumentsNameTheOptionAndValue) {
  // The numeric cases follow the order of the checks. Text that is no finite number fails first,
  // then a size beyond a float, which ends near 3.4e38, so 1e39 fails. The whole-number range
  // comes last: 3e9 fits a float but is above 2147483647, while --subjects 1e39 already stops at
  // the float check.
  const struct {
    // The case with a NUL gives its length, 9, for seven characters of --gamma, the NUL and the x.
    // Built from the bare literal, the view would end at the NUL and read as a plain --gamma.
    std::vector<std::string_view> args;
    // An empty --out has two messages: nothing after the equals sign counts as a missing value,
    // while a separate empty argument is a value and is judged as a directory.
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
      {{"--model", "pkh"},
       "--model \"pkh\" must be PKH, PKH+ or a list of them"},
      {{"--threads", "0"},
       "--threads \"0\" must be a whole number from 1 to 1024"},
      {{"--threads", "two"},
       "--threads \"two\" must be a whole number from 1 to 1024"},
      {{"--out="}, "--out needs a value"},
      {{"--out", ""}, "--out \"\" is not a directory"},
      {{std::string_view("--gamma\0x", 9)},
       "an argument holds a NUL character"},
      // One file each: the first would be named and never written.
      {{"--subject-curves", "a.csv", "--subject-curves", "b.csv"},
       "--subject-curves is given more than once"},
      // --recover fits simulated data once; the spread is of a real fit.
      {{"fit", "--data", "d.csv", "--free", "gamma", "--recover",
        "--check-seeds", "2"},
       "--recover and --check-seeds cannot be given together: run the fit "
       "with --check-seeds and the recovery apart"},
  };
  for (const auto& c : cases) {
    try {
      // The result is dropped because only the exception matters. If none is thrown, control
      // reaches the failure below, which does not end the test, so the remaining cases still run.
      Parse(c.args);
      ADD_FAILURE() << "accepted: " << c.message;
    } catch (const UsageError& error) {
      // Wrapping what() in a std::string makes this compare characters; two char pointers would be
      // compared by address.
      EXPECT_EQ(std::string(error.what()), c.message);
    }
  }
}

// Each of the first four cases pairs a faulty value with a mistake in the line itself, or repeats
// an option, and expects the line's mistake to be reported. For example, --seed 0 is out of range,
// yet the --gamma without a value is named.
TEST(ParseArgumentsTest, NamesWhatIsWrongWithTheLineBeforeItsValues) {
  // Among bad values, the order typed does not count: --threads 0 comes first on the line, but
  // --seed is reported. --dpi 29 is also below its minimum of 30, yet the absent --size is named
  // first.
  const struct {
    std::vector<std::string_view> args;
    const char* message;
  } cases[] = {
      {{"--gamma", "abc", "--bogus"},
       "unknown option \"--bogus\" (see --help)"},
      {{"--seed", "0", "--gamma"}, "--gamma needs a value"},
      {{"sweep", "--seed", "x", "--seed", "2"},
       "--seed is given more than once"},
      {{"fit", "--starts", "0", "--free", "gamma", "--starts", "0"},
       "--starts is given more than once"},
      // Then the values in the order of the help.
      {{"--threads", "0", "--seed", "0"},
       "--seed \"0\" must be a whole number from 1 to 99999"},
      {{"--dpi", "29"}, "--dpi \"29\" needs a --size in centimetres (17x11cm)"},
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

// A plain run lets the last --seed win, whereas sweep refuses a second one, as the previous test
// shows.
TEST(ParseArgumentsTest, TakesTheLastOfARepeatedOptionAsItIsTyped) {
  // The values before the last are not read at all.
  const Options o =
      Parse({"--seed", "0", "--seed", "5", "--beta-e", "x", "--beta_e=0.25",
             "--plot", "--panels", "alfa", "--panels", "alpha", "--format",
             "jpg", "--format", "svg"});
  EXPECT_EQ(o.seed, 5);
  // Both spellings count as one option, so --beta_e=0.25 replaces the x given to --beta-e, and
  // that x raises no error.
  EXPECT_EQ(o.params.beta_e, 0.25f);
  // alfa is not a panel and jpg is not a format, so this passes only because the earlier values
  // are skipped, not merely overridden after being checked.
  EXPECT_EQ(o.picture.choice.panels,
            std::vector<plot::FigurePanel>{plot::FigurePanel::kAlpha});
  EXPECT_EQ(o.picture.format, plot::PictureFormat::kSvg);
  // Decimal whole numbers, with spaces around them: never octal or hex.
  EXPECT_EQ(Parse({"--seed", "010"}).seed, 10);
  EXPECT_EQ(Parse({"--threads", " 3\t"}).threads, 3);
  // The leading zero is accepted in the part before the slash as well, giving shard 2.
  EXPECT_EQ(Parse({"sweep", "--shard", "02/3"}).shard->shard, 2u);
  // Forms that common number readers would take but this parser does not: 0x10 is 16 in
  // hexadecimal, 0x1p-3 is 0.125 as a hexadecimal float, and +5 has an explicit plus sign.
  const struct {
    std::vector<std::string_view> args;
    const char* message;
  } refused[] = {
      {{"--seed", "0x10"},
       "--seed \"0x10\" must be a whole number from 1 to "
       "99999"},
      {{"--seed", "+5"},
       "--seed \"+5\" must be a whole number from 1 to "
       "99999"},
      {{"--gamma", "0x1p-3"}, "--gamma \"0x1p-3\" is not a number"},
      // A name, not the number of one.
      {{"--plot", "--format", "1"}, "--format \"1\" must be png, svg or pdf"},
      {{"sweep", "--blocks", "0"}, "--blocks \"0\" must be all or last"},
      {{"fit", "--data", "d.csv", "--free", "gamma", "--response", "2"},
       "--response \"2\" must be identity, linear or logistic"},
  };
  for (const auto& c : refused) {
    try {
      Parse(c.args);
      ADD_FAILURE() << "accepted: " << c.message;
    } catch (const UsageError& error) {
      EXPECT_EQ(std::string(error.what()), c.message);
    }
  }
}

TEST(ParseArgumentsTest, FitHelpIsShownWhateverTheValuesGiven) {
  // x is no whole number, the empty --gamma is no number, and the --data and --free from the usage
  // line are absent, yet --help wins over all of it.
  const Options fit = Parse({"fit", "--starts", "x", "--help", "--gamma", ""});
  // The command is set along with the help flag, so a caller can tell that the help of fit was
  // asked for.
  EXPECT_EQ(fit.command, Command::kFit);
  EXPECT_TRUE(fit.help);
}

TEST(ParseArgumentsTest, PicturesTakeAFormatAndASizeInPixelsOrCentimetres) {
  using plot::PictureFormat;
  const struct {
    std::vector<std::string_view> args;
    PictureFormat format;
    // Both are in the unit that centimetres selects and are stored as typed, not converted:
    // 17x11cm stays 17 and 11, although at 300 dpi it comes to about 2008 by 1299 pixels.
    double width, height;
    bool centimetres;
    // 0 for a size in pixels, where no resolution applies; a size in centimetres without --dpi
    // gets 300.
    int dpi;
  } cases[] = {
      {{"--plot", "--format", "svg", "--size", "1600x1000"},
       PictureFormat::kSvg,
       1600,
       1000,
       false,
       0},
      {{"--plot", "--format=pdf", "--size", "17x11cm"},
       PictureFormat::kPdf,
       17,
       11,
       true,
       300},
      {{"--plot", "--size", "8.5x12.25cm", "--dpi", "600"},
       PictureFormat::kPng,
       8.5,
       12.25,
       true,
       600},
      {{"plot", "--format", "svg", "--size", "600x10000", "f.txt"},
       PictureFormat::kSvg,
       600,
       10000,
       false,
       0},
      {{"sweep", "--plot", "--format", "pdf", "--size", "2000x3000"},
       PictureFormat::kPdf,
       2000,
       3000,
       false,
       0},
  };
  for (const auto& c : cases) {
    const Options options = Parse(c.args);
    // The last argument labels a failure; back() needs a non-empty list, which every case here
    // has.
    EXPECT_EQ(options.picture.format, c.format) << c.args.back();
    // ASSERT rather than EXPECT, since the lines below dereference the optional and must not run
    // when it is empty.
    ASSERT_TRUE(options.picture.size.has_value());
    EXPECT_EQ(options.picture.size->width, c.width);
    EXPECT_EQ(options.picture.size->height, c.height);
    EXPECT_EQ(options.picture.size->centimetres, c.centimetres);
    EXPECT_EQ(options.picture.size->dpi, c.dpi);
  }
  const Options plain = Parse({"--plot"});
  EXPECT_EQ(plain.picture.format, PictureFormat::kPng);
  // Without --size the field stays empty instead of holding a default size, so the choice is left
  // to the code that draws.
  EXPECT_FALSE(plain.picture.size.has_value());
  EXPECT_EQ(plain.picture.choice, plot::FigureChoice{});
}

TEST(ParseArgumentsTest, PicturesTakeTheirPanelsCuesAndComparison) {
  using plot::FigurePanel;
  // The panels are typed in the reverse of the order v_net, alpha, compounds used in the parser's
  // message, which shows that the typed order is kept. A plain run also accepts --cues together
  // with --compare, while the plot command refuses that pair.
  const Options run = Parse({"--plot", "--panels", "compounds,v_net", "--cues",
                             "A,X,AX", "--compare", "X,AX"});
  EXPECT_EQ(
      run.picture.choice.panels,
      (std::vector<FigurePanel>{FigurePanel::kCompounds, FigurePanel::kVNet}));
  EXPECT_EQ(run.picture.choice.cues,
            (std::vector<std::string>{"A", "X", "AX"}));
  EXPECT_EQ(run.picture.choice.compare, (std::vector<std::string>{"X", "AX"}));
  // The plot command, and fit below, take picture options without --plot, which a plain run
  // requires for --panels and --compare.
  const Options plot = Parse({"plot", "--compare", "X", "a.txt", "b.txt"});
  EXPECT_EQ(plot.picture.choice.compare, std::vector<std::string>{"X"});
  const Options fit =
      Parse({"fit", "--data", "d.csv", "--free", "gamma", "--format", "pdf",
             "--size", "8.5x6cm", "--panels", "v_net"});
  EXPECT_EQ(fit.picture.format, plot::PictureFormat::kPdf);
  EXPECT_EQ(fit.picture.size->width, 8.5);
  EXPECT_EQ(fit.picture.choice.panels,
            std::vector<FigurePanel>{FigurePanel::kVNet});
}

TEST(ParseArgumentsTest, UnusablePictureOptionsNameTheOptionAndValue) {
  // Used for sizes that are well formed but out of range. 599 and 10001 lie just outside; 600 and
  // 10000 themselves are accepted in an earlier test.
  const std::string pixels = " must have sides of 600 to 10000 pixels";
  // Used when the text itself cannot be read as a size. Fractions are allowed only in centimetres:
  // 1600.5x1000 fails while 8.5x12.25cm passes. The x must be lower case, and no space may precede
  // cm.
  const std::string form =
      " must be WIDTHxHEIGHT in pixels (1600x1000) or in centimetres "
      "(17x11cm)";
  // The upper limit in centimetres follows from the pixels: 10000 / 300 * 2.54 is 84.7. The lower
  // one stays at 4.0 for both resolutions, so it does not come from the 600 pixels, which would be
  // 5.08 cm at 300 dpi.
  const struct {
    std::vector<std::string_view> args;
    // A std::string, not a pointer as in the other tables, because some messages are joined from
    // two parts and a pointer into such a temporary would dangle.
    std::string message;
  } cases[] = {
      {{"--format", "jpg"}, "--format \"jpg\" must be png, svg or pdf"},
      {{"--format", "PNG"}, "--format \"PNG\" must be png, svg or pdf"},
      {{"--size", "1600"}, "--size \"1600\"" + form},
      {{"--size", "1600x"}, "--size \"1600x\"" + form},
      {{"--size", "x1000"}, "--size \"x1000\"" + form},
      {{"--size", "1600X1000"}, "--size \"1600X1000\"" + form},
      {{"--size", "1600.5x1000"}, "--size \"1600.5x1000\"" + form},
      {{"--size", "-1600x1000"}, "--size \"-1600x1000\"" + form},
      {{"--size", "17x11mm"}, "--size \"17x11mm\"" + form},
      {{"--size", "17.x11cm"}, "--size \"17.x11cm\"" + form},
      {{"--size", "17x11 cm"}, "--size \"17x11 cm\"" + form},
      {{"--size", "599x1000"}, "--size \"599x1000\"" + pixels},
      {{"--size", "1600x10001"}, "--size \"1600x10001\"" + pixels},
      // 10000 pixels at 300 dpi are 84.7 cm, at 2400 dpi 10.6 cm.
      {{"--size", "3.9x11cm"},
       "--size \"3.9x11cm\" must have sides of 4.0 to 84.7 cm at 300 dpi"},
      {{"--size", "17x11cm", "--dpi", "2400"},
       "--size \"17x11cm\" must have sides of 4.0 to 10.6 cm at 2400 dpi"},
      {{"--size", "17x11cm", "--dpi", "29"},
       "--dpi \"29\" must be a whole number from 30 to 2400"},
      {{"--dpi", "300"},
       "--dpi \"300\" needs a --size in centimetres (17x11cm)"},
      {{"--size", "1600x1000", "--dpi", "300"},
       "--dpi \"300\" needs a --size in centimetres (17x11cm)"},
      {{"tidy", "--format", "svg", "f.txt"},
       "unknown option \"--format\" (see --help)"},
      {{"--plot", "--panels", "v_net,alfa"},
       "--panels \"v_net,alfa\" names \"alfa\", which is not a panel "
       "(v_net, alpha, compounds)"},
      {{"--plot", "--panels", "v_net,,alpha"},
       "--panels \"v_net,,alpha\" has an empty item; give panels separated "
       "by single commas"},
      {{"--plot", "--panels", "alpha,alpha"},
       "--panels \"alpha,alpha\" names \"alpha\" twice"},
      {{"--plot", "--cues", "A,"},
       "--cues \"A,\" has an empty item; give cues and compounds separated "
       "by single commas"},
      {{"--plot", "--compare", ""},
       "--compare \"\" has an empty item; give cues and compounds separated "
       "by single commas"},
      {{"--panels", "v_net"}, "--panels is for pictures: give --plot too"},
      {{"--compare", "X"}, "--compare is for pictures: give --plot too"},
      {{"sweep", "--plot", "--cues", "A"},
       "unknown option \"--cues\" (see --help)"},
      {{"fit", "--data", "d.csv", "--free", "gamma", "--compare", "X"},
       "unknown option \"--compare\" (see --help)"},
      {{"fit", "--data", "d.csv", "--free", "gamma", "--recover", "--size",
        "17x11cm"},
       "--size is for pictures: --recover draws none"},
      {{"plot", "--compare", "X", "--cues", "A", "f.txt"},
       "--cues is for the pictures of single groups: name what to compare "
       "in --compare"},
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
  // Searches for the block as one piece, so the order of the options, the column of the defaults
  // and the line breaks are all fixed, not just the words. The leading newline ties the match to
  // the start of a line.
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
          "  --model LIST     PKH, PKH+ or PKH,PKH+ (each rule's files from "
          "the\n                   one seed)                                "
          "(default PKH)\n"
          "  --seed N         reuse the seed N (1 to 99999) of an earlier "
          "run;\n"),
      std::string::npos);
  EXPECT_NE(text.find("\n  --gamma, --beta_e, --beta_i, --startalpha, "
                      "--lambda, --subjects VALUES\n"),
            std::string::npos);
  EXPECT_NE(text.find("\n  --format, --size, --dpi, --threads, --quiet  as "
                      "above\n"),
            std::string::npos);
  // The help of fit is a separate text, so its shared options are checked again in its own
  // wording.
  const std::string fit = FitUsageText();
  EXPECT_TRUE(
      fit.starts_with("Usage: pkhsim-cli fit --data FILE --free NAMES"));
  EXPECT_NE(fit.find("\n  --max-evaluations N  simulations in all"),
            std::string::npos);
  EXPECT_NE(fit.find("\n  --gamma, --beta_e, --beta_i, --startalpha, "
                     "--lambda, --subjects X\n"
                     "                   the parameters not freed, as for a "
                     "run\n"
                     "  --design, --seed, --out, --threads, --quiet  as for a "
                     "run\n"),
            std::string::npos);
  // No line of either reaches beyond 80 columns.
  for (const std::string& help : {text, fit}) {
    std::size_t start = 0;
    // end is set in the loop condition, and each pass moves start just past the newline found. The
    // loop stops when no further newline exists.
    for (std::size_t end; (end = help.find('\n', start)) != std::string::npos;
         start = end + 1) {
      // The length excludes the newline, so a line of exactly 80 characters passes. The offending
      // line is printed because the numbers alone would not show where it is.
      EXPECT_LE(end - start, 80u) << help.substr(start, end - start);
    }
  }
}

}  // namespace
}  // namespace pkhsim::cli
