// The explorer's fit: data loaded onto the tabs it belongs to, the boxes
// that free parameters, Fit on a worker thread setting the entries, the
// Fit box's response, bounds, evaluations and both rules compared, Cancel,
// and data that does not fit the design. The fitter is injected.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSpinBox>
#include <QStatusBar>
#include <QTest>
#include <mutex>
#include <optional>
#include <vector>

#include "explorer/explorer_window.h"
#include "explorer/figure_view.h"
#include "explorer/fit_panel.h"
#include "explorer/parameter_panel.h"
#include "model/simulation.h"
#include "tests/support/temp_dir.h"

namespace pkhsim::explorer {
namespace {

using testing_support::TempDir;
using testing_support::WriteFile;

// Each test builds its own window from Services(), with a fitter that returns fixed numbers, so
// what is tested is the window's handling of a fit and not the search itself. The window reports
// back through the members below: error texts go to reports_, and the last request to request_ and
// data_rows_.
class FitWindowTest : public ::testing::Test {
 protected:
  // The lambdas capture this, so a window made from these services must not outlive the fixture.
  // The tests keep theirs as a local of the test body, which is gone before the members are
  // destroyed.
  ExplorerServices Services() {
    ExplorerServices services;
    // A constant in place of a clock, so whatever the window derives from it is the same on every
    // run.
    services.clock_state = [] { return std::uint64_t{20261222}; };
    services.report = [this](QWidget*, const QString& text) {
      reports_.push_back(text);
    };
    services.settings = &settings_;
    // Called on the worker thread, so what it stores for the test to read goes under lock_. It
    // checks nothing itself; the test body compares the stored request after the fit.
    services.fitter = [this](const fit::FitRequest& request) {
      {
        // The inner block frees the lock before the wait below, which can last until Cancel. The
        // row count is stored on its own so the tests need not reach into the request's data after
        // the call.
        const std::lock_guard guard(lock_);
        request_ = request;
        data_rows_ = request.data.rows.size();
      }
      if (wait_for_stop_) {
        while (!request.stop.stop_requested()) QTest::qSleep(5);
        // Reached only once a stop is requested, and it leaves without a report, so a cancelled
        // fit has no values to hand over.
        throw RunStopped();
      }
      // Each rule its own values; PKH+ the better by AIC, at gamma's lower
      // bound and with searches out of evaluations.
      fit::FitReport report;
      // One result per rule, in the order asked.
      for (const LearningModel rule : request.rules) {
        const bool plus = rule == LearningModel::PKHPlus;
        fit::FitResult result;
        result.params = request.params;
        result.params.model = rule;
        result.params.gamma = plus ? 0.001f : 0.125f;
        result.params.beta_e = plus ? 0.25f : 0.375f;
        // The messages print the 0.5 as sse, the -2 as nll, the sixth value as aic and the last -1
        // as bic. A lower aic is better, so PKH+ wins by -3.25 - (-4.25) = 1, the "by 1" of the
        // comparison.
        result.stats = {3, 3, 0.5, 0.4, -2, plus ? -4.25 : -3.25, -1, false};
        result.evaluations = 17;
        result.searches = 8;
        result.searches_out_of_budget = plus ? 2 : 0;
        if (plus)
          result.at_bound = {{Parameter::kGamma, fit::AtBound::End::kLower}};
        report.fits.push_back(result);
      }
      // The last rule asked for is the best: index 0 when only one is fitted, index 1, PKH+, when
      // both are. At least one rule is needed, as the size is unsigned.
      report.best = report.fits.size() - 1;
      return report;
    };
    return services;
  }

  QString DataFile(const std::string& text) {
    const std::filesystem::path path = dir_ / "observed.csv";
    WriteFile(path, text);
    return QString::fromStdString(path.string());
  }

  // qWaitFor keeps processing events while it polls, so results from the worker can reach the
  // window. The 60000 ms is a ceiling and not a delay: it returns true as soon as the condition
  // holds, and false if time runs out.
  static bool WaitUntil(const std::function<bool()>& condition) {
    return QTest::qWaitFor(condition, 60000);
  }

  // Must stay above settings_, whose path is built from it. Members are destroyed in reverse, so
  // the settings are also written out while the directory still exists.
  TempDir dir_;
  QSettings settings_{QString::fromStdString((dir_ / "settings.ini").string()),
                      QSettings::IniFormat};
  std::vector<QString> reports_;
  std::mutex lock_;
  // Empty until the fitter has been called, so tests assert it before reading through it.
  std::optional<fit::FitRequest> request_;
  std::size_t data_rows_ = 0;
  // Read by the worker without the lock, so it has to be set before a fit starts.
  bool wait_for_stop_ = false;
};

TEST_F(FitWindowTest, LoadedDataIsDrawnAndFitSetsTheFreeEntries) {
  ExplorerWindow window(Services());
  auto* fit_button = window.findChild<QPushButton*>(QStringLiteral("Fit"));
  EXPECT_FALSE(fit_button->isEnabled());  // no data yet
  ASSERT_TRUE(window.LoadData(
      DataFile("experiment,block,cue,value,sem\r\n2,10,A,0.3,0.05\r\n"
               "2,20,X,0.1,0.05\r\n1,5,AY+,0.2,0.1\r\n")));
  EXPECT_TRUE(reports_.empty());
  // Each row on its group's tab: cues on the net strengths, a compound on
  // the compounds' panel, with bars of one sem.
  ASSERT_EQ(window.view(2)->observed_points().size(), 2u);
  const plot::ObservedPoint& a = window.view(2)->observed_points()[0];
  EXPECT_EQ(a.panel, 0);
  EXPECT_EQ(a.colour, 0);  // A, expt2's first cue
  EXPECT_EQ(a.block, 10);
  EXPECT_EQ(a.value, 0.3);
  // The bar is 0.3 - 0.05 to 0.3 + 0.05. These ends are computed, so they are compared with a
  // tolerance, where the value itself is compared exactly.
  EXPECT_DOUBLE_EQ(*a.low, 0.25);
  EXPECT_DOUBLE_EQ(*a.high, 0.35);
  ASSERT_EQ(window.view(1)->observed_points().size(), 1u);
  EXPECT_EQ(window.view(1)->observed_points()[0].panel, 2);
  EXPECT_TRUE(window.view(3)->observed_points().empty());

  EXPECT_FALSE(fit_button->isEnabled());  // nothing free
  ParameterPanel* parameters = window.parameters();
  EXPECT_EQ(parameters->free_box(5), nullptr);  // subjects: a count
  parameters->free_box(0)->setChecked(true);
  parameters->free_box(1)->setChecked(true);
  ASSERT_TRUE(fit_button->isEnabled());
  // Read before the click, so the request is held to the seed on show when the fit began.
  const int seed = window.findChild<QSpinBox*>(QStringLiteral("Seed"))->value();
  fit_button->click();
  ASSERT_TRUE(WaitUntil([&] {
    return !window.fitting() && parameters->entry(0)->text() == "0.125";
  }));
  EXPECT_EQ(parameters->entry(1)->text(), "0.375");
  EXPECT_EQ(parameters->entry(2)->text(), "0.01");  // not free
  // The runner's line.
  EXPECT_EQ(window.statusBar()->currentMessage(),
            "Fitted PKH   gamma 0.125  beta_e 0.375  sse 0.5  nll -2  aic "
            "-3.25  bic -1  (17 evaluations)  unweighted");
  {
    // The block limits the lock to these checks; it is free again before the next wait.
    const std::lock_guard guard(lock_);
    ASSERT_TRUE(request_);
    ASSERT_EQ(request_->free.size(), 2u);
    EXPECT_EQ(request_->free[0].parameter, Parameter::kGamma);
    EXPECT_EQ(request_->free[1].parameter, Parameter::kBetaE);
    // No bounds were typed in this test, so these are the ones the box starts with.
    EXPECT_EQ(request_->free[0].bounds.lower, 0.0001);
    EXPECT_EQ(request_->free[1].bounds.upper, 1);
    EXPECT_EQ(request_->response, fit::Response::kIdentity);
    EXPECT_EQ(request_->max_evaluations, 2000);
    EXPECT_FALSE(request_->global);
    EXPECT_EQ(request_->rules, std::vector{LearningModel::PKH});
    EXPECT_EQ(request_->params.beta_i, 0.01f);
    EXPECT_EQ(request_->seed, seed);
    EXPECT_EQ(data_rows_, 3u);
  }
  // The curves redraw through the fitted values.
  ASSERT_TRUE(WaitUntil([&] {
    // drawn() can be null, so it is tested first. Exact comparison is sound because 0.125 and
    // 0.375 have exact binary forms and lose nothing on the way through the entries' text.
    return window.drawn() && window.drawn()->params.gamma == 0.125f &&
           window.drawn()->params.beta_e == 0.375f;
  }));
  EXPECT_EQ(window.view(2)->observed_points().size(), 2u);

  // Another design has other groups: the data goes.
  ASSERT_TRUE(window.OpenDesign({DesignSource::Kind::kShipped, "blocking"}));
  EXPECT_EQ(window.data(), nullptr);
  EXPECT_TRUE(window.view(1)->observed_points().empty());
  EXPECT_FALSE(fit_button->isEnabled());
}

// Both rules fitted with the response, bounds, evaluations and global
// search the box gives; the better rule's values and rule shown, and the
// comparison and its fit in the runner's words, its advice in the box's.
TEST_F(FitWindowTest, BothRulesAreFittedAsTheBoxSaysAndCompared) {
  ExplorerWindow window(Services());
  ASSERT_TRUE(window.LoadData(
      DataFile("experiment,block,cue,value\r\n2,10,A,0.3\r\n")));
  window.parameters()->free_box(0)->setChecked(true);
  window.parameters()->free_box(1)->setChecked(true);
  window.findChild<QRadioButton*>(QStringLiteral("RuleBoth"))->setChecked(true);
  FitPanel* box = window.fit_panel();
  EXPECT_FALSE(box->lower(Parameter::kBetaI)->isEnabled());  // not free
  box->response()->setCurrentIndex(2);                       // logistic
  // Cleared first because keyClicks types into what is already there. Typing key by key sends the
  // edits through the same signals as a user's.
  box->lower(Parameter::kGamma)->clear();
  QTest::keyClicks(box->lower(Parameter::kGamma), "0.0001");
  box->upper(Parameter::kGamma)->clear();
  QTest::keyClicks(box->upper(Parameter::kGamma), "0.5");
  box->evaluations()->setValue(500);
  box->global()->setChecked(true);
  auto* fit_button = window.findChild<QPushButton*>(QStringLiteral("Fit"));
  ASSERT_TRUE(fit_button->isEnabled());
  fit_button->click();
  // 0.001 is the gamma of PKH+ alone; had the PKH result been taken, the entry would read 0.125
  // and the wait would fail.
  ASSERT_TRUE(WaitUntil([&] {
    return !window.fitting() &&
           window.parameters()->entry(0)->text() == "0.001";
  }));
  EXPECT_EQ(window.parameters()->entry(1)->text(), "0.25");
  // The choice moves from both rules to the winner, so the rule shown matches the entries.
  EXPECT_TRUE(window.findChild<QRadioButton*>(QStringLiteral("RulePKHPlus"))
                  ->isChecked());
  EXPECT_EQ(window.statusBar()->currentMessage(),
            "Fitted PKH+ fits better by AIC, by 1 (aic -4.25 against -3.25); "
            "PKH+  gamma 0.001 (at its lower bound)  beta_e 0.25  sse 0.5  "
            "nll -2  aic -4.25  bic -1  (17 evaluations; 2 of 8 searches ran "
            "out of them: raise Evaluations to 2000)  unweighted");
  // The label keeps a line for each rule, in the order fitted, and then the verdict, while the
  // status bar puts the verdict first and gives only the winner's line.
  EXPECT_EQ(window.findChild<QLabel*>(QStringLiteral("FitProgress"))->text(),
            "PKH   gamma 0.125  beta_e 0.375  sse 0.5  nll -2  aic -3.25  bic "
            "-1  (17 evaluations)  unweighted\n"
            "PKH+  gamma 0.001 (at its lower bound)  beta_e 0.25  sse 0.5  "
            "nll -2  aic -4.25  bic -1  (17 evaluations; 2 of 8 searches ran "
            "out of them: raise Evaluations to 2000)  unweighted\n"
            "PKH+ fits better by AIC, by 1 (aic -4.25 against -3.25)");
  // Held to the end of the test, which blocks nothing as the fit is over. Being declared after the
  // window, the guard is released before the window is destroyed.
  const std::lock_guard guard(lock_);
  ASSERT_TRUE(request_);
  EXPECT_EQ(request_->rules,
            (std::vector{LearningModel::PKH, LearningModel::PKHPlus}));
  EXPECT_EQ(request_->response, fit::Response::kLogistic);
  EXPECT_EQ(request_->free[0].bounds.lower, 0.0001);
  EXPECT_EQ(request_->free[0].bounds.upper, 0.5);
  EXPECT_EQ(request_->max_evaluations, 500);
  EXPECT_TRUE(request_->global);
}

// Bounds that cannot be used keep Fit from being pressed, and say why.
TEST_F(FitWindowTest, BoundsThatCannotBeUsedSayWhy) {
  ExplorerWindow window(Services());
  ASSERT_TRUE(window.LoadData(
      DataFile("experiment,block,cue,value\r\n2,10,A,0.3\r\n")));
  window.parameters()->free_box(4)->setChecked(true);  // lambda
  FitPanel* box = window.fit_panel();
  auto* fit_button = window.findChild<QPushButton*>(QStringLiteral("Fit"));
  EXPECT_TRUE(fit_button->isEnabled());
  // The three cases differ in kind: 0.2 to 0.8 is in order but has no integer inside, 3 to 2 is
  // out of order, and x is no number. The reason is expected as the button's tool tip.
  const struct {
    Parameter parameter;
    const char* lower;
    const char* upper;
    const char* why;
  } cases[] = {
      {Parameter::kLambda, "0.2", "0.8",
       "The bounds of lambda hold no whole number (lambda is rounded to a "
       "whole number before any trial)"},
      {Parameter::kLambda, "3", "2",
       "The lower bound of lambda must be below its upper"},
      {Parameter::kLambda, "1", "x", "The bounds of lambda must be numbers"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    box->lower(c.parameter)->clear();
    QTest::keyClicks(box->lower(c.parameter), c.lower);
    box->upper(c.parameter)->clear();
    QTest::keyClicks(box->upper(c.parameter), c.upper);
    EXPECT_FALSE(fit_button->isEnabled());
    EXPECT_EQ(fit_button->toolTip(), c.why);
  }
  // The lower bound still reads 1 from the last case, so this makes the range 1 to 4 and Fit is
  // offered again.
  box->upper(Parameter::kLambda)->clear();
  QTest::keyClicks(box->upper(Parameter::kLambda), "4");
  EXPECT_TRUE(fit_button->isEnabled());
  // Bounds of a parameter not free do not matter.
  window.parameters()->free_box(4)->setChecked(false);
  window.parameters()->free_box(0)->setChecked(true);
  // An empty bound is no number, yet lambda is no longer free, so only gamma's bounds count.
  box->lower(Parameter::kLambda)->clear();
  EXPECT_TRUE(fit_button->isEnabled());
}

TEST_F(FitWindowTest, DataThatDoesNotFitTheDesignIsAMessage) {
  ExplorerWindow window(Services());
  const QString path =
      DataFile("experiment,block,cue,value\r\n2,161,A,0.3\r\n");
  EXPECT_FALSE(window.LoadData(path));
  ASSERT_EQ(reports_.size(), 1u);
  EXPECT_EQ(reports_[0],
            path +
                ":2:3: block \"161\": must be a block from 1 to 160 of "
                "group 2");
  EXPECT_EQ(window.data(), nullptr);
  EXPECT_FALSE(
      window.LoadData(QString::fromStdString((dir_ / "missing.csv").string())));
  // A file that cannot be opened is also reported once, through the same service.
  EXPECT_EQ(reports_.size(), 2u);
}

TEST_F(FitWindowTest, CancelStopsTheFitAndKeepsTheEntries) {
  // Set before the window exists, and so before any worker could read it.
  wait_for_stop_ = true;
  ExplorerWindow window(Services());
  ASSERT_TRUE(
      window.LoadData(DataFile("experiment,block,cue,value\r\n3,1,X,0.1\r\n")));
  window.parameters()->free_box(3)->setChecked(true);  // startalpha
  window.findChild<QPushButton*>(QStringLiteral("Fit"))->click();
  // Certain to hold here, since the fitter loops until it is told to stop and cannot finish first.
  ASSERT_TRUE(window.fitting());
  auto* cancel = window.findChild<QPushButton*>(QStringLiteral("CancelFit"));
  EXPECT_TRUE(cancel->isEnabled());
  cancel->click();
  // Cancel only asks for the stop. The fitter looks for it every 5 ms and then throws, so the end
  // of the fit has to be waited for.
  ASSERT_TRUE(WaitUntil([&] { return !window.fitting(); }));
  EXPECT_EQ(window.parameters()->entry(3)->text(), "0.5");
  EXPECT_EQ(window.statusBar()->currentMessage(), "The fit was cancelled");
  EXPECT_FALSE(cancel->isEnabled());
}

}  // namespace
}  // namespace pkhsim::explorer
