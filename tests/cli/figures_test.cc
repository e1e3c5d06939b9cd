// The runner's figures of results: what it checks of --panels, --cues and
// --compare against a design before it runs, the groups it compares (of
// one run only), and the pictures a run, plot, fit and sweep write.

#include "cli/figures.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <variant>
#include <vector>

#include "pkhsim/design.h"
#include "tests/support/cli_run.h"
#include "tests/support/temp_dir.h"

namespace pkhsim::cli {
namespace {

using plot::FigurePanel;
using testing_support::Outcome;
using testing_support::ReadFile;
using testing_support::RunCli;
using testing_support::TempDir;

// Blocking as shipped, and a design of one group without compounds.
Design Blocking() {
  // std::get throws std::bad_variant_access when ReadDesign hands back its other alternative, so a
  // mistake in this text fails the calling test at once. The cases below lean on two facts of it:
  // B is a cue of Control alone, and AX is the one reported compound.
  return std::get<Design>(
      ReadDesign("design: Blocking\ncues: A B X\nreport: AX\n"
                 "Blocking: 20A+ | 10AX+\nControl: 20B+ | 10AX+\n",
                 "blocking"));
}

// ChoiceProblem is given one choice per case and must return the whole message, or an empty string
// when the choice can be drawn. The messages list the design's cues and compounds, so a change to
// the text in Blocking() changes them too.
TEST(FiguresTest, AChoiceIsCheckedAgainstTheDesignsGroups) {
  const struct {
    // The braces of a case fill this in order: panels, cues, compared series. A list left empty
    // sets no limit, as the first case shows by leaving out all three.
    plot::FigureChoice choice;
    std::string problem;  // empty: drawn
  } cases[] = {
      {{}, ""},
      {{{FigurePanel::kCompounds, FigurePanel::kVNet}, {"X", "AX"}, {"X"}}, ""},
      // B only in Control: Blocking's picture still has X.
      {{{}, {"B", "X"}, {}}, ""},
      {{{}, {"A", "Q"}, {}},
       "--cues \"A,Q\" names \"Q\", which no group of design Blocking has "
       "(cues A, B, X; compounds AX)"},
      {{{}, {}, {"AY+"}},
       "--compare \"AY+\" names \"AY+\", which no group of design Blocking "
       "has (cues A, B, X; compounds AX)"},
      {{{}, {"B"}, {}},
       "--cues \"B\": group Blocking has none of them, so its picture would "
       "be empty"},
      {{{FigurePanel::kCompounds}, {"A"}, {}},
       "--panels \"compounds\" asks for compounds, which no group of design "
       "Blocking has of --cues"},
      {{{FigurePanel::kVNet}, {}, {"AX"}},
       "--compare \"AX\" has nothing to draw in --panels \"v_net\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ChoiceProblem(c.choice, Blocking()), c.problem);
  }
  // This design has no compound to report, so its message is shorter than in the case above, where
  // AX exists and is ruled out by --cues "A"; there the text ends in "of --cues".
  const Design latent = std::get<Design>(ReadDesign(
      "design: Latent\ncues: A X\nPre: 4X- | 2X+\nControl: 4A- | 2X+\n",
      "latent"));
  EXPECT_EQ(ChoiceProblem({{FigurePanel::kCompounds}, {}, {}}, latent),
            "--panels \"compounds\" asks for compounds, which no group of "
            "design Latent has");
}

// A group's table as a results file of one run holds it.
ComparedFile FileOf(const std::string& path, const std::string& group,
                    std::vector<std::string> cues, std::int32_t seed = 5,
                    double gamma = 0.01,
                    std::optional<LearningModel> model = LearningModel::PKH) {
  // v_net and alpha are flat lists of rows times cues values: two rows of the cues A, B and X make
  // 6. If rows is changed here, the factor 2 in both sizes has to change with it.
  ComparedFile file;
  file.path = path;
  file.table.seed = seed;
  file.table.gamma = gamma;
  file.table.subjects = 20;
  // cues is moved from here, so the sizes below are taken from the table's own cue_names; the
  // length of cues is unspecified after this line.
  file.table.cue_names = std::move(cues);
  file.table.rows = 2;
  file.table.v_net.assign(2 * file.table.cue_names.size(), 0.5);
  file.table.alpha.assign(2 * file.table.cue_names.size(), 0.5);
  // The first two values are source.design and source.group, which a test below overwrites to get
  // a file of another design or of an unknown group.
  file.table.source = {"Blocking", group, {1, 1}};
  file.model = model;
  return file;
}

// CheckOneRun returns quietly when the files belong together and otherwise throws
// std::runtime_error with the message. Each refused case departs from an acceptable pair in one
// respect, so its message points to a single check.
TEST(FiguresTest, OnlyTheGroupsOfOneRunAreCompared) {
  const ComparedFile blocking = FileOf("b.txt", "Blocking", {"A", "X"});
  const ComparedFile control = FileOf("c.txt", "Control", {"A", "B", "X"});
  // B is a cue of Control alone and the pair is still accepted: a series has to be in at least one
  // of the files, not in both.
  EXPECT_NO_THROW(CheckOneRun({blocking, control}, {"X", "B"}));
  // As a copy of control it agrees with blocking in seed, gamma and rule, which leaves the design
  // as the difference that is refused.
  ComparedFile other_design = control;
  other_design.table.source.design = "Overshadowing";
  ComparedFile unknown = control;
  unknown.table.source.group.clear();
  const struct {
    std::vector<ComparedFile> files;
    std::vector<std::string> series;
    std::string message;
  } cases[] = {
      {{blocking, FileOf("c.txt", "Control", {"X"}, 6)},
       {"X"},
       "\"b.txt\" was run with seed 5, \"c.txt\" with 6: --compare draws the "
       "groups of one run"},
      {{blocking, FileOf("c.txt", "Control", {"X"}, 5, 0.02)},
       {"X"},
       "\"b.txt\" was run with gamma 0.01, \"c.txt\" with 0.02: --compare "
       "draws the groups of one run"},
      {{blocking,
        FileOf("c.txt", "Control", {"X"}, 5, 0.01, LearningModel::PKHPlus)},
       {"X"},
       "\"b.txt\" was run with PKH, \"c.txt\" with PKH+: --compare draws the "
       "groups of one run of one rule"},
      {{blocking, other_design},
       {"X"},
       "\"b.txt\" holds a group of design Blocking, \"c.txt\" one of "
       "Overshadowing: --compare draws the groups of one run of one design"},
      {{blocking, FileOf("d.txt", "Blocking", {"A", "X"})},
       {"X"},
       "\"b.txt\" and \"d.txt\" hold the same group Blocking"},
      {{blocking, unknown},
       {"X"},
       "\"c.txt\": cannot tell which group it holds (give --design "
       "FILE|NAME)"},
      {{blocking, control},
       {"X", "Y"},
       "--compare \"X,Y\" names \"Y\", which none of the files has"},
  };
  // ADD_FAILURE does not end the test, so one case wrongly accepted does not hide the others. An
  // exception of another type than std::runtime_error is not caught here and fails the test.
  for (const auto& c : cases) {
    try {
      CheckOneRun(c.files, c.series);
      ADD_FAILURE() << "accepted: " << c.message;
    } catch (const std::runtime_error& error) {
      EXPECT_EQ(std::string(error.what()), c.message);
    }
  }
  // A file whose name tells no rule is taken as of the others'.
  ComparedFile renamed = control;
  renamed.model.reset();
  EXPECT_NO_THROW(CheckOneRun({blocking, renamed}, {"X"}));
}

// Whatever order the files come in, the groups go in the design's; a
// group the design does not name last.
TEST(FiguresTest, ComparedFilesTakeTheDesignsOrder) {
  // The design names Blocking before Control. Other comes first in its case, to show that an
  // unknown group is moved to the end and not left where it stood.
  const struct {
    std::vector<std::string> given;
    std::vector<std::string> ordered;
  } cases[] = {
      {{"Control", "Blocking"}, {"Blocking", "Control"}},
      {{"Blocking", "Control"}, {"Blocking", "Control"}},
      {{"Other", "Control", "Blocking"}, {"Blocking", "Control", "Other"}},
  };
  for (const auto& c : cases) {
    std::vector<ComparedFile> files;
    for (const std::string& group : c.given) {
      files.push_back(FileOf(group + ".txt", group, {"X"}));
    }
    // The files are reordered in place, so the group names are read back from the same vector
    // afterwards.
    PutInDesignOrder(files, Blocking());
    std::vector<std::string> groups;
    for (const ComparedFile& file : files) {
      groups.push_back(file.table.source.group);
    }
    EXPECT_EQ(groups, c.ordered);
  }
}

TEST(FiguresTest, AComparedTableKeepsOnlyItsSeriesInOrder) {
  ResultsTable table;
  table.cue_names = {"A", "B", "X"};
  table.compound_titles = {"AX", "BX"};
  table.rows = 2;
  // The values run row by row with one column for each cue: 1, 2, 3 are A, B, X of the first row
  // and 4, 5, 6 those of the second. Dropping B therefore leaves 1, 3, 4, 6.
  table.v_net = {1, 2, 3, 4, 5, 6};
  table.alpha = {7, 8, 9, 10, 11, 12};
  // There are two columns here, AX and BX, so keeping BX takes the second value of each row, 14
  // and 16. The deviations are cut the same way, to 0.8 and 1.0.
  table.compounds = {13, 14, 15, 16};
  table.v_net_sd = {0.1, 0.2, 0.3, 0.4, 0.5, 0.6};
  table.alpha_sd = table.v_net_sd;
  table.compounds_sd = {0.7, 0.8, 0.9, 1.0};
  // Cues and compounds are asked for in one list, and against the table's order. The result has A
  // before X, so it is the table's order that counts and not that of the request.
  const ResultsTable only = OnlySeries(table, {"BX", "X", "A"});
  EXPECT_EQ(only.cue_names, (std::vector<std::string>{"A", "X"}));
  EXPECT_EQ(only.compound_titles, std::vector<std::string>{"BX"});
  EXPECT_EQ(only.v_net, (std::vector<double>{1, 3, 4, 6}));
  EXPECT_EQ(only.alpha, (std::vector<double>{7, 9, 10, 12}));
  EXPECT_EQ(only.compounds, (std::vector<double>{14, 16}));
  EXPECT_EQ(only.v_net_sd, (std::vector<double>{0.1, 0.3, 0.4, 0.6}));
  EXPECT_EQ(only.compounds_sd, (std::vector<double>{0.8, 1.0}));
}

// The width and height an SVG's root declares.
std::string SvgSize(const std::string& svg) {
  // The leading space keeps names such as stroke-width from matching. The first match is taken, so
  // the root's width has to come before any other in the text.
  const std::size_t width = svg.find(" width=\"");
  // Nine is the length of the searched text with its space and quote, so the outer search starts
  // at the height's value and stops at its closing quote.
  const std::size_t end = svg.find('"', svg.find(" height=\"") + 9);
  // The piece runs from just after the space through that closing quote, as in width="85mm"
  // height="60mm"; this needs height to follow width.
  return svg.substr(width + 1, end - width);
}

// The steps build on one another: the first run leaves files of seed 5 that the plot commands read
// from the same folder, so its status is asserted before going on.
TEST(FiguresTest, ARunComparesItsGroupsAndPlotComparesItsFiles) {
  const TempDir dir;
  const Outcome run = RunCli(
      dir.path(), {"--design", "latent_inhibition", "--seed", "5", "--plot",
                   "--compare", "X", "--format", "svg", "--size", "8.5x6cm"});
  ASSERT_EQ(run.status, 0) << run.err;
  // The whole list is compared, so its order counts: each group's results file and then its
  // picture, with the comparison after both groups.
  EXPECT_EQ(run.out,
            "seed 5\nPKH LatentInhibition Preexposed.txt\n"
            "PKH LatentInhibition Preexposed.svg\n"
            "PKH LatentInhibition Control.txt\n"
            "PKH LatentInhibition Control.svg\n"
            "PKH LatentInhibition compare X.svg\n");
  const std::string svg = ReadFile(dir / "PKH LatentInhibition compare X.svg");
  EXPECT_EQ(SvgSize(svg), "width=\"85mm\" height=\"60mm\"");
  // The angle brackets make the match a whole text element, the series name followed by its group.
  for (const char* entry : {">X Preexposed<", ">X Control<"}) {
    EXPECT_NE(svg.find(entry), std::string::npos) << entry;
  }

  // The same from the files, as PDF; with files of another run refused,
  // nothing written.
  const Outcome plot =
      RunCli(dir.path(), {"plot", "--compare", "X", "--format", "pdf",
                          "PKH LatentInhibition Control.txt",
                          "PKH LatentInhibition Preexposed.txt"});
  ASSERT_EQ(plot.status, 0) << plot.err;
  // No --design is given, yet the picture's name holds the design. It is also the one file listed:
  // the single files get no pictures of their own here.
  EXPECT_EQ(plot.out, "PKH LatentInhibition compare X.pdf\n");
  // With the design, its groups in its order: Preexposed first.
  const Outcome ordered = RunCli(
      dir.path(), {"plot", "--design", "latent_inhibition", "--compare", "X",
                   "--format", "svg", "PKH LatentInhibition Control.txt",
                   "PKH LatentInhibition Preexposed.txt"});
  ASSERT_EQ(ordered.status, 0) << ordered.err;
  const std::string legend =
      ReadFile(dir / "PKH LatentInhibition compare X.svg");
  // find returns npos, the largest value, for a text that is not there. A missing Preexposed would
  // fail the comparison below, but a missing Control would pass it, so that one is asserted first.
  ASSERT_NE(legend.find(">X Control<"), std::string::npos);
  EXPECT_LT(legend.find(">X Preexposed<"), legend.find(">X Control<"));
  // The run with seed 6 needs a folder of its own, because it writes files of the same names as
  // the first.
  const TempDir other;
  ASSERT_EQ(RunCli(other.path(),
                   {"--design", "latent_inhibition", "--seed", "6", "-q"})
                .status,
            0);
  const std::string control =
      (other / "PKH LatentInhibition Control.txt").string();
  const Outcome mixed =
      RunCli(dir.path(), {"plot", "--compare", "X", "--format", "png",
                          "PKH LatentInhibition Preexposed.txt", control});
  EXPECT_EQ(mixed.status, 1);
  EXPECT_EQ(mixed.err,
            "pkhsim-cli: \"PKH LatentInhibition Preexposed.txt\" "
            "was run with seed 5, \"" +
                control +
                "\" with 6: --compare draws the groups of one "
                "run\n");
  // None of the earlier steps wrote a PNG, so a picture found here could come from the refused
  // command alone.
  EXPECT_FALSE(
      std::filesystem::exists(dir / "PKH LatentInhibition compare X.png"));
}

TEST(FiguresTest, AChoiceThatDrawsNothingIsRefusedBeforeTheRun) {
  const TempDir dir;
  const Outcome run = RunCli(dir.path(), {"--design", "blocking", "--seed", "5",
                                          "--plot", "--cues", "B"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err,
            "pkhsim-cli: --cues \"B\": group Blocking has none of them, so its "
            "picture would be empty\n");
  // Not even the results files are there, so the choice was refused before anything was written.
  EXPECT_TRUE(dir.Entries().empty());
  // plot tells it of each file.
  ASSERT_EQ(
      RunCli(dir.path(), {"--design", "blocking", "--seed", "5", "-q"}).status,
      0);
  const Outcome plot =
      RunCli(dir.path(), {"plot", "--cues", "B", "PKH Blocking Blocking.txt"});
  // The cue is checked against the results file here, and the status is 1, where the run above
  // gave 2 for a choice its design rules out.
  EXPECT_EQ(plot.status, 1);
  EXPECT_NE(plot.err.find("pkhsim-cli: \"PKH Blocking Blocking.txt\": --cues "
                          "\"B\" names none of its cues and compounds (A, X; "
                          "AX)\n"),
            std::string::npos)
      << plot.err;
  EXPECT_FALSE(std::filesystem::exists(dir / "PKH Blocking Blocking.png"));
}

// What a command prints on its standard output; empty when it fails.
std::string Output(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  // fread returns 0 at the end of the output or on an error, which ends the loop; a short last
  // piece is appended at its true length.
  while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) {
    out.append(buffer, n);
  }
  // pclose waits for the command and returns its status. Anything but 0 discards what was read, so
  // a program that is not installed looks the same as one that printed nothing.
  return pclose(pipe) == 0 ? out : std::string();
}

TEST(FiguresTest, FitAndSweepDrawAsAsked) {
  const TempDir dir;
  testing_support::WriteFile(dir / "observed.csv",
                             "experiment,block,cue,value\r\n"
                             "Preexposed,50,X,0.3\r\nControl,50,X,0.4\r\n"
                             "Control,60,X,0.5\r\n");
  // One start and 30 evaluations keep the fit short; the test looks at the pictures and not at the
  // fitted gamma.
  const Outcome fit = RunCli(dir.path(), {"fit",
                                          "--data",
                                          "observed.csv",
                                          "--free",
                                          "gamma",
                                          "--design",
                                          "latent_inhibition",
                                          "--seed",
                                          "5",
                                          "--starts",
                                          "1",
                                          "--max-evaluations",
                                          "30",
                                          "--response",
                                          "logistic",
                                          "--format",
                                          "pdf",
                                          "--size",
                                          "17x11cm",
                                          "--quiet"});
  ASSERT_EQ(fit.status, 0) << fit.err;
  // A PDF point is 1/72 inch, so 17 cm is 17 / 2.54 × 72 = 481.89 points and 11 cm is 311.811, the
  // page size expected below.
  const std::string info =
      Output("pdfinfo " +
             testing_support::ShellQuoted((dir / "fit-Control.pdf").string()) +
             " 2>&1");
  // 17 × 11 cm exactly, and no complaint of pdfinfo about the file.
  EXPECT_NE(info.find("Page size:       481.89 x 311.811 pts"),
            std::string::npos)
      << info;
  // Leaving out the first letter matches "Error" and "error" alike. Empty output passes this line,
  // but it has already failed the check of the page size.
  EXPECT_EQ(info.find("rror"), std::string::npos) << info;
  EXPECT_TRUE(std::filesystem::exists(dir / "fit-Preexposed.pdf"));

  // A design without compounds: each group drawn by its cues.
  const Outcome sweep =
      RunCli(dir.path(), {"sweep", "--design", "latent_inhibition", "--gamma",
                          "0.01,0.1", "--seed", "5", "--plot", "--quiet"});
  ASSERT_EQ(sweep.status, 0) << sweep.err;
  // Two values of gamma are swept, but the pictures go by group and not by value.
  EXPECT_TRUE(std::filesystem::exists(dir / "sweep-Preexposed.png"));
  EXPECT_TRUE(std::filesystem::exists(dir / "sweep-Control.png"));
}

}  // namespace
}  // namespace pkhsim::cli
