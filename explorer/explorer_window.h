#ifndef PKHSIM_EXPLORER_EXPLORER_WINDOW_H_
#define PKHSIM_EXPLORER_EXPLORER_WINDOW_H_

#include <QLocale>
#include <QMainWindow>
#include <QStringList>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "explorer/design_source.h"
#include "explorer/explorer_run.h"
#include "explorer/fit_panel.h"
#include "explorer/run_saving.h"
#include "explorer/run_scheduler.h"
#include "explorer/save_dialog.h"
#include "pkhsim/fit.h"
#include "plot/results_plot.h"

class QAction;
class QComboBox;
class QLabel;
class QLayout;
class QMenu;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSettings;
class QSpinBox;
class QTabWidget;

namespace pkhsim::explorer {

class FigureView;
class ModelDialog;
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
  // Asks for a design file to open (a file dialog by default); empty when
  // cancelled.
  std::function<QString(QWidget*)> choose_design_file;
  // Asks for a data file to load (a file dialog by default); empty when
  // cancelled.
  std::function<QString(QWidget*)> choose_data_file;
  // Fits (fit::Fit by default); called on a worker thread.
  Fitter fitter;
  // Tells the user of a failure (a message box by default).
  std::function<void(QWidget*, const QString&)> report;
  // Asks a yes-or-no question (a message box by default); true for yes.
  std::function<bool(QWidget*, const QString&)> confirm;
  // Asks for the file to save the picture shown in, starting in the
  // folder given (a file dialog by default); empty when cancelled.
  std::function<QString(QWidget*, const QString&)> choose_picture_file;
  // Where the last parameters, seed, rule, tab, design, recent designs and
  // geometry are kept; not owned. Without one, the user's own settings.
  QSettings* settings = nullptr;
};

// The explorer: the parameters, the rule and the seed on the left, the
// curves of each group of the design shown in tabs on the right (the four
// experiments of the built-in design), redrawn from a new run on every
// change. Nothing is written until Save.
class ExplorerWindow : public QMainWindow {
  Q_OBJECT

 public:
  explicit ExplorerWindow(ExplorerServices services, QWidget* parent = nullptr);
  ~ExplorerWindow() override;

  ParameterPanel* parameters() const { return parameters_; }
  // The tab of group `group`, from 1 in the design's order.
  FigureView* view(std::int32_t group) const {
    return views_[static_cast<std::size_t>(group - 1)];
  }
  std::int32_t group_count() const {
    return static_cast<std::int32_t>(views_.size());
  }
  const DesignSource& design_source() const { return source_; }
  // The request the drawn curves come from; empty before the first.
  const std::optional<ExplorerRequest>& drawn() const { return drawn_request_; }

  // Writes the drawn run's files as `choice` says, as pkhsim-cli writes
  // them; true when all were written (a failure is reported).
  bool SaveTo(const SaveChoice& choice) { return saving_->SaveTo(choice); }
  // What the label above the figures says: the drawn run's rule,
  // parameters and seed, and the pinned run's, if any.
  QString DrawnRunText() const;

  // Shows the design `source` names and runs it at its starting values
  // (the defaults, but for those its parameters: line gives); true when it
  // could be used. One that cannot is reported (FILE:LINE:COLUMN and what
  // is wrong) and the design and entries shown stay.
  bool OpenDesign(const DesignSource& source);

  // Reads observed means from the CSV at `path` for the design shown and
  // draws them on their tabs; true when it could be used. Data that does
  // not fit the design is reported (FILE:LINE:COLUMN and what is wrong)
  // and the data drawn before stays.
  bool LoadData(const QString& path);
  // The data drawn; null before any is loaded, and after a design change.
  const fit::ObservedData* data() const { return data_.get(); }
  // Whether a fit is running.
  bool fitting() const { return fit_panel_->fitting(); }
  FitPanel* fit_panel() const { return fit_panel_; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private slots:
  void openDesignFile();
  void loadDataFile();
  // Fits the free parameters of the rule shown (or of both rules) to the
  // data, on a worker thread, as the Fit box says.
  void fitToData();
  // The entries take the better rule's fitted values, its rule is shown,
  // and the status bar says how it fits.
  void applyFit(const pkhsim::fit::FitRequest& request,
                const pkhsim::fit::FitReport& report);
  void pin(bool pinned);
  void chooseSpread();
  void drawNewSeed();
  // The entries the design shown starts at (OpenDesign).
  void resetToDefaults();
  // Help › About the model: the equations and the experiments' designs.
  void showAboutTheModel();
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
  QLayout* CreateSpreadRow(QWidget* parent);
  QLayout* CreateSeedRow(QWidget* parent);
  QLayout* CreateButtonRow(QWidget* parent);
  QWidget* CreateBusyBar(QWidget* parent);
  QWidget* CreateFitBox(QWidget* parent);
  // Tells the Fit box which parameters are free and whether data is there.
  void UpdateFitAvailability();
  void CreateSaving();
  QWidget* CreateFigureTabs();
  QWidget* CreateFigures();
  // 1400 × 860 where the screen has room, else as much as it has.
  void FitToScreen();
  void CreateActions();
  void CreateMenus();
  void FillRecentMenu();
  // One tab per group of design_, titled after it; the view shows `design`.
  void ShowDesign(std::shared_ptr<const Design> design,
                  const DesignSource& source);
  void CreateScheduler();

  Rule SelectedRule() const;
  plot::Spread SelectedSpread() const;
  void Redraw();
  // The last parameters, seed, rule, tab and geometry, as WriteSettings
  // kept them; a seed from the clock when none was kept.
  void ReadSettings();
  // Writes them through the results' file writer (a link stays a link);
  // a failure is told in the status bar.
  void WriteSettings();

  ExplorerServices services_;
  std::unique_ptr<QSettings> own_settings_;
  QSettings* settings_;  // only read: WriteSettings writes its file
  // Started by a run, so that settings are kept at most this often.
  static constexpr int kKeepSettingsAfterMs = 1000;
  QTimer settings_timer_;
  QLocale locale_;
  ParameterPanel* parameters_;
  QRadioButton* pkh_;
  QRadioButton* pkh_plus_;
  QRadioButton* both_;
  QComboBox* spread_;
  QSpinBox* seed_;
  QPushButton* new_seed_;
  QPushButton* reset_;
  QPushButton* pin_button_;
  QProgressBar* busy_;
  QLabel* drawn_label_;
  FitPanel* fit_panel_ = nullptr;
  RunSaving* saving_ = nullptr;
  QTabWidget* tabs_;
  std::vector<FigureView*> views_;
  std::shared_ptr<const Design> design_;
  DesignSource source_;
  QStringList recent_;  // DesignSource keys, newest first
  QMenu* recent_menu_;
  QAction* open_action_;
  QAction* load_data_action_;
  QAction* save_action_;
  QAction* save_shown_action_;
  QAction* copy_action_;
  QAction* quit_action_;
  QAction* pin_action_;
  QAction* new_seed_action_;
  QAction* reset_action_;
  QAction* about_model_action_;
  ModelDialog* model_dialog_ = nullptr;  // made when first asked for
  RunScheduler* scheduler_;
  std::optional<ExplorerRequest> drawn_request_;
  std::shared_ptr<const ExplorerResult> drawn_;
  std::shared_ptr<const ExplorerResult> pinned_;
  std::optional<ExplorerRequest> pinned_request_;
  std::shared_ptr<const fit::ObservedData> data_;
};

}  // namespace pkhsim::explorer

#endif  // PKHSIM_EXPLORER_EXPLORER_WINDOW_H_
