#ifndef PKHSIM_EXPLORER_EXPLORER_WINDOW_H_
#define PKHSIM_EXPLORER_EXPLORER_WINDOW_H_

#include <QLocale>
#include <QMainWindow>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "explorer/explorer_run.h"
#include "explorer/run_scheduler.h"
#include "explorer/save_dialog.h"

class QAction;
class QLayout;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSettings;
class QSpinBox;
class QTabWidget;

namespace pkhsim::explorer {

class FigureView;
class ParameterPanel;

// What the window needs from its surroundings; tests replace it.
struct ExplorerServices {
  // Runs a request on a worker thread (RunForExplorer by default).
  RunScheduler::RunFunction run;
  // The clock's nanoseconds, for drawing a new seed.
  std::function<std::uint64_t()> clock_state;
  // Asks where to save (SaveDialog::Ask by default); empty when cancelled.
  std::function<std::optional<SaveChoice>(QWidget*, const SaveChoice&)>
      choose_save;
  // Tells the user of a failure (a message box by default).
  std::function<void(QWidget*, const QString&)> report;
  // Where the last parameters, seed, rule, tab and geometry are kept; not
  // owned. Without one, the user's own settings.
  QSettings* settings = nullptr;
};

// The explorer: the parameters, the rule and the seed on the left, the
// curves of the four experiments in tabs on the right, redrawn from a new
// run on every change. Nothing is written until Save.
class ExplorerWindow : public QMainWindow {
  Q_OBJECT

 public:
  explicit ExplorerWindow(ExplorerServices services, QWidget* parent = nullptr);
  ~ExplorerWindow() override;

  ParameterPanel* parameters() const { return parameters_; }
  FigureView* view(std::int32_t experiment) const {
    return views_[static_cast<std::size_t>(experiment - 1)];
  }
  // The request the drawn curves come from; empty before the first.
  const std::optional<ExplorerRequest>& drawn() const { return drawn_request_; }

  // Writes the drawn run's files as `choice` says, as pkhsim-cli writes
  // them; true when all were written (a failure is reported).
  bool SaveTo(const SaveChoice& choice);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private slots:
  void save();
  void copyPicture();
  void pin(bool pinned);
  void drawNewSeed();
  void resetToDefaults();
  // Runs the entries, rule and seed shown, if every entry can be used.
  void startRun();
  // Draws a finished run's curves, and any pinned ones behind them.
  void showResult(
      const pkhsim::explorer::ExplorerRequest& request,
      std::shared_ptr<const pkhsim::explorer::ExplorerResult> result);

 private:
  // The controls left of the figures, top to bottom in the order Tab
  // visits them.
  QWidget* CreateControls();
  QWidget* CreateParameterBox(QWidget* parent);
  QWidget* CreateRuleBox(QWidget* parent);
  QLayout* CreateSeedRow(QWidget* parent);
  QLayout* CreateButtonRow(QWidget* parent);
  QWidget* CreateBusyBar(QWidget* parent);
  QWidget* CreateFigureTabs();
  void CreateActions();
  void CreateMenus();
  void CreateScheduler();

  Rule SelectedRule() const;
  void Redraw();
  // The last parameters, seed, rule, tab and geometry, as WriteSettings
  // kept them; a seed from the clock when none was kept.
  void ReadSettings();
  void WriteSettings() const;

  ExplorerServices services_;
  std::unique_ptr<QSettings> own_settings_;
  QSettings* settings_;
  QLocale locale_;
  ParameterPanel* parameters_;
  QRadioButton* pkh_;
  QRadioButton* pkh_plus_;
  QRadioButton* both_;
  QSpinBox* seed_;
  QPushButton* new_seed_;
  QPushButton* reset_;
  QPushButton* pin_button_;
  QProgressBar* busy_;
  QTabWidget* tabs_;
  std::array<FigureView*, kExperimentCount> views_;
  QAction* save_action_;
  QAction* copy_action_;
  QAction* quit_action_;
  QAction* pin_action_;
  QAction* new_seed_action_;
  QAction* reset_action_;
  RunScheduler* scheduler_;
  std::optional<ExplorerRequest> drawn_request_;
  std::shared_ptr<const ExplorerResult> drawn_;
  std::shared_ptr<const ExplorerResult> pinned_;
  SaveChoice last_save_;
};

}  // namespace pkhsim::explorer

#endif  // PKHSIM_EXPLORER_EXPLORER_WINDOW_H_
