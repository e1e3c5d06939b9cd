// The explorer's fit: data loaded onto the tabs it belongs to, the boxes
// that free parameters, Fit on a worker thread setting the entries, Cancel,
// and data that does not fit the design. The fitter is injected.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QStatusBar>
#include <QTest>
#include <mutex>
#include <optional>
#include <vector>

#include "explorer/explorer_window.h"
#include "explorer/figure_view.h"
#include "explorer/parameter_panel.h"
#include "model/simulation.h"
#include "tests/support/temp_dir.h"

namespace pkhsim::explorer {
namespace {

using testing_support::TempDir;
using testing_support::WriteFile;

class FitWindowTest : public ::testing::Test {
 protected:
  ExplorerServices Services() {
    ExplorerServices services;
    services.clock_state = [] { return std::uint64_t{20261222}; };
    services.report = [this](QWidget*, const QString& text) {
      reports_.push_back(text);
    };
    services.settings = &settings_;
    services.fitter = [this](const fit::FitRequest& request) {
      {
        const std::lock_guard guard(lock_);
        request_ = request;
        data_rows_ = request.data.rows.size();
      }
      if (wait_for_stop_) {
        while (!request.stop.stop_requested()) QTest::qSleep(5);
        throw RunStopped();
      }
      fit::FitResult result;
      result.params = request.params;
      result.params.model = request.rules.front();
      result.params.gamma = 0.125f;
      result.params.beta_e = 0.375f;
      result.stats.sse = 0.5;
      result.stats.aic = -3.25;
      result.evaluations = 17;
      fit::FitReport report;
      report.fits = {result};
      return report;
    };
    return services;
  }

  QString DataFile(const std::string& text) {
    const std::filesystem::path path = dir_ / "observed.csv";
    WriteFile(path, text);
    return QString::fromStdString(path.string());
  }

  static bool WaitUntil(const std::function<bool()>& condition) {
    return QTest::qWaitFor(condition, 60000);
  }

  TempDir dir_;
  QSettings settings_{QString::fromStdString((dir_ / "settings.ini").string()),
                      QSettings::IniFormat};
  std::vector<QString> reports_;
  std::mutex lock_;
  std::optional<fit::FitRequest> request_;
  std::size_t data_rows_ = 0;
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
  const int seed = window.findChild<QSpinBox*>(QStringLiteral("Seed"))->value();
  fit_button->click();
  ASSERT_TRUE(WaitUntil([&] {
    return !window.fitting() && parameters->entry(0)->text() == "0.125";
  }));
  EXPECT_EQ(parameters->entry(1)->text(), "0.375");
  EXPECT_EQ(parameters->entry(2)->text(), "0.01");  // not free
  EXPECT_EQ(window.statusBar()->currentMessage(),
            "Fitted PKH: sse 0.5, AIC -3.25 (17 evaluations)");
  {
    const std::lock_guard guard(lock_);
    ASSERT_TRUE(request_);
    ASSERT_EQ(request_->free.size(), 2u);
    EXPECT_EQ(request_->free[0].parameter, Parameter::kGamma);
    EXPECT_EQ(request_->free[1].parameter, Parameter::kBetaE);
    EXPECT_EQ(request_->free[0].bounds.lower, 0.0001);
    EXPECT_EQ(request_->rules, std::vector{LearningModel::PKH});
    EXPECT_EQ(request_->params.beta_i, 0.01f);
    EXPECT_EQ(request_->seed, seed);
    EXPECT_EQ(data_rows_, 3u);
  }
  // The curves redraw through the fitted values.
  ASSERT_TRUE(WaitUntil([&] {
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
  EXPECT_EQ(reports_.size(), 2u);
}

TEST_F(FitWindowTest, CancelStopsTheFitAndKeepsTheEntries) {
  wait_for_stop_ = true;
  ExplorerWindow window(Services());
  ASSERT_TRUE(
      window.LoadData(DataFile("experiment,block,cue,value\r\n3,1,X,0.1\r\n")));
  window.parameters()->free_box(3)->setChecked(true);  // startalpha
  window.findChild<QPushButton*>(QStringLiteral("Fit"))->click();
  ASSERT_TRUE(window.fitting());
  auto* cancel = window.findChild<QPushButton*>(QStringLiteral("CancelFit"));
  EXPECT_TRUE(cancel->isEnabled());
  cancel->click();
  ASSERT_TRUE(WaitUntil([&] { return !window.fitting(); }));
  EXPECT_EQ(window.parameters()->entry(3)->text(), "0.5");
  EXPECT_EQ(window.statusBar()->currentMessage(), "The fit was cancelled");
  EXPECT_FALSE(cancel->isEnabled());
}

}  // namespace
}  // namespace pkhsim::explorer
