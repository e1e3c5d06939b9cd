/*
 * Drives an ExplorerWindow through its own widgets, menus and keys, and checks what it runs,
 * draws, saves and remembers. The fixture supplies the clock, dialogs and settings, and FakeRuns
 * sits between the window's scheduler and the engine: it records requests, can hold a run back,
 * and returns empty results unless real_ is set. A test makes a change, waits until the run it
 * started is drawn, then reads the figure; results arrive as events from other threads, so reading
 * sooner would find the older curves. A second window over the same settings acts out a new start,
 * and the command line runner supplies bytes to compare saved files with.
 */
#include "explorer/explorer_window.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QSlider>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <QTextBrowser>
#include <QTextDocumentFragment>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "explorer/figure_view.h"
#include "explorer/model_dialog.h"
#include "explorer/parameter_panel.h"
#include "model/simulation.h"
#include "tests/support/cli_run.h"
#include "tests/support/temp_dir.h"

namespace pkhsim::explorer {
namespace {

using testing_support::ReadFile;
using testing_support::RunCli;
using testing_support::TempDir;

// Waits, handling events, until `condition` holds: true once it does. The
// bound is only there so that a failing test ends; far beyond any run here.
template <typename Condition>
bool WaitUntil(Condition condition) {
  // The limit is in milliseconds. Results reach the window as posted events, so a plain sleep here
  // would leave the condition as it was until the time ran out.
  return QTest::qWaitFor(condition, 60000);
}

// Every request the window asked to run, and a way to hold runs back.
class FakeRuns {
 public:
  // The function captures this and is called on the runs' threads, so this object has to outlive
  // them; what they share with the test is kept under lock_.
  RunScheduler::RunFunction Function() {
    return [this](const ExplorerRequest& request, const StopFlag& stop) {
      // Each run has a thread of its own, which ends once the run's result
      // is posted to the window.
      thread_local const ThreadEnd end{this};
      {
        // The request goes on record before a possible hold, so a test can wait for
        // requests().size() to know that a run is under way. The lock ends with this block; kept
        // through the hold or the engine's run, it would block requests() and Release().
        const std::lock_guard guard(lock_);
        requests_.push_back(request);
      }
      // hold_ and real_ are read without the lock. That works because the tests set them before
      // they make a window, and so before a run thread exists.
      if (hold_ && hold_(request)) {
        std::unique_lock guard(lock_);
        // Bounded, so that a failing test cannot hang on a held run.
        released_.wait_for(guard, std::chrono::seconds(20),
                           [this] { return release_; });
        // wait_for has taken the lock again when it returns, so this write is guarded. The stop
        // flag is read here, after the hold, to tell whether the window asked for a stop while the
        // run was held.
        stopped_when_released_ = stop.stop_requested();
      }
      // An empty result is enough for tests that look at requests, entries or tabs, and spares
      // them the engine's time. Tests that read curves set real_.
      return real_ ? RunForExplorer(request, stop) : ExplorerResult{};
    };
  }

  // Gives a copy made under the lock, since a run thread may append to the list while the test
  // still looks at it.
  std::vector<ExplorerRequest> requests() {
    const std::lock_guard guard(lock_);
    return requests_;
  }
  // The flag stays set once released, so a run that matches hold_ later passes straight through.
  // It is changed under the lock because the waiting run tests it there; otherwise the wake-up
  // could fall between that test and the wait.
  void Release() {
    {
      const std::lock_guard guard(lock_);
      release_ = true;
    }
    released_.notify_all();
  }
  bool stopped_when_released() {
    const std::lock_guard guard(lock_);
    return stopped_when_released_;
  }
  // Runs whose thread has ended: their results wait in the window's event
  // queue, if not handled already.
  std::size_t ended() {
    // Comparing this count with requests().size() tells that the recorded runs are over. A test
    // that needs their results handled as well has to send the posted events afterwards.
    const std::lock_guard guard(lock_);
    return ended_;
  }

  // Run the real engine rather than return nothing.
  bool real_ = false;
  // Requests for which to wait for Release().
  std::function<bool(const ExplorerRequest&)> hold_;

 private:
  // Counts a run in its destructor, which a thread_local object runs when its thread exits. An
  // ordinary local would count at the return of the run function, before the caller had the result
  // to post.
  struct ThreadEnd {
    FakeRuns* runs;
    ~ThreadEnd() {
      const std::lock_guard guard(runs->lock_);
      ++runs->ended_;
    }
  };

  std::mutex lock_;
  std::condition_variable released_;
  bool release_ = false;
  bool stopped_when_released_ = false;
  std::size_t ended_ = 0;
  std::vector<ExplorerRequest> requests_;
};

class ExplorerWindowTest : public ::testing::Test {
 protected:
  // Captures this and passes settings_ by pointer, so windows made from it in one test share their
  // settings, reports and recorded runs. That sharing is what lets a second window stand for a new
  // start of the program.
  ExplorerServices Services() {
    ExplorerServices services;
    services.run = runs_.Function();
    // A constant in place of the real clock makes the first seed the same in each test;
    // StartsWithTheDefaultsAndRunsAtOnce repeats the number to work out that seed.
    services.clock_state = [] { return std::uint64_t{20261222}; };
    services.report = [this](QWidget*, const QString& text) {
      reports_.push_back(text);
    };
    services.settings = &settings_;
    // chosen_file_ is read when the dialog would open, so a test can change the answer after the
    // window is made.
    services.choose_design_file = [this](QWidget*) { return chosen_file_; };
    return services;
  }

  // The tabs' titles, left to right.
  static std::vector<std::string> TabTitles(const ExplorerWindow& window) {
    const auto* tabs = window.findChild<QTabWidget*>();
    std::vector<std::string> titles;
    for (int i = 0; i < tabs->count(); ++i) {
      titles.push_back(tabs->tabText(i).toStdString());
    }
    return titles;
  }

  // The action of `menu` (an object name) whose text is `text`.
  static QAction* MenuAction(const ExplorerWindow& window, const char* menu,
                             const QString& text) {
    for (QAction* action :
         window.findChild<QMenu*>(QLatin1String(menu))->actions()) {
      if (action->text() == text) return action;
    }
    return nullptr;
  }

  // Writes `text` as the file `name` in the test's folder; its path.
  std::filesystem::path WriteDesign(const char* name, const char* text) {
    const std::filesystem::path path = dir_ / name;
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before its path is handed out. Binary mode keeps the line ends as written.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  // Waits until the window has drawn `request`.
  static bool WaitForDrawn(
      const ExplorerWindow& window,
      const std::function<bool(const ExplorerRequest&)>& is) {
    // The predicate is given a request only once something has been drawn. It holds at once if the
    // present drawing already fits, so a predicate that accepts everything is good for the first
    // drawing and no later one.
    return WaitUntil([&] { return window.drawn() && is(*window.drawn()); });
  }

  // Replaces the entry's text as one edit, as a paste does.
  static void Type(NumberEntry* entry, const QString& text) {
    // With the whole text selected, insert() puts the new text in its place; an empty `text` just
    // deletes the selection and leaves the entry empty.
    auto* edit = entry->findChild<QLineEdit*>();
    edit->selectAll();
    edit->insert(text);
  }

  // Declared first because settings_ takes its file name from it. It is also destroyed last, so
  // the folder is still there when QSettings writes out its pending changes at its own end.
  TempDir dir_;
  QSettings settings_{QString::fromStdString((dir_ / "settings.ini").string()),
                      QSettings::IniFormat};
  FakeRuns runs_;
  std::vector<QString> reports_;
  QString chosen_file_;  // what the file dialog answers
};

// TabTitles gives the raw tab texts, so the ampersands that mark the mnemonics belong to the
// expected titles.
const std::vector<std::string> kBuiltInTabs = {
    "Experiment &1", "Experiment &2", "Experiment &3", "Experiment &4"};

TEST_F(ExplorerWindowTest, StartsWithTheDefaultsAndRunsAtOnce) {
  ExplorerWindow window(Services());
  ASSERT_TRUE(WaitForDrawn(window, [](const auto&) { return true; }));
  const ExplorerRequest& drawn = *window.drawn();
  // The parameters are compared with float literals and for exact equality: 0.01f is the same
  // number as the entry's 0.01 read in single precision, while a double 0.01 would differ.
  EXPECT_EQ(drawn.params.gamma, 0.01f);
  EXPECT_EQ(drawn.params.beta_e, 0.01f);
  EXPECT_EQ(drawn.params.beta_i, 0.01f);
  EXPECT_EQ(drawn.params.startalpha, 0.5f);
  EXPECT_EQ(drawn.params.lambda, 1.0f);
  EXPECT_EQ(drawn.params.subjects, 20);
  EXPECT_EQ(drawn.rule, Rule::kPKH);
  // The seed drawn from the clock as a run draws one.
  RandomSource clock(20261222);
  EXPECT_EQ(drawn.seed, DrawSeed(clock));
  // One run in all: filling the entries while the window is built must not start a run per entry.
  EXPECT_EQ(runs_.requests().size(), 1u);
}

// The expected parameters build up from case to case. Each wait asks for all six of them, so an
// edit that disturbed another entry, or lost an earlier change, would end in a failed wait.
TEST_F(ExplorerWindowTest, EachParameterChangeRunsWithExactlyThatChange) {
  ExplorerWindow window(Services());
  ASSERT_TRUE(WaitForDrawn(window, [](const auto&) { return true; }));
  // The entry numbers follow the panel's order: gamma, beta_e, beta_i, startalpha, lambda,
  // subjects. Subjects may be typed with a fraction and are rounded: 21.5 runs with 22.
  const struct {
    int entry;
    const char* text;
    std::function<void(RunParameters&)> expect;
  } cases[] = {
      {0, "0.2", [](RunParameters& p) { p.gamma = 0.2f; }},
      {1, "0.03", [](RunParameters& p) { p.beta_e = 0.03f; }},
      {2, "1e-3", [](RunParameters& p) { p.beta_i = 0.001f; }},
      {3, "0.75", [](RunParameters& p) { p.startalpha = 0.75f; }},
      {4, "2.5", [](RunParameters& p) { p.lambda = 2.5f; }},
      {5, "21.5", [](RunParameters& p) { p.subjects = 22; }},
  };
  RunParameters expected = window.drawn()->params;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Type(window.parameters()->entry(c.entry), QString::fromLatin1(c.text));
    c.expect(expected);
    ASSERT_TRUE(WaitForDrawn(window, [&](const ExplorerRequest& r) {
      return r.params.gamma == expected.gamma &&
             r.params.beta_e == expected.beta_e &&
             r.params.beta_i == expected.beta_i &&
             r.params.startalpha == expected.startalpha &&
             r.params.lambda == expected.lambda &&
             r.params.subjects == expected.subjects;
    }));
  }
  // Typed key by key, every text on the way that can be used runs.
  auto* gamma = window.parameters()->entry(0)->findChild<QLineEdit*>();
  // The selection makes the first key replace the old text. On the way to 0.35 the entry holds
  // texts such as 0 and 0.3, whose runs may be overtaken, so the wait is for the last value alone.
  gamma->selectAll();
  QTest::keyClicks(gamma, QStringLiteral("0.35"));
  ASSERT_TRUE(WaitForDrawn(
      window, [](const auto& r) { return r.params.gamma == 0.35f; }));
  // The seed and the rule are changes too.
  window.findChild<QSpinBox*>(QStringLiteral("Seed"))->setValue(4242);
  ASSERT_TRUE(
      WaitForDrawn(window, [](const auto& r) { return r.seed == 4242; }));
  window.findChild<QRadioButton*>(QStringLiteral("RulePKHPlus"))->click();
  // The seed is checked again because changing the rule must keep it; the two rules can be
  // compared only under the same random numbers.
  ASSERT_TRUE(WaitForDrawn(window, [](const auto& r) {
    return r.rule == Rule::kPKHPlus && r.seed == 4242;
  }));
}

TEST_F(ExplorerWindowTest, OnlyTheNewestRunIsDrawnAndOlderOnesAreStopped) {
  // Holds the run for 0.3 and lets the first run and the one for 0.4 through, so the older run is
  // certain to end after the newer.
  runs_.hold_ = [](const ExplorerRequest& r) { return r.params.gamma == 0.3f; };
  ExplorerWindow window(Services());
  ASSERT_TRUE(WaitForDrawn(window, [](const auto&) { return true; }));
  Type(window.parameters()->entry(0), QStringLiteral("0.3"));
  // The first request is the start's, the second the held one. Typing 0.4 before the second is on
  // record could stop it before it reached the hold, and the test would no longer cover a late
  // result.
  ASSERT_TRUE(WaitUntil([&] { return runs_.requests().size() == 2; }));
  Type(window.parameters()->entry(0), QStringLiteral("0.4"));
  ASSERT_TRUE(WaitForDrawn(
      window, [](const auto& r) { return r.params.gamma == 0.4f; }));
  // The older run ends after the newer one was drawn: it was asked to stop,
  // and its result is not drawn.
  runs_.Release();
  ASSERT_TRUE(
      WaitUntil([&] { return runs_.ended() == runs_.requests().size(); }));
  // Delivers the late result, if it is still queued. Without this the last check could pass simply
  // because the window had not been given the old result yet.
  QCoreApplication::sendPostedEvents();
  EXPECT_TRUE(runs_.stopped_when_released());
  EXPECT_EQ(window.drawn()->params.gamma, 0.4f);
}

// Unlike a newer value, a refused one brings no run to replace the old one. The run in flight must
// be stopped all the same, since its result would no longer belong to what the entry shows.
TEST_F(ExplorerWindowTest, ARefusedEntryStopsTheRunInFlight) {
  runs_.hold_ = [](const ExplorerRequest& r) { return r.params.subjects == 7; };
  ExplorerWindow window(Services());
  const RunScheduler* scheduler = window.findChild<RunScheduler*>();
  ASSERT_TRUE(WaitForDrawn(window, [](const auto&) { return true; }));
  Type(window.parameters()->entry(5), QStringLiteral("7"));
  ASSERT_TRUE(WaitUntil([&] { return runs_.requests().size() == 2; }));
  Type(window.parameters()->entry(5), QStringLiteral("2147483647"));
  // No events are handled between the edit and this check, so the refusal has to end the run
  // within the edit itself.
  EXPECT_FALSE(scheduler->running());
  runs_.Release();
  ASSERT_TRUE(WaitUntil([&] { return runs_.ended() == 2; }));
  QCoreApplication::sendPostedEvents();
  EXPECT_TRUE(runs_.stopped_when_released());
  // The start's run and the one for 7 subjects; the refused text added none.
  EXPECT_EQ(runs_.requests().size(), 2u);
  // The curves of the defaults' run stay.
  EXPECT_EQ(window.drawn()->params.subjects, 20);
}

TEST_F(ExplorerWindowTest, AnEntryThatCannotBeUsedIsShownAndStartsNothing) {
  ExplorerWindow window(Services());
  // A run starts at once on a change, and is under way until its result
  // is back.
  const RunScheduler* scheduler = window.findChild<RunScheduler*>();
  ASSERT_NE(scheduler, nullptr);
  // Waits by the scheduler and not by the drawing: going back to the former value gives the same
  // request as the one drawn, which a wait on drawn() would take for finished at once.
  const auto finished = [&] {
    return WaitUntil([&] { return !scheduler->running(); });
  };
  ASSERT_TRUE(finished());
  const struct {
    int entry;
    const char* text;
    const char* refusal;
  } cases[] = {
      {0, "abc", "Type mismatch: not a number"},
      {1, "0,5", "Type mismatch: not a number"},  // no group separators
      {3, "1e39", "Overflow: beyond the single-precision range"},
      {4, "3e9", "Overflow: beyond the whole-number range"},
      {5, "", "Type mismatch: not a number"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ParameterPanel* panel = window.parameters();
    // Counted before the refused text, so the comparison at the end of the case covers both edits.
    const std::size_t runs = runs_.requests().size();
    const QString before = panel->entry(c.entry)->text();
    Type(panel->entry(c.entry), QString::fromLatin1(c.text));
    EXPECT_EQ(panel->refusal(c.entry).toStdString(), c.refusal);
    // The refused text stays as typed, for the user to correct, with the refusal told beside it.
    EXPECT_EQ(panel->entry(c.entry)->text().toStdString(), c.text);
    EXPECT_FALSE(scheduler->running());
    EXPECT_EQ(window.drawn()->params.gamma, 0.01f);
    // Back to where it was: one run more.
    Type(panel->entry(c.entry), before);
    EXPECT_EQ(panel->refusal(c.entry), QString());
    // Read straight after the edit, before events are handled: a usable text starts its run at
    // once, without a delay for further typing.
    EXPECT_TRUE(scheduler->running());
    ASSERT_TRUE(finished());
    // Two edits, one run: the refused text starts nothing, and the restored one runs again
    // although its values are those already drawn.
    EXPECT_EQ(runs_.requests().size(), runs + 1);
  }
}

// The drawn curves of experiment `e`'s first panel (v_net of every cue).
std::vector<plot::Curve> NetCurves(const ExplorerWindow& window, int e) {
  // Returned by value, so curves taken before a change can be compared with those drawn after it.
  // Experiments count from 1, as view() does, and panels from 0.
  return window.view(e)->Shown().panels[0].curves;
}

TEST_F(ExplorerWindowTest, PinKeepsTheCurvesFaintBehindAndBothDrawsTwoRules) {
  runs_.real_ = true;
  ExplorerWindow window(Services());
  window.findChild<QSpinBox*>(QStringLiteral("Seed"))->setValue(77);
  Type(window.parameters()->entry(5), QStringLiteral("3"));
  // The two changes may start two runs, so the wait names both values; the seed alone could match
  // a drawing with the default 20 subjects.
  ASSERT_TRUE(WaitForDrawn(window, [](const auto& r) {
    return r.seed == 77 && r.params.subjects == 3;
  }));
  const std::vector<plot::Curve> first = NetCurves(window, 2);
  ASSERT_EQ(first.size(), 4u);  // A, B, X, Y
  for (const plot::Curve& c : first) EXPECT_FALSE(c.style.faint);

  window.findChild<QPushButton*>(QStringLiteral("Pin"))->click();
  Type(window.parameters()->entry(1), QStringLiteral("0.2"));
  ASSERT_TRUE(WaitForDrawn(
      window, [](const auto& r) { return r.params.beta_e == 0.2f; }));
  // The pinned run's four curves come first, then the live run's four in the same order: cue B is
  // at 1 pinned and at 4 + 1 = 5 live.
  const std::vector<plot::Curve> pinned = NetCurves(window, 2);
  ASSERT_EQ(pinned.size(), 8u);
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(pinned[i].style.faint);
    EXPECT_EQ(pinned[i].name, first[i].name);
    EXPECT_EQ(pinned[i].y, first[i].y);  // the pinned run, unchanged
    EXPECT_FALSE(pinned[4 + i].style.faint);
    EXPECT_NE(pinned[4 + i].y, first[i].y);  // the live run moved
  }
  window.findChild<QPushButton*>(QStringLiteral("Pin"))->click();
  // The second click unpins. The figure is read without a wait, because dropping the pinned curves
  // needs no run.
  EXPECT_EQ(NetCurves(window, 2).size(), 4u);

  // Both: the same seed under each rule, PKH solid and PKH+ dashed, each
  // equal to that rule's own run.
  window.findChild<QRadioButton*>(QStringLiteral("RuleBoth"))->click();
  ASSERT_TRUE(WaitForDrawn(
      window, [](const auto& r) { return r.rule == Rule::kBoth; }));
  const std::vector<plot::Curve> both = NetCurves(window, 2);
  ASSERT_EQ(both.size(), 8u);
  // A copy of the drawn request, seed included. Changing just its rule gives the single run that
  // each half of the figure has to equal.
  ExplorerRequest single = *window.drawn();
  for (const Rule rule : {Rule::kPKH, Rule::kPKHPlus}) {
    single.rule = rule;
    const ExplorerResult alone = RunForExplorer(single, {});
    // The curves are ordered by rule and then by cue, so cue X, number 2, is curve 2 under PKH and
    // curve 4 + 2 = 6 under PKH+.
    const std::size_t offset = rule == Rule::kPKH ? 0 : 4;
    for (std::size_t c = 0; c < 4; ++c) {
      const plot::Curve& curve = both[offset + c];
      EXPECT_EQ(curve.style.dash, rule == Rule::kPKH ? 0 : 1);
      // Groups count from 0 and views from 1: groups[1] is the experiment that view 2 draws. With
      // two rules on show, the curve's name carries the rule after the cue.
      EXPECT_EQ(curve.name.toStdString(),
                alone.runs[0].groups[1].cue_names[c] +
                    (rule == Rule::kPKH ? " PKH" : " PKH+"));
      for (std::int32_t row = 1; row <= alone.runs[0].groups[1].rows; ++row) {
        // Rows of the table count from 1 and points of the curve from 0. The values must be equal
        // to the last bit, and an assertion ends the test at the first difference instead of
        // reporting one for every later row.
        ASSERT_EQ(
            curve.y[static_cast<std::size_t>(row - 1)],
            alone.runs[0].groups[1].VNet(static_cast<std::int32_t>(c), row));
      }
    }
  }
}

TEST_F(ExplorerWindowTest, ALegendEntryTogglesItsCurveAndHoverTellsTheValue) {
  runs_.real_ = true;
  ExplorerWindow window(Services());
  window.resize(1400, 900);
  window.show();
  // Legend boxes and axes get their places when the figure is painted, so the window has to be on
  // the screen first.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  ASSERT_TRUE(WaitForDrawn(window, [](const auto&) { return true; }));
  FigureView* view = window.view(1);
  // Paints now instead of queueing a paint, so the geometry read next belongs to the curves just
  // drawn.
  view->repaint();
  const plot::PanelGeometry& net = view->panel_geometry()[0];
  ASSERT_EQ(net.legend.size(), 8u);
  // The geometry is in the figure's own units; scale() turns them into the widget's pixels, which
  // mouse events use.
  const QPointF entry = net.legend[1].box.center() * view->scale();  // B
  QTest::mouseClick(view, Qt::LeftButton, {}, entry.toPoint());
  std::set<QString> names;
  const plot::ResultsFigure toggled = view->Shown();
  for (const plot::Curve& c : toggled.panels[0].curves) {
    // A hidden curve stays in `curves` and is merely listed in `hidden`, so the visible ones are
    // found by leaving those names out: 8 cues less B are 7.
    if (!toggled.panels[0].hidden.count(c.name)) names.insert(c.name);
  }
  EXPECT_EQ(names.count(QStringLiteral("B")), 0u);
  EXPECT_EQ(names.size(), 7u);
  QTest::mouseClick(view, Qt::LeftButton, {}, entry.toPoint());
  EXPECT_TRUE(view->Shown().panels[0].hidden.empty());

  // Over cue A's curve at block 100 of the v_net panel.
  const plot::ResultsFigure shown = view->Shown();
  const plot::Curve& a = shown.panels[0].curves[0];
  // Blocks count from 1 on the axis and from 0 in the curve, so block 100 is y[99].
  const QPointF on_a = net.ToScreen(100, a.y[99]) * view->scale();
  QTest::mouseMove(view, on_a.toPoint());
  EXPECT_TRUE(
      view->hover_text().startsWith(QStringLiteral("block 100 \u00b7 ")))
      << view->hover_text().toStdString();
  EXPECT_TRUE(view->hover_text().contains(QStringLiteral("net strength V")));
}

TEST_F(ExplorerWindowTest, SpreadDrawsBandsOfTheChosenWidthAndHoverTellsIt) {
  runs_.real_ = true;
  ExplorerWindow window(Services());
  window.resize(1400, 900);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  window.findChild<QSpinBox*>(QStringLiteral("Seed"))->setValue(77);
  Type(window.parameters()->entry(5), QStringLiteral("4"));
  ASSERT_TRUE(WaitForDrawn(window, [](const auto& r) {
    return r.seed == 77 && r.params.subjects == 4;
  }));
  EXPECT_FALSE(window.drawn()->spread);  // none: no sums, no bands
  EXPECT_TRUE(window.view(2)->Shown().panels[0].bands.empty());

  auto* spread = window.findChild<QComboBox*>(QStringLiteral("Spread"));
  ASSERT_EQ(spread->count(), 3);
  spread->setCurrentIndex(1);  // standard error
  // The first run kept no sums for the spread, so choosing one needs a new run; the wait ends when
  // a request with `spread` set is drawn.
  ASSERT_TRUE(WaitForDrawn(window, [](const auto& r) { return r.spread; }));
  // The same request run directly, with no stop asked for, gives the numbers the bands are checked
  // against.
  const ExplorerResult run = RunForExplorer(*window.drawn(), {});
  const ResultsTable& table = run.runs[0].groups[1];
  ASSERT_TRUE(table.has_spread());
  // Reads the figure afresh at each call, so it follows the choice in the box. at() throws if
  // there is no band, where an index would read past the end.
  const auto band_of_a = [&] {
    return window.view(2)->Shown().panels[0].bands.at(0);
  };
  // Block 100 of experiment 2's cue A: ±sd/√4, then ±sd.
  const double sd = table.VNetSd(0, 100);
  ASSERT_GT(sd, 0);
  const double mean = table.VNet(0, 100);
  // With 4 subjects the standard error is sd × 1/√4 = sd × 0.5. The factor is exact in binary, so
  // the edge of the band can be compared for equality.
  EXPECT_EQ(band_of_a().high[99], mean + sd * (1.0 / std::sqrt(4.0)));
  spread->setCurrentIndex(2);  // standard deviation: redrawn, not rerun
  EXPECT_EQ(band_of_a().high[99], mean + sd);
  EXPECT_EQ(band_of_a().low[99], mean - sd);

  FigureView* view = window.view(2);
  // View 2 is on the tab with index 1. It must be the current tab, since a widget on a hidden one
  // is not painted and would have no up-to-date geometry for the mouse position.
  window.findChild<QTabWidget*>()->setCurrentIndex(1);
  view->repaint();
  const plot::PanelGeometry& net = view->panel_geometry()[0];
  QTest::mouseMove(view, (net.ToScreen(100, mean) * view->scale()).toPoint());
  // The hover text gives the spread to three significant digits in the default locale, and names
  // its kind and the number of subjects.
  EXPECT_TRUE(view->hover_text().endsWith(
      QStringLiteral(" \u00b1 %1 (standard deviation, n = 4)")
          .arg(QLocale().toString(sd, 'g', 3))))
      << view->hover_text().toStdString();
  // Back to no spread: the bands go at once, although the drawn run still has the sums.
  spread->setCurrentIndex(0);
  EXPECT_TRUE(window.view(2)->Shown().panels[0].bands.empty());
}

// The label over the figures tells the run the curves come from, not the
// entries as they are now; a pinned run gets its own line. Both rules share
// one legend, an entry per cue and per rule, beside each panel of a tab on
// a 1366 x 768 screen; hovering reads the pinned curves too.
TEST_F(ExplorerWindowTest, TheLabelTellsTheRunDrawnAndThePinnedOne) {
  runs_.real_ = true;
  ExplorerWindow window(Services());
  window.resize(1350, 728);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  window.findChild<QRadioButton*>(QStringLiteral("RuleBoth"))->click();
  window.findChild<QSpinBox*>(QStringLiteral("Seed"))->setValue(77);
  Type(window.parameters()->entry(5), QStringLiteral("3"));
  // Three changes were made one after another, so the wait names all three; an earlier drawing
  // could match some of them.
  ASSERT_TRUE(WaitForDrawn(window, [](const auto& r) {
    return r.seed == 77 && r.params.subjects == 3 && r.rule == Rule::kBoth;
  }));
  const auto* label = window.findChild<QLabel*>(QStringLiteral("DrawnRun"));
  const QString drawn = QStringLiteral(
      "Drawn: PKH and PKH+ \u00b7 gamma 0.01 \u00b7 beta_e 0.01 \u00b7 "
      "beta_i 0.01 \u00b7 startalpha 0.5 \u00b7 lambda 1 \u00b7 subjects 3 "
      "\u00b7 seed 77");
  EXPECT_EQ(label->text(), drawn);
  // A text the entry refuses runs nothing: the label stays.
  Type(window.parameters()->entry(1), QStringLiteral("0.0x"));
  // Gives a wrongly started change of the label the chance to show before the text is compared
  // again.
  QCoreApplication::processEvents();
  EXPECT_EQ(label->text(), drawn);

  // The beta_e entry still holds the refused text here, so pinning has to take the run drawn and
  // not the entries.
  window.findChild<QPushButton*>(QStringLiteral("Pin"))->click();
  Type(window.parameters()->entry(1), QStringLiteral("0.2"));
  ASSERT_TRUE(WaitForDrawn(
      window, [](const auto& r) { return r.params.beta_e == 0.2f; }));
  // mid(7) cuts off "Drawn: ", seven characters with the space, and the rest follows the pinned
  // prefix. The second line thus repeats the old run with beta_e 0.01 under the live one with 0.2.
  EXPECT_EQ(
      label->text(),
      QStringLiteral("Drawn: PKH and PKH+ \u00b7 gamma 0.01 \u00b7 beta_e 0.2 "
                     "\u00b7 beta_i 0.01 \u00b7 startalpha 0.5 \u00b7 lambda 1 "
                     "\u00b7 subjects 3 \u00b7 seed 77\n") +
          drawn.mid(7).prepend(QStringLiteral("Pinned, faint: ")));

  FigureView* view = window.view(1);
  view->repaint();
  // Eight cues and two rules make ten entries. With an entry per curve there would be 8 × 2 live
  // and as many pinned ones, too many for the height of a panel.
  const std::vector<QString> entries = {"A",  "B",  "X",  "Y",   "A2",
                                        "B2", "X2", "Y2", "PKH", "PKH+"};
  for (int panel = 0; panel < 2; ++panel) {
    const plot::PanelGeometry& g =
        view->panel_geometry()[static_cast<std::size_t>(panel)];
    std::vector<QString> names;
    for (const auto& entry : g.legend) {
      names.push_back(entry.name);
      // The top may lie one unit above the plot area; at the bottom there is no such allowance.
      EXPECT_GE(entry.box.top(), g.area.top() - 1);
      EXPECT_LE(entry.box.bottom(), g.area.bottom());
    }
    EXPECT_EQ(names, entries);
  }

  // Over the pinned curve of A under PKH, where no live curve is near.
  const plot::Panel& net = view->Shown().panels[0];
  const plot::PanelGeometry& g = view->panel_geometry()[0];
  ASSERT_TRUE(net.curves[0].style.faint);
  ASSERT_EQ(net.curves[0].name, QStringLiteral("A PKH"));
  const std::size_t blocks = net.curves[0].y.size();
  // `blocks` is one past the last index and stands for "none found"; the loop leaves it at the
  // first index that fits.
  std::size_t block = blocks;
  for (std::size_t b = 1; b < blocks && block == blocks; ++b) {
    // Only the height matters for the distance, so the x given to ToScreen is a fixed 1.
    const double y = g.ToScreen(1, net.curves[0].y[b]).y();
    bool clear = true;
    for (const plot::Curve& c : net.curves) {
      // A live curve within 30 units of height could be the one the hover text picks, so such a
      // block is passed over. The distance is in the figure's units, before scale().
      if (!c.style.faint && std::fabs(g.ToScreen(1, c.y[b]).y() - y) < 30) {
        clear = false;
      }
    }
    if (clear) block = b;
  }
  // Fails here if no block is clear, before the sentinel could be used as an index past the end of
  // the curve.
  ASSERT_NE(block, blocks);
  const QPointF on =
      g.ToScreen(static_cast<double>(block + 1), net.curves[0].y[block]) *
      view->scale();
  // `block` is an index from 0, so the point on the axis was taken at block + 1.
  QTest::mouseMove(view, on.toPoint());
  EXPECT_TRUE(view->hover_text().contains(
      QStringLiteral(" (pinned) \u00b7 net strength V ")))
      << view->hover_text().toStdString();
}

// With the focus, the keys move the read-out over the blocks and legend
// entries, and Space hides or shows the entry read out.
TEST_F(ExplorerWindowTest, TheFigureTakesTheKeyboardForReadOutAndLegend) {
  runs_.real_ = true;
  ExplorerWindow window(Services());
  window.resize(1350, 728);
  window.show();
  // Being exposed is not enough in this test: a widget gets the keyboard focus only in an active
  // window.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  ASSERT_TRUE(WaitForDrawn(window, [](const auto&) { return true; }));
  FigureView* view = window.view(1);
  view->repaint();
  view->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(view->hasFocus());
  const plot::Panel& net = view->Shown().panels[0];
  // Takes blocks from 1, as the read-out names them, and writes the value as the read-out does:
  // six significant digits in the default locale.
  const auto value = [&](std::size_t curve, std::size_t block) {
    return QLocale().toString(net.curves[curve].y[block - 1], 'g', 6);
  };
  EXPECT_EQ(
      view->hover_text(),
      QStringLiteral("block 1 \u00b7 net strength V \u00b7 A ") + value(0, 1));
  // From block 1 on cue A, Right goes to block 2, Shift+Right ten further to 12, and Down from A
  // to B.
  QTest::keyClick(view, Qt::Key_Right);
  QTest::keyClick(view, Qt::Key_Right, Qt::ShiftModifier);
  QTest::keyClick(view, Qt::Key_Down);
  EXPECT_EQ(view->hover_text(),
            QStringLiteral("block 12 \u00b7 net strength V \u00b7 B ") +
                value(1, 12));
  QTest::keyClick(view, Qt::Key_Space);
  EXPECT_EQ(view->Shown().panels[0].hidden,
            std::set<QString>{QStringLiteral("B")});
  // The read-out keeps its place on the hidden entry, so a second Space can show it again.
  EXPECT_EQ(view->hover_text(),
            QStringLiteral("block 12 \u00b7 net strength V \u00b7 B hidden"));
  QTest::keyClick(view, Qt::Key_Space);
  EXPECT_TRUE(view->Shown().panels[0].hidden.empty());
  // Page Down goes on to the next panel, associability, and End to the last block; the entry B
  // stays chosen through both.
  QTest::keyClick(view, Qt::Key_PageDown);
  QTest::keyClick(view, Qt::Key_End);
  const std::size_t last = net.curves[1].y.size();
  EXPECT_EQ(view->hover_text(),
            QStringLiteral("block %1 \u00b7 associability \u03b1 \u00b7 B ")
                    .arg(last) +
                QLocale().toString(view->Shown().panels[1].curves[1].y.back(),
                                   'g', 6));
}

// Save starts in the folder used last, also after a new start; a folder
// that is not there is made once the user says so, and the status bar
// names where the files went.
TEST_F(ExplorerWindowTest, SaveRemembersItsFolderAndMakesAMissingOne) {
  std::vector<QString> offered;
  const QString target =
      QString::fromStdString((dir_ / "new" / "run").string());
  std::vector<QString> questions;
  bool yes = false;
  ExplorerServices services = Services();
  services.choose_save = [&](QWidget*, const SaveChoice& last) {
    offered.push_back(last.folder);
    // With both flags false, neither pictures nor the tidy file are written, which leaves one text
    // file for each of the four experiments.
    return std::optional<SaveChoice>(SaveChoice{target, false, false});
  };
  services.confirm = [&](QWidget*, const QString& question) {
    questions.push_back(question);
    return yes;
  };
  runs_.real_ = true;
  {
    ExplorerWindow window(services);
    ASSERT_TRUE(WaitForDrawn(window, [](const auto&) { return true; }));
    QAction* save =
        MenuAction(window, "FileMenu", QStringLiteral("&Save the run\u2026"));
    save->trigger();
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(
        questions[0],
        QStringLiteral("The folder %1 does not exist. Create it?").arg(target));
    // The answer was no, so not even the outer of the two missing folders may have been made.
    EXPECT_FALSE(std::filesystem::exists(dir_ / "new"));
    yes = true;
    save->trigger();
    std::size_t files = 0;
    for (const auto& entry :
         std::filesystem::directory_iterator(dir_ / "new" / "run")) {
      files += entry.is_regular_file() ? 1 : 0;
    }
    EXPECT_EQ(files, 4u);
    EXPECT_EQ(window.statusBar()->currentMessage(),
              QStringLiteral("Saved 4 files to ") + target);
    save->trigger();  // there now: nothing to ask
    // Two questions after three saves: one answered no, one answered yes, and none once the folder
    // was there.
    EXPECT_EQ(questions.size(), 2u);
    // Closing writes the settings, from which the second window takes the folder.
    window.close();
  }
  ExplorerWindow again(services);
  ASSERT_TRUE(WaitForDrawn(again, [](const auto&) { return true; }));
  MenuAction(again, "FileMenu", QStringLiteral("&Save the run\u2026"))
      ->trigger();
  // Three saves in the first window and one in the second. The second offer is already the target
  // although the first save was declined: the folder is remembered when it is chosen, not when
  // files are written.
  ASSERT_EQ(offered.size(), 4u);
  EXPECT_EQ(offered[0], QDir::currentPath());
  EXPECT_EQ(offered[1], target);
  EXPECT_EQ(offered[3], target);
  EXPECT_TRUE(reports_.empty());
}

// Save what is shown writes the tab as drawn, pinned curves and all, as
// one picture; the name gets ".png" when it has no suffix.
TEST_F(ExplorerWindowTest, SaveWhatIsShownWritesOnePicture) {
  ExplorerServices services = Services();
  // No suffix here, so the window has to add one. The file dialog's answer is taken as it stands
  // by the service.
  const std::filesystem::path chosen = dir_ / "shown";
  QString start;
  services.choose_picture_file = [&](QWidget*, const QString& folder) {
    start = folder;
    return QString::fromStdString(chosen.string());
  };
  runs_.real_ = true;
  ExplorerWindow window(services);
  ASSERT_TRUE(WaitForDrawn(window, [](const auto&) { return true; }));
  window.findChild<QPushButton*>(QStringLiteral("Pin"))->click();
  MenuAction(window, "FileMenu", QStringLiteral("Save &what is shown\u2026"))
      ->trigger();
  EXPECT_EQ(start, QDir::currentPath());
  const QString png = QString::fromStdString(chosen.string() + ".png");
  const QImage picture(png);
  // The picture has the fixed plot size, not the size of the view on the screen. A file that is
  // missing or cannot be read gives a null image, whose size fails this check too.
  EXPECT_EQ(picture.size(), QSize(plot::kPlotWidth, plot::kPlotHeight));
  EXPECT_EQ(window.statusBar()->currentMessage(),
            QStringLiteral("Saved the picture shown to ") + png);
  EXPECT_TRUE(reports_.empty());
}

// Without a kept size, the window starts no larger than the screen.
TEST_F(ExplorerWindowTest, TheFirstStartFitsTheScreen) {
  ExplorerWindow window(Services());
  const QSize room = window.screen()->availableGeometry().size();
  // A layout cannot be made smaller than this, so on a very small screen it replaces the screen's
  // size as the limit.
  const QSize least = window.minimumSizeHint();
  EXPECT_LE(window.width(), std::max(room.width(), least.width()));
  EXPECT_LE(window.height(), std::max(room.height(), least.height()));
  EXPECT_LE(window.width(), 1400);
  EXPECT_LE(window.height(), 860);
}

TEST_F(ExplorerWindowTest, SavedFilesAreTheRunnersBytesInACommaLocale) {
  // The default locale belongs to the whole process. This copy of it is put back at the end, so
  // later tests read their numbers as before.
  const QLocale previous;
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  {
    runs_.real_ = true;
    ExplorerWindow window(Services());
    window.findChild<QRadioButton*>(QStringLiteral("RuleBoth"))->click();
    window.findChild<QSpinBox*>(QStringLiteral("Seed"))->setValue(4242);
    // The entries read the default locale, where the comma is the decimal sign. The runner below
    // takes the same numbers with a point in its arguments, whatever LC_ALL says.
    Type(window.parameters()->entry(0), QStringLiteral("0,05"));
    Type(window.parameters()->entry(5), QStringLiteral("7"));
    ASSERT_TRUE(WaitForDrawn(window, [](const auto& r) {
      return r.rule == Rule::kBoth && r.seed == 4242 &&
             r.params.gamma == 0.05f && r.params.subjects == 7;
    }));
    TempDir saved;
    ASSERT_TRUE(window.SaveTo(
        {QString::fromStdString(saved.path().string()), true, true}));
    EXPECT_TRUE(reports_.empty());

    std::set<std::string> expected;
    // The runner is started once per rule, while the window saves both from one drawn run. Each
    // file name begins with its rule, so the two sets fit into one folder.
    for (const char* rule : {"PKH", "PKH+"}) {
      TempDir by_runner;
      const auto run =
          RunCli(by_runner.path(),
                 {"--seed", "4242", "--gamma", "0.05", "--subjects", "7",
                  "--model", rule, "--plot", "--tidy", "--quiet"},
                 "LC_ALL=de_DE.UTF-8");
      ASSERT_EQ(run.status, 0) << run.err;
      for (const std::string& name : by_runner.Entries()) {
        SCOPED_TRACE(name);
        expected.insert(name);
        EXPECT_EQ(ReadFile(saved / name), ReadFile(by_runner / name));
      }
    }
    // Catches extra files as well: the comparison above covers only names the runner wrote.
    EXPECT_EQ(saved.Entries(), expected);
    // Per rule: a text and a picture for each of four experiments, and one tidy file, 4 × 2 + 1 =
    // 9.
    EXPECT_EQ(expected.size(), 2u * 9);
    // Equal bytes alone would also result if both sides ignored the locale. This line shows that
    // the decimal comma did get into the file.
    EXPECT_NE(
        ReadFile(saved / "PKH+ Kestrovane expt1.txt").find("gamma\t0,05\r\n"),
        std::string::npos);
  }
  QLocale::setDefault(previous);
}

TEST_F(ExplorerWindowTest, RemembersWhatWasShownBetweenStarts) {
  {
    ExplorerWindow window(Services());
    ASSERT_TRUE(WaitForDrawn(window, [](const auto&) { return true; }));
    Type(window.parameters()->entry(0), QStringLiteral("0.00001"));
    Type(window.parameters()->entry(5), QStringLiteral("50"));
    window.findChild<QSpinBox*>(QStringLiteral("Seed"))->setValue(123);
    window.findChild<QRadioButton*>(QStringLiteral("RuleBoth"))->click();
    window.findChild<QTabWidget*>()->setCurrentIndex(2);
    window.findChild<QComboBox*>(QStringLiteral("Spread"))
        ->setCurrentText(QStringLiteral("standard deviation"));
    // Closed without waiting for the edits' runs, so what is kept has to be the state of the
    // widgets and not the last request drawn.
    window.close();
  }
  ExplorerWindow again(Services());
  EXPECT_EQ(
      again.findChild<QComboBox*>(QStringLiteral("Spread"))->currentText(),
      QStringLiteral("standard deviation"));
  // Typed as 0.00001 and shown as 1e-05: the value comes back, not the characters.
  EXPECT_EQ(again.parameters()->entry(0)->text(), QStringLiteral("1e-05"));
  EXPECT_EQ(again.parameters()->entry(5)->text(), QStringLiteral("50"));
  EXPECT_EQ(again.findChild<QSpinBox*>(QStringLiteral("Seed"))->value(), 123);
  EXPECT_TRUE(
      again.findChild<QRadioButton*>(QStringLiteral("RuleBoth"))->isChecked());
  EXPECT_EQ(again.findChild<QTabWidget*>()->currentIndex(), 2);
  // And it runs them at once, with the spread's sums.
  ASSERT_TRUE(WaitForDrawn(again, [](const auto& r) {
    return r.params.gamma == 0.00001f && r.params.subjects == 50 &&
           r.seed == 123 && r.rule == Rule::kBoth && r.spread;
  }));
}

TEST_F(ExplorerWindowTest, AKeptValueTheEntryWouldRefuseGivesItsDefault) {
  const struct {
    int entry;
    const char* key;
    const char* kept;
    const char* shown;
  } cases[] = {
      {0, "gamma", "abc", "0.01"},       {1, "beta_e", "nan", "0.01"},
      {2, "beta_i", "-inf", "0.01"},     {3, "startalpha", "1e39", "0.5"},
      {4, "lambda", "99999999999", "1"}, {5, "subjects", "2147483647", "20"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    // Each case starts from empty settings, because the window of the case before wrote to the
    // same store if it was closed, and its kept values would mix with these.
    settings_.clear();
    settings_.setValue(QStringLiteral("parameters/gamma"), "0.25");
    settings_.setValue(QStringLiteral("parameters/subjects"), 30);
    // Written last, so for gamma and subjects it replaces the good value just set. Those two cases
    // therefore skip the check further down that their entry kept it.
    settings_.setValue(QStringLiteral("parameters/") + QLatin1String(c.key),
                       QLatin1String(c.kept));
    ExplorerWindow window(Services());
    ParameterPanel* panel = window.parameters();
    EXPECT_EQ(panel->entry(c.entry)->text().toStdString(), c.shown);
    // The default stands in without a refusal: the user did not type the bad text, and a refused
    // entry would keep the start from running.
    EXPECT_EQ(panel->refusal(c.entry), QString());
    // The others keep theirs.
    if (c.entry != 0) {
      EXPECT_EQ(panel->entry(0)->text(), "0.25");
    }
    if (c.entry != 5) {
      EXPECT_EQ(panel->entry(5)->text(), "30");
    }
    ASSERT_TRUE(WaitForDrawn(window, [](const auto&) { return true; }));
  }
}

TEST_F(ExplorerWindowTest, SettingsAreWrittenThroughALink) {
  const std::filesystem::path target = dir_ / "kept.ini";
  std::ofstream(target, std::ios::binary) << "[parameters]\ngamma=0.25\n";
  std::filesystem::permissions(target, std::filesystem::perms(0600));
  // The link's target is relative and so is looked up in the link's own folder.
  std::filesystem::create_symlink("kept.ini", dir_ / "settings.ini");
  // settings_ was made before the file existed; sync() has it read what the link now leads to.
  settings_.sync();
  {
    ExplorerWindow window(Services());
    EXPECT_EQ(window.parameters()->entry(0)->text(), "0.25");
    Type(window.parameters()->entry(5), QStringLiteral("50"));
    window.close();
  }
  // A writer that puts a new file in place of the old by renaming would turn the link into a plain
  // file, and could lose the target's mode; both are checked.
  EXPECT_TRUE(std::filesystem::is_symlink(dir_ / "settings.ini"));
  EXPECT_EQ(std::filesystem::status(target).permissions(),
            std::filesystem::perms(0600));
  // Opened by the target's own name, so the values are known to have arrived there and not beside
  // it.
  QSettings kept(QString::fromStdString(target.string()), QSettings::IniFormat);
  EXPECT_EQ(kept.value("parameters/gamma").toString(), "0.25");
  EXPECT_EQ(kept.value("parameters/subjects").toString(), "50");
}

TEST_F(ExplorerWindowTest, SettingsAreNotWrittenOverWhatIsNotAFile) {
  // A pipe stands for a device: it must stay what it is.
  const std::filesystem::path pipe = dir_ / "pipe";
  // Opening a pipe for writing waits until someone reads from it, so a window that tried an
  // ordinary write could hang here instead of failing.
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  std::filesystem::create_symlink("pipe", dir_ / "settings.ini");
  {
    ExplorerWindow window(Services());
    window.close();
    // Closing writes the settings; when that cannot be done the window says so in its status bar,
    // and the message can still be read after the close.
    EXPECT_TRUE(window.statusBar()->currentMessage().startsWith(
        "The settings could not be kept"))
        << window.statusBar()->currentMessage().toStdString();
  }
  EXPECT_TRUE(std::filesystem::is_fifo(pipe));
  EXPECT_TRUE(std::filesystem::is_symlink(dir_ / "settings.ini"));
}

TEST_F(ExplorerWindowTest, AShippedDesignFromTheMenuHasOneTabPerGroup) {
  runs_.real_ = true;
  ExplorerWindow window(Services());
  EXPECT_EQ(TabTitles(window), kBuiltInTabs);
  EXPECT_EQ(window.windowTitle(), QStringLiteral("pkhsim explorer"));
  QAction* shipped = MenuAction(window, "ShippedDesigns",
                                QStringLiteral("partial_reinforcement"));
  ASSERT_NE(shipped, nullptr);
  // The design file's first comment line.
  EXPECT_EQ(shipped->statusTip().toStdString(),
            "Partial reinforcement (Humphreys, 1939): A+/A- against A+, then "
            "extinction.");
  shipped->trigger();
  // The tabs follow the design at once, without waiting for a run; the curves need the wait
  // further down.
  EXPECT_EQ(TabTitles(window),
            (std::vector<std::string>{"Partial", "Continuous", "Alternating"}));
  EXPECT_TRUE(
      window.windowTitle().contains(QStringLiteral("PartialReinforcement")));
  // `design` has to be tested first, since a request for the built-in experiments carries none.
  ASSERT_TRUE(WaitForDrawn(window, [](const ExplorerRequest& r) {
    return r.design && r.design->name == "PartialReinforcement";
  }));
  // Each tab draws its own group: cue A alone, 40 + 40 blocks.
  for (std::int32_t g = 1; g <= 3; ++g) {
    SCOPED_TRACE(g);
    // `g` counts the design's groups from 1, in the order of the tabs' titles.
    const std::vector<plot::Curve> net = NetCurves(window, g);
    ASSERT_EQ(net.size(), 1u);
    EXPECT_EQ(net[0].name, QStringLiteral("A"));
    EXPECT_EQ(net[0].y.size(), 80u);
  }
}

TEST_F(ExplorerWindowTest, ADesignStartsAtItsParametersAndResetReturnsThere) {
  ExplorerWindow window(Services());
  // Reads the texts in the line edits and not the parsed values, so that 7.5 subjects show as
  // typed in the design although the run uses 8.
  const auto texts = [&window] {
    std::vector<std::string> shown;
    for (int i = 0; i < ParameterPanel::kRows; ++i) {
      shown.push_back(window.parameters()
                          ->entry(i)
                          ->findChild<QLineEdit*>()
                          ->text()
                          .toStdString());
    }
    return shown;
  };
  const std::vector<std::string> defaults = {"0.01", "0.01", "0.01",
                                             "0.5",  "1",    "20"};
  // Changed beforehand and not named by the design, so it shows whether opening a design also
  // takes back the user's own values.
  Type(window.parameters()->entry(0), QStringLiteral("0.3"));
  ASSERT_TRUE(window.OpenDesign(
      {DesignSource::Kind::kFile,
       QString::fromStdString(WriteDesign("set.design",
                                          "design: Set\nparameters: "
                                          "beta_e=0.25 subjects=7.5\n"
                                          "G: 10A+ | 5?A-\n")
                                  .string())}));
  // The design's values; every other entry at its default, gamma too.
  const std::vector<std::string> set = {"0.01", "0.25", "0.01",
                                        "0.5",  "1",    "7.5"};
  EXPECT_EQ(texts(), set);
  ASSERT_TRUE(WaitForDrawn(window, [](const ExplorerRequest& r) {
    return r.design && r.design->name == "Set";
  }));
  const ExplorerRequest run = *window.drawn();
  EXPECT_EQ(run.params.beta_e, 0.25f);
  EXPECT_EQ(run.params.gamma, 0.01f);
  EXPECT_EQ(run.params.subjects, 8);  // 7.5, ties to even
  Type(window.parameters()->entry(1), QStringLiteral("0.5"));
  // Reset goes to the values of the design now open: beta_e returns to 0.25, not to the general
  // default 0.01.
  window.findChild<QPushButton*>(QStringLiteral("Reset"))->click();
  EXPECT_EQ(texts(), set);
  // The built-in design has none of its own.
  ASSERT_TRUE(window.OpenDesign({}));
  EXPECT_EQ(texts(), defaults);
}

TEST_F(ExplorerWindowTest, ADesignThatCannotBeUsedIsToldAndTheTabsStay) {
  ExplorerWindow window(Services());
  // A design other than the built-in one is opened first, so that falling back to the built-in
  // tabs would be told apart from leaving the tabs alone.
  ASSERT_TRUE(window.OpenDesign({DesignSource::Kind::kShipped, "blocking"}));
  const std::vector<std::string> blocking = {"Blocking", "Control"};
  ASSERT_EQ(TabTitles(window), blocking);
  // Line 3, column 13: the second A of 5AA-.
  const std::filesystem::path bad =
      WriteDesign("bad.design", "design: Bad\ncues: A X\nG: 10A+ | 5AA-\n");
  chosen_file_ = QString::fromStdString(bad.string());
  MenuAction(window, "FileMenu", QStringLiteral("&Open design\u2026"))
      ->trigger();
  ASSERT_EQ(reports_.size(), 1u);
  // The report has the form file:line:column: message, with line and column counted from 1.
  EXPECT_EQ(reports_[0].toStdString(),
            bad.string() + ":3:13: cue A appears twice in one trial type");
  EXPECT_EQ(TabTitles(window), blocking);
  EXPECT_EQ(window.design_source().name, QStringLiteral("blocking"));
  // A cancelled dialog opens nothing.
  chosen_file_.clear();
  MenuAction(window, "FileMenu", QStringLiteral("&Open design\u2026"))
      ->trigger();
  EXPECT_EQ(reports_.size(), 1u);
  EXPECT_EQ(TabTitles(window), blocking);
}

TEST_F(ExplorerWindowTest, HelpShowsTheModelAndEveryParameterSaysWhatItDoes) {
  ExplorerWindow window(Services());
  QAction* about =
      MenuAction(window, "HelpMenu", QStringLiteral("About the &model\u2026"));
  ASSERT_NE(about, nullptr);
  about->trigger();
  const auto* dialog = window.findChild<ModelDialog*>();
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->isVisible());
  // The README's section, from the same file.
  const std::string model =
      ReadFile(std::filesystem::path(PKHSIM_SOURCE_DIR) / "docs" / "model.md");
  // If the file could not be read, two empty texts might compare equal below; this rules that out.
  ASSERT_FALSE(model.empty());
  EXPECT_EQ(ModelDialog::ModelText().toStdString(), model);
  const QString shown = dialog->browser()->toPlainText();
  EXPECT_TRUE(shown.contains(
      QStringLiteral("v_e[c] = d * alpha[c] * beta_e + v_e[c]")));
  EXPECT_TRUE(shown.contains(QStringLiteral("96 blocks of AB+ AB+ XY+ XY-")));
  // Within the screen's free area (offscreen's is shorter than the text),
  // the rest of the text scrolled to.
  const QRect room = dialog->screen()->availableGeometry();
  const QRect frame = dialog->frameGeometry();
  EXPECT_TRUE(room.contains(frame))
      << frame.x() << "," << frame.y() << " " << frame.width() << "x"
      << frame.height() << " in " << room.width() << "x" << room.height();
  // A maximum above zero means that the text is longer than the browser shows, so it can be
  // scrolled.
  EXPECT_GT(dialog->browser()->verticalScrollBar()->maximum(), 0);

  std::set<QString> tips;
  for (int i = 0; i < ParameterPanel::kRows; ++i) {
    // The name is passed with its length and so need not end in a null character.
    const QString name = QString::fromUtf8(kParameters[i].name.data(),
                                           kParameters[i].name.size());
    SCOPED_TRACE(name.toStdString());
    const QString tip = window.parameters()->entry(i)->toolTip();
    // The tooltip is rich text. Tags are taken out first, or they would count towards the length
    // and hide the final full stop.
    const QString text = QTextDocumentFragment::fromHtml(tip).toPlainText();
    // A sentence of what it does, not the two words of --help.
    EXPECT_GT(text.size(), 60);
    EXPECT_TRUE(text.endsWith(QLatin1Char('.')));
    // The slider is found by the parameter's label with "Slider" added, and must give the same
    // help as the entry beside it.
    EXPECT_EQ(window
                  .findChild<QSlider*>(ui::LabelOf(kParameters[i]) +
                                       QStringLiteral("Slider"))
                  ->toolTip(),
              tip);
    tips.insert(tip);
  }
  // A set drops duplicates, so this size shows that no two parameters share a text.
  EXPECT_EQ(tips.size(), std::size_t{ParameterPanel::kRows});
}

TEST_F(ExplorerWindowTest, EachTabShowsItsGroupsDesignUnderItsTitle) {
  ExplorerWindow window(Services());
  const auto line = [&window](int group) {
    const auto* label =
        window.findChild<QLabel*>(QStringLiteral("DesignLine%1").arg(group));
    // An expectation and not an assertion: ASSERT_ macros return without a value and cannot be
    // used in a function that returns one.
    EXPECT_NE(label, nullptr) << group;
    // On the group's own tab, above its curves.
    const auto* tabs = window.findChild<QTabWidget*>();
    // Groups count from 1 and tabs from 0.
    EXPECT_EQ(label->parentWidget(), tabs->widget(group - 1));
    EXPECT_EQ(window.view(group)->parentWidget(), tabs->widget(group - 1));
    return label;
  };
  EXPECT_EQ(line(2)->text().toStdString(),
            "phase 1: 96 blocks of AB+ AB+ XY+ XY-; phase 2: 64 blocks of AY+ "
            "AY+ AX- BY-");
  EXPECT_EQ(line(4)->text().toStdString(),
            "phase 1: 64 blocks of AX+ BY+ X- Y- A+ B+; phase 2: 112 blocks of "
            "AY+ AY+ AX- BY-");

  const std::filesystem::path mine =
      WriteDesign("mine.design",
                  "cues: A B (tone)\nG: 4A+/2B- | fixed 1(tone)B-\n"
                  "Long: 500A+/1B-\n");
  ASSERT_TRUE(window.OpenDesign(
      {DesignSource::Kind::kFile, QString::fromStdString(mine.string())}));
  // 4A+/2B- is split into as many equal blocks as its counts allow: 2 blocks with 4/2 = 2 A+ and
  // 2/2 = 1 B-. The phase marked fixed has its order told as well.
  EXPECT_EQ(line(1)->text().toStdString(),
            "phase 1: 2 blocks of A+ A+ B-; phase 2: 1 block of (tone)B- in "
            "this order");
  // A block of 501 trials is cut short, and told in full as a tooltip.
  const QString full = QStringLiteral("phase 1: 1 block of") +
                       QStringLiteral(" A+").repeated(500) +
                       QStringLiteral(" B-");
  EXPECT_EQ(line(2)->toolTip(), full);
  // The full line has 19 + 500 × 3 + 3 = 1522 characters, so one that is not cut would fail
  // clearly.
  EXPECT_LT(line(2)->text().size(), 420);
  // The cut falls between two trials, so no trial type is shown in part.
  EXPECT_TRUE(line(2)->text().endsWith(QStringLiteral("A+ A+ \u2026")));
}

TEST_F(ExplorerWindowTest, ALambdaThatRoundingChangesIsNotedBesideItsEntry) {
  ExplorerWindow window(Services());
  ParameterPanel* panel = window.parameters();
  const int lambda = static_cast<int>(Parameter::kLambda);
  const QString rounded =
      QStringLiteral(" (lambda is rounded to a whole number)");
  // Halves go to the even neighbour, which is why 0.5 gives 0 and 2.5 gives 2. Whole numbers lose
  // nothing and get no note, and a refused text has its refusal instead.
  const struct {
    const char* text;
    QString note;
  } cases[] = {
      {"0.5", QStringLiteral("note: lambda 0.5 is used as 0") + rounded},
      {"2.5", QStringLiteral("note: lambda 2.5 is used as 2") + rounded},
      {"1", QString()},
      {"2", QString()},
      {"3e9", QString()},  // refused instead
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Type(panel->entry(lambda), QString::fromLatin1(c.text));
    EXPECT_EQ(panel->note(lambda), c.note);
    // The window is not shown in this test, so isVisible() would be false throughout.
    // isVisibleTo() asks whether the label would appear if the panel did.
    EXPECT_EQ(panel->findChild<QLabel*>(QStringLiteral("lambdaNote"))
                  ->isVisibleTo(panel),
              !c.note.isEmpty());
  }
  // Written in the panel's locale, as the entry is.
  ParameterPanel german{QLocale(QLocale::German, QLocale::Germany)};
  ui::EntryTexts texts = ui::StartingEntries(QLocale(QLocale::German));
  // Changes one text in the full set of starting ones, as SetTexts takes them together.
  ui::EntryText(texts, Parameter::kLambda) = QStringLiteral("0,5");
  german.SetTexts(texts);
  EXPECT_EQ(german.note(lambda),
            QStringLiteral("note: lambda 0,5 is used as 0") + rounded);
  EXPECT_TRUE(german.refusal(lambda).isEmpty());
}

TEST_F(ExplorerWindowTest, TheDesignShownAndTheRecentOnesAreRemembered) {
  const std::filesystem::path mine = WriteDesign(
      "mine.design", "cues: A\nFirst: 4A+ | 4A-\nSecond: 4A- | 4A+\n");
  const QString path = QString::fromStdString(mine.string());
  {
    ExplorerWindow window(Services());
    ASSERT_TRUE(window.OpenDesign({DesignSource::Kind::kShipped, "blocking"}));
    ASSERT_TRUE(window.OpenDesign({DesignSource::Kind::kFile, path}));
    window.findChild<QTabWidget*>()->setCurrentIndex(1);
    // Closing keeps the source of the design, not a copy of it: the last part of the test removes
    // the file and finds the design gone.
    window.close();
  }
  {
    ExplorerWindow again(Services());
    EXPECT_EQ(TabTitles(again), (std::vector<std::string>{"First", "Second"}));
    EXPECT_EQ(again.findChild<QTabWidget*>()->currentIndex(), 1);
    std::vector<std::string> recent;
    for (QAction* action :
         again.findChild<QMenu*>(QStringLiteral("RecentDesigns"))->actions()) {
      if (!action->isSeparator())
        recent.push_back(action->text().toStdString());
    }
    // The newest comes first after the built-in experiments, which head the list although this
    // test did not open them by name.
    EXPECT_EQ(recent, (std::vector<std::string>{"Built-in experiments",
                                                "mine.design", "blocking"}));
    // The built-in design, from the recent list.
    MenuAction(again, "RecentDesigns", QStringLiteral("Built-in experiments"))
        ->trigger();
    EXPECT_EQ(TabTitles(again), kBuiltInTabs);
    MenuAction(again, "RecentDesigns", QStringLiteral("mine.design"))
        ->trigger();
    EXPECT_EQ(TabTitles(again), (std::vector<std::string>{"First", "Second"}));
    // The file's design is open again at this point, so the next start will look for it.
    again.close();
  }
  // Gone: the built-in design, with a note.
  std::filesystem::remove(mine);
  ExplorerWindow gone(Services());
  EXPECT_EQ(TabTitles(gone), kBuiltInTabs);
  // A missing file at the start gets a note in the status bar and no report: the user did not just
  // ask for it, and a dialog would stand in the way of the window.
  EXPECT_TRUE(gone.statusBar()->currentMessage().contains(path))
      << gone.statusBar()->currentMessage().toStdString();
  EXPECT_TRUE(reports_.empty());
}

TEST_F(ExplorerWindowTest, SavedFilesOfADesignAreTheRunnersBytes) {
  runs_.real_ = true;
  ExplorerWindow window(Services());
  ASSERT_TRUE(window.OpenDesign({DesignSource::Kind::kShipped, "blocking"}));
  window.findChild<QSpinBox*>(QStringLiteral("Seed"))->setValue(4242);
  Type(window.parameters()->entry(5), QStringLiteral("5"));
  // Waits for design, seed and subjects together. Saving earlier would write the files of a run
  // made with other values than the runner is given.
  ASSERT_TRUE(WaitForDrawn(window, [](const ExplorerRequest& r) {
    return r.design && r.design->name == "Blocking" && r.seed == 4242 &&
           r.params.subjects == 5;
  }));
  TempDir saved;
  ASSERT_TRUE(window.SaveTo(
      {QString::fromStdString(saved.path().string()), true, true}));
  EXPECT_TRUE(reports_.empty());
  TempDir by_runner;
  const auto run = RunCli(
      by_runner.path(), {"--design", "blocking", "--seed", "4242", "--subjects",
                         "5", "--plot", "--tidy", "--quiet"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::set<std::string> expected = {
      "PKH Blocking Blocking.txt", "PKH Blocking Blocking.png",
      "PKH Blocking Control.txt", "PKH Blocking Control.png",
      "PKH Blocking.csv"};
  // The runner's names are checked first, so a change in its naming shows up here and is not taken
  // for a fault of the window.
  EXPECT_EQ(by_runner.Entries(), expected);
  EXPECT_EQ(saved.Entries(), expected);
  for (const std::string& name : expected) {
    SCOPED_TRACE(name);
    EXPECT_EQ(ReadFile(saved / name), ReadFile(by_runner / name));
  }

  // Pictures as SVG: the runner's bytes with --format svg.
  TempDir saved_svg;
  // Saved again from the same drawn run. The second flag is false this time, so the tidy CSV file
  // is left out and four files remain.
  ASSERT_TRUE(window.SaveTo({QString::fromStdString(saved_svg.path().string()),
                             true, false, plot::PictureFormat::kSvg}));
  TempDir svg_by_runner;
  ASSERT_EQ(RunCli(svg_by_runner.path(),
                   {"--design", "blocking", "--seed", "4242", "--subjects", "5",
                    "--plot", "--format", "svg", "--quiet"})
                .status,
            0);
  const std::set<std::string> svg_expected = {
      "PKH Blocking Blocking.txt", "PKH Blocking Blocking.svg",
      "PKH Blocking Control.txt", "PKH Blocking Control.svg"};
  EXPECT_EQ(saved_svg.Entries(), svg_expected);
  for (const std::string& name : svg_expected) {
    SCOPED_TRACE(name);
    EXPECT_EQ(ReadFile(saved_svg / name), ReadFile(svg_by_runner / name));
  }
}

TEST_F(ExplorerWindowTest, CopyPutsThePictureOnTheClipboardAlsoAsSvgAndPdf) {
  ExplorerWindow window(Services());
  ASSERT_TRUE(
      WaitForDrawn(window, [](const ExplorerRequest&) { return true; }));
  // Emptied first, so what is found afterwards can only come from the copy.
  QApplication::clipboard()->clear();
  // Looks for the action by its shortcut and not by its text. The fake runs return nothing, so the
  // picture copied here is that of an empty result.
  for (QAction* action : window.findChildren<QAction*>()) {
    if (action->shortcut() == QKeySequence(QKeySequence::Copy)) {
      action->trigger();
    }
  }
  const QMimeData* data = QApplication::clipboard()->mimeData();
  ASSERT_NE(data, nullptr);
  EXPECT_TRUE(data->hasImage());
  // Checks just the opening bytes by which the two formats are known; the drawing itself is not
  // compared.
  EXPECT_TRUE(data->data(QStringLiteral("image/svg+xml")).startsWith("<?xml"));
  EXPECT_TRUE(
      data->data(QStringLiteral("application/pdf")).startsWith("%PDF-"));
}

}  // namespace
}  // namespace pkhsim::explorer
