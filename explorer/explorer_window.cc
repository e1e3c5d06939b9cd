/*
 * Builds the explorer's main window and keeps entries, runs and curves in step. A change of an
 * entry, rule or seed ends in startRun, which packs the controls into a request for the scheduler;
 * showResult takes the finished result back, and Redraw rebuilds each group's figure from the
 * pinned run, the drawn run and the loaded data. ShowDesign is the one place that replaces the
 * design and with it the tabs; views_, the tabs and the design's groups share one order that
 * Redraw relies on. Settings are read once while the window is built, and written after a short
 * delay and on closing.
 */
#include "explorer/explorer_window.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSettings>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <charconv>
#include <chrono>

#include "explorer/figure_view.h"
#include "explorer/fit_panel.h"
#include "explorer/model_dialog.h"
#include "explorer/parameter_panel.h"
#include "explorer/run_saving.h"
#include "explorer/settings_file.h"
#include "model/design_line.h"
#include "model/group_design.h"
#include "model/simulation.h"
#include "output/file_writer.h"
#include "output/results_table.h"
#include "output/run_files.h"
#include "pkhsim/design.h"
#include "platform/clock.h"
#include "plot/observed_points.h"
#include "plot/picture_file.h"
#include "plot/results_plot.h"

namespace pkhsim::explorer {
namespace {

// A single-precision value as the shortest text that reads back to it, in
// `locale` (so that a remembered entry shows as it was typed).
QString SingleText(float value, const QLocale& locale) {
  // to_chars writes the shortest digits with a '.' whatever the locale, and 32 characters are
  // ample for a float, so its error code is not looked at. Where the locale's decimal point is a
  // comma, 0.1 becomes "0.1" and then "0,1"; digits and an exponent's 'e' pass through.
  char text[32];
  const char* end = std::to_chars(text, text + sizeof text, value).ptr;
  QString shown;
  for (const char* c = text; c != end; ++c) {
    if (*c == '.') {
      shown += locale.decimalPoint();
    } else if (*c == '-') {
      shown += locale.negativeSign();
    } else {
      shown += QLatin1Char(*c);
    }
  }
  return shown;
}

// The entries a run of `design` starts at, as the runner's: the starting
// entries, but for the values its parameters: line gives, as written (a
// subjects value before its rounding, which the entry shows).
ui::EntryTexts StartingEntriesOf(const Design& design, const QLocale& locale) {
  ui::EntryTexts texts = ui::StartingEntries(locale);
  for (const DesignParameter& setting : design.parameters) {
    ui::EntryText(texts, setting.parameter) = SingleText(setting.value, locale);
  }
  return texts;
}

// A parameter's settings key: "parameters/gamma", ...
QString SettingsKey(const ParameterDescriptor& parameter) {
  return QStringLiteral("parameters/") +
         QLatin1String(parameter.name.data(),
                       static_cast<qsizetype>(parameter.name.size()));
}

// `services` with what it leaves empty filled in from the real surroundings.
ExplorerServices WithDefaults(ExplorerServices services) {
  if (!services.run) services.run = RunForExplorer;
  if (!services.clock_state) services.clock_state = platform::ClockNanoseconds;
  if (!services.choose_save) services.choose_save = SaveDialog::Ask;
  if (!services.choose_design_file) {
    // A cancelled dialog gives an empty path, which openDesignFile takes as nothing chosen, as
    // loadDataFile does for data.
    services.choose_design_file = [](QWidget* parent) {
      return QFileDialog::getOpenFileName(
          parent, QStringLiteral("Open design"), QString(),
          QStringLiteral("Designs (*.design);;All files (*)"));
    };
  }
  if (!services.choose_data_file) {
    services.choose_data_file = [](QWidget* parent) {
      return QFileDialog::getOpenFileName(
          parent, QStringLiteral("Load data"), QString(),
          QStringLiteral("Data (*.csv);;All files (*)"));
    };
  }
  if (!services.fitter)
    services.fitter = [](const fit::FitRequest& request) {
      return fit::Fit(request);
    };
  if (!services.report) {
    services.report = [](QWidget* parent, const QString& text) {
      QMessageBox::warning(parent, QStringLiteral("pkhsim explorer"), text);
    };
  }
  if (!services.confirm) {
    services.confirm = [](QWidget* parent, const QString& text) {
      // Anything but Yes, closing the box included, counts as a no.
      return QMessageBox::question(parent, QStringLiteral("pkhsim explorer"),
                                   text) == QMessageBox::Yes;
    };
  }
  if (!services.choose_picture_file) {
    services.choose_picture_file = [](QWidget* parent, const QString& start) {
      return QFileDialog::getSaveFileName(
          parent, QStringLiteral("Save what is shown"), start,
          QStringLiteral("PNG pictures (*.png)"));
    };
  }
  return services;
}

// A run as the label above the figures tells it: the rule or rules, each
// parameter as its entry would show it, and the seed.
QString RunText(const ExplorerRequest& request, const QLocale& locale) {
  QStringList parts;
  parts << (request.rule == Rule::kBoth      ? QStringLiteral("PKH and PKH+")
            : request.rule == Rule::kPKHPlus ? QStringLiteral("PKH+")
                                             : QStringLiteral("PKH"));
  for (const ParameterDescriptor& parameter : kParameters) {
    const QString name = QString::fromLatin1(
        parameter.name.data(), static_cast<qsizetype>(parameter.name.size()));
    // A descriptor points at either a whole or a single-precision member, and is_whole tells which
    // of the two pointers may be used.
    parts << name + QStringLiteral(" ") +
                 (parameter.is_whole()
                      ? locale.toString(request.params.*parameter.whole)
                      : SingleText(request.params.*parameter.single, locale));
  }
  parts << QStringLiteral("seed %1").arg(request.seed);
  return parts.join(QStringLiteral(" \u00b7 "));
}

// Shows a group's design line in `label`: in full up to a few lines, cut
// short beyond (a block may hold a thousand trials), the whole line then in
// the tooltip.
void ShowDesignLine(QLabel* label, const QString& line) {
  constexpr qsizetype kShownCharacters = 400;
  if (line.size() <= kShownCharacters) {
    label->setText(line);
    return;
  }
  // Cuts at the last space at or before position 400, so no word is split: with spaces at 396 and
  // 404 the label shows the first 396 characters. A line with no such space, or only a leading
  // one, is cut at 400 exactly.
  qsizetype cut = line.lastIndexOf(QLatin1Char(' '), kShownCharacters);
  if (cut <= 0) cut = kShownCharacters;
  label->setText(line.left(cut) + QStringLiteral(" \u2026"));
  label->setToolTip(line);
}

}  // namespace

// The order of these steps matters. CreateControls and CreateFigures make the widgets;
// CreateSaving comes before CreateActions, which connects to saving_; the menus need the actions;
// the scheduler connects to the parameter panel and the busy bar. ReadSettings needs the widgets
// and saving_, as it goes through ShowDesign. The first run is started last, from the restored
// entries.
ExplorerWindow::ExplorerWindow(ExplorerServices services, QWidget* parent)
    : QMainWindow(parent), services_(WithDefaults(std::move(services))) {
  settings_ = services_.settings;
  // settings_ points either at the caller's object, which must outlive the window, or at one the
  // window owns.
  if (settings_ == nullptr) {
    own_settings_ = std::make_unique<QSettings>(
        QStringLiteral("pkhsim"), QStringLiteral("pkhsim-explorer"));
    settings_ = own_settings_.get();
  }
  setObjectName(QStringLiteral("Explorer"));

  QWidget* controls = CreateControls();
  QWidget* figures = CreateFigures();
  auto* central = new QWidget(this);
  auto* layout = new QHBoxLayout(central);
  layout->addWidget(controls);
  layout->addWidget(figures, 1);
  setCentralWidget(central);
  CreateSaving();
  CreateActions();
  CreateMenus();
  CreateScheduler();

  ReadSettings();
  // Set up before the first startRun, which starts the timer. It is started only while idle, so a
  // burst of changes gives one write, a fixed time after the first of them, and typing on does not
  // put it off.
  settings_timer_.setSingleShot(true);
  settings_timer_.setInterval(kKeepSettingsAfterMs);
  connect(&settings_timer_, &QTimer::timeout, this,
          &ExplorerWindow::WriteSettings);
  // Typing goes straight into gamma.
  parameters_->entry(0)->setFocus();
  startRun();
}

// The helpers called here also set the member pointers that later steps use. fit_panel_ is set
// last, so the parameter panel's freeChanged signal, by then connected to UpdateFitAvailability,
// must not fire earlier: that slot uses fit_panel_ unchecked.
QWidget* ExplorerWindow::CreateControls() {
  auto* controls = new QWidget(this);
  auto* layout = new QVBoxLayout(controls);
  layout->addWidget(CreateParameterBox(controls));
  layout->addWidget(CreateRuleBox(controls));
  layout->addLayout(CreateSpreadRow(controls));
  layout->addLayout(CreateSeedRow(controls));
  layout->addLayout(CreateButtonRow(controls));
  layout->addWidget(CreateBusyBar(controls));
  layout->addWidget(CreateFitBox(controls));
  layout->addStretch(1);
  return controls;
}

QWidget* ExplorerWindow::CreateParameterBox(QWidget* parent) {
  auto* box = new QGroupBox(QStringLiteral("Parameters"), parent);
  parameters_ = new ParameterPanel(locale_, box);
  (new QVBoxLayout(box))->addWidget(parameters_);
  connect(parameters_, &ParameterPanel::parametersChanged, this,
          &ExplorerWindow::startRun);
  connect(parameters_, &ParameterPanel::freeChanged, this,
          &ExplorerWindow::UpdateFitAvailability);
  return box;
}

QWidget* ExplorerWindow::CreateRuleBox(QWidget* parent) {
  auto* box = new QGroupBox(QStringLiteral("Rule"), parent);
  pkh_ = new QRadioButton(QStringLiteral("PKH"), box);
  pkh_plus_ = new QRadioButton(QStringLiteral("PKH+"), box);
  both_ = new QRadioButton(QStringLiteral("Both"), box);
  both_->setToolTip(
      QStringLiteral("Both rules from the same seed: PKH solid, PKH+ dashed"));
  pkh_->setObjectName(QStringLiteral("RulePKH"));
  pkh_plus_->setObjectName(QStringLiteral("RulePKHPlus"));
  both_->setObjectName(QStringLiteral("RuleBoth"));
  // Checked before the signals are connected: the handler would call startRun, and neither the
  // scheduler nor the design exists yet.
  pkh_->setChecked(true);
  auto* layout = new QHBoxLayout(box);
  for (QRadioButton* button : {pkh_, pkh_plus_, both_}) {
    button->setAccessibleName(QStringLiteral("Rule ") + button->text());
    layout->addWidget(button);
    // One click toggles two buttons, the one going off and the one going on; acting only on the
    // latter starts a single run.
    connect(button, &QRadioButton::toggled, this, [this](bool on) {
      if (on) startRun();
    });
  }
  return box;
}

QLayout* ExplorerWindow::CreateSpreadRow(QWidget* parent) {
  auto* row = new QHBoxLayout;
  auto* label = new QLabel(QStringLiteral("Sp&read"), parent);
  spread_ = new QComboBox(parent);
  spread_->setObjectName(QStringLiteral("Spread"));
  spread_->setAccessibleName(QStringLiteral("Spread across subjects"));
  spread_->setToolTip(
      QStringLiteral("A band of \u00b11 standard error or standard deviation "
                     "across the subjects around each curve"));
  // In the order of plot::Spread.
  spread_->addItems({QStringLiteral("none"), QStringLiteral("standard error"),
                     QStringLiteral("standard deviation")});
  label->setBuddy(spread_);
  row->addWidget(label);
  row->addWidget(spread_, 1);
  // Connected after the items are added, since adding the first one moves the index from -1 to 0
  // and would call chooseSpread before there is a scheduler.
  connect(spread_, &QComboBox::currentIndexChanged, this,
          &ExplorerWindow::chooseSpread);
  return row;
}

void ExplorerWindow::chooseSpread() {
  // A run without the spread's sums needs another; one with them is
  // redrawn as it is.
  const bool have = drawn_request_ && drawn_request_->spread;
  if (SelectedSpread() != plot::Spread::kNone && !have) {
    startRun();
  } else {
    Redraw();
    // startRun would have started this timer; a mere redraw has to do so for the new choice to be
    // kept.
    if (!settings_timer_.isActive()) settings_timer_.start();
  }
}

plot::Spread ExplorerWindow::SelectedSpread() const {
  // The index is the enum's value, so the items in CreateSpreadRow and plot::Spread must change
  // together.
  return static_cast<plot::Spread>(spread_->currentIndex());
}

QLayout* ExplorerWindow::CreateSeedRow(QWidget* parent) {
  auto* row = new QHBoxLayout;
  auto* label = new QLabel(QStringLiteral("&Seed"), parent);
  seed_ = new QSpinBox(parent);
  seed_->setObjectName(QStringLiteral("Seed"));
  seed_->setAccessibleName(QStringLiteral("Seed"));
  seed_->setRange(kMinSeed, kMaxSeed);
  label->setBuddy(seed_);
  new_seed_ = new QPushButton(QStringLiteral("&New seed"), parent);
  new_seed_->setObjectName(QStringLiteral("NewSeed"));
  new_seed_->setAccessibleName(QStringLiteral("Draw a new seed"));
  row->addWidget(label);
  row->addWidget(seed_, 1);
  row->addWidget(new_seed_);
  connect(seed_, &QSpinBox::valueChanged, this, &ExplorerWindow::startRun);
  return row;
}

QLayout* ExplorerWindow::CreateButtonRow(QWidget* parent) {
  auto* row = new QHBoxLayout;
  reset_ = new QPushButton(QStringLiteral("&Reset to defaults"), parent);
  reset_->setObjectName(QStringLiteral("Reset"));
  reset_->setToolTip(
      QStringLiteral("The entries the design starts at: the defaults, but "
                     "for the values its parameters: line gives"));
  pin_button_ = new QPushButton(QStringLiteral("&Pin"), parent);
  pin_button_->setObjectName(QStringLiteral("Pin"));
  pin_button_->setCheckable(true);
  pin_button_->setAccessibleName(
      QStringLiteral("Pin the curves as a reference"));
  row->addWidget(reset_);
  row->addWidget(pin_button_);
  return row;
}

QWidget* ExplorerWindow::CreateBusyBar(QWidget* parent) {
  busy_ = new QProgressBar(parent);
  busy_->setObjectName(QStringLiteral("Busy"));
  busy_->setAccessibleName(QStringLiteral("Running"));
  // A minimum and maximum of 0 make Qt show a moving bar without a percentage; the scheduler's
  // busyChanged shows and hides it.
  busy_->setRange(0, 0);
  busy_->setMaximumHeight(8);
  busy_->setTextVisible(false);
  busy_->setVisible(false);
  return busy_;
}

// The label of the drawn run over the tabs: what the curves show, whatever
// the entries say now.
QWidget* ExplorerWindow::CreateFigures() {
  auto* figures = new QWidget(this);
  drawn_label_ = new QLabel(figures);
  drawn_label_->setObjectName(QStringLiteral("DrawnRun"));
  drawn_label_->setTextFormat(Qt::PlainText);
  drawn_label_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  auto* layout = new QVBoxLayout(figures);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(drawn_label_);
  layout->addWidget(CreateFigureTabs(), 1);
  return figures;
}

QString ExplorerWindow::DrawnRunText() const {
  if (!drawn_request_) return QStringLiteral("Drawn: nothing yet");
  QString text = QStringLiteral("Drawn: ") + RunText(*drawn_request_, locale_);
  if (pinned_ && pinned_request_) {
    text += QStringLiteral("\nPinned, faint: ") +
            RunText(*pinned_request_, locale_);
  }
  return text;
}

QWidget* ExplorerWindow::CreateFitBox(QWidget* parent) {
  // The panel and the window take turns: fitAsked leads to fitToData, which hands the panel a
  // request, and fitted brings the request and its report back to applyFit. A fit that is not done
  // only leaves a message.
  fit_panel_ = new FitPanel(locale_, services_.fitter, parent);
  connect(fit_panel_, &FitPanel::fitAsked, this, &ExplorerWindow::fitToData);
  connect(fit_panel_, &FitPanel::fitted, this, &ExplorerWindow::applyFit);
  connect(fit_panel_, &FitPanel::fitNotDone, this,
          [this](const QString& text) { statusBar()->showMessage(text); });
  return fit_panel_;
}

// An empty reason stands for no obstacle; missing data is told before a missing free parameter.
// Runs when either can have changed: after a load, a change of the free marks or a new design.
void ExplorerWindow::UpdateFitAvailability() {
  QString why;
  if (!data_) {
    why = QStringLiteral("Load data first (File \u203a Load data\u2026)");
  } else if (parameters_->FreeParameters().empty()) {
    why = QStringLiteral("Mark a parameter free");
  }
  fit_panel_->SetFree(parameters_->FreeParameters());
  fit_panel_->SetUnavailable(why);
}

bool ExplorerWindow::LoadData(const QString& path) {
  try {
    // Assigned only once the file has been read, so a refused file leaves the data loaded before
    // in place. The rows are read against design_, so ShowDesign must have set it.
    data_ = std::make_shared<const fit::ObservedData>(
        fit::ReadObservedData(path.toStdString(), *design_));
  } catch (const fit::DataError& error) {
    services_.report(this, QString::fromStdString(error.what()));
    return false;
  }
  statusBar()->showMessage(QStringLiteral("Loaded %1 observed means from %2")
                               .arg(data_->rows.size())
                               .arg(path));
  UpdateFitAvailability();
  Redraw();
  return true;
}

void ExplorerWindow::loadDataFile() {
  const QString path = services_.choose_data_file(this);
  if (path.isEmpty()) return;
  LoadData(path);
}

void ExplorerWindow::fitToData() {
  const std::optional<RunParameters> params = parameters_->Parameters();
  // Does nothing without data or while an entry is refused. The free parameters are not set here:
  // UpdateFitAvailability has already given them to the panel.
  if (!data_ || !params) return;
  fit::FitRequest request;
  request.design = *design_;
  request.data = *data_;
  request.params = *params;
  switch (SelectedRule()) {
    case Rule::kPKH:
      request.rules = {LearningModel::PKH};
      break;
    case Rule::kPKHPlus:
      request.rules = {LearningModel::PKHPlus};
      break;
    case Rule::kBoth:
      request.rules = {LearningModel::PKH, LearningModel::PKHPlus};
      break;
  }
  request.seed = seed_->value();
  fit_panel_->Start(std::move(request));
}

void ExplorerWindow::applyFit(const fit::FitRequest& request,
                              const fit::FitReport& report) {
  // The curves go through the better rule's fitted values.
  const fit::FitResult& best = report.fits[report.best];
  // Starts from the texts shown now, so entries that were not free keep theirs. A free parameter
  // must be a single-precision one, as its value is taken through the descriptor's single member
  // pointer.
  ui::EntryTexts texts = parameters_->Texts();
  for (const fit::FreeParameter& free : request.free) {
    ui::EntryText(texts, free.parameter) =
        SingleText(best.params.*DescriptorOf(free.parameter).single, locale_);
  }
  parameters_->SetTexts(texts);
  {
    // Without the blockers the button's toggled signal would start a run of its own before the one
    // below. After a fit of both rules the choice moves from Both to the better rule.
    const QSignalBlocker quiet_pkh(pkh_), quiet_pkh_plus(pkh_plus_),
        quiet_both(both_);
    (best.params.model == LearningModel::PKHPlus ? pkh_plus_ : pkh_)
        ->setChecked(true);
  }
  statusBar()->showMessage(FitPanel::StatusText(request, report));
  startRun();
}

QWidget* ExplorerWindow::CreateFigureTabs() {
  tabs_ = new QTabWidget(this);
  tabs_->setObjectName(QStringLiteral("Experiments"));
  return tabs_;
}

void ExplorerWindow::ShowDesign(std::shared_ptr<const Design> design,
                                const DesignSource& source) {
  // Curves of another design have no tab to go to.
  if (pinned_) pin(false);
  // The old run goes before the new design comes: the label, the curves and what can be saved stay
  // empty until showResult takes the new design's first run.
  drawn_.reset();
  drawn_request_.reset();
  drawn_label_->setText(DrawnRunText());
  // From here until the views are made anew, views_ belongs to the old design while design_ is the
  // new one. Redraw would index the new groups by the old views, so nothing may call it in
  // between.
  design_ = std::move(design);
  saving_->SetDrawn(nullptr, design_);
  source_ = source;
  // Data names the groups of the design it was read against.
  data_.reset();
  while (tabs_->count() > 0) {
    QWidget* old = tabs_->widget(0);
    // removeTab only takes the page off the tabs and does not delete it. Deleting the page deletes
    // its view too, so the pointers in views_ dangle until the clear below.
    tabs_->removeTab(0);
    delete old;
  }
  views_.clear();
  for (std::size_t g = 0; g < design_->groups.size(); ++g) {
    const QString name = QString::fromStdString(design_->groups[g].name);
    // A group taken from a built-in experiment gets that experiment's number on its tab, with a
    // keyboard mnemonic; another group gets its own name.
    const std::optional<std::int32_t> experiment =
        BuiltInExperimentOf(SourceOfGroup(*design_, design_->groups[g]));
    // The tab: the group's design in one line, above its curves.
    auto* page = new QWidget(tabs_);
    auto* design_line = new QLabel(page);
    design_line->setObjectName(QStringLiteral("DesignLine%1").arg(g + 1));
    design_line->setWordWrap(true);
    design_line->setTextInteractionFlags(Qt::TextSelectableByMouse);
    ShowDesignLine(design_line, QString::fromStdString(DesignLineOf(
                                    *design_, design_->groups[g])));
    auto* view = new FigureView(page);
    view->setObjectName(QStringLiteral("Figure%1").arg(g + 1));
    auto* page_layout = new QVBoxLayout(page);
    page_layout->setContentsMargins(6, 6, 6, 0);
    page_layout->addWidget(design_line);
    page_layout->addWidget(view, 1);
    if (experiment) {
      view->setAccessibleName(
          QStringLiteral("Curves of experiment %1").arg(*experiment));
      tabs_->addTab(page, QStringLiteral("Experiment &%1").arg(*experiment));
    } else {
      view->setAccessibleName(QStringLiteral("Curves of group ") + name);
      tabs_->addTab(page, name);
    }
    // Pushed in the order of the tabs, so tab i shows views_[i]; CreateSaving depends on it.
    views_.push_back(view);
    connect(view, &FigureView::hoverChanged, this, [this](const QString& text) {
      if (text.isEmpty()) {
        statusBar()->clearMessage();
      } else {
        statusBar()->showMessage(text);
      }
    });
  }
  if (fit_panel_ != nullptr) UpdateFitAvailability();
  setWindowTitle(source_.kind == DesignSource::Kind::kBuiltIn
                     ? QStringLiteral("pkhsim explorer")
                     : QStringLiteral("pkhsim explorer \u00b7 ") +
                           QString::fromStdString(design_->name));
  Redraw();
}

bool ExplorerWindow::OpenDesign(const DesignSource& source) {
  std::shared_ptr<const Design> design;
  try {
    // Qualified, as the member of the same name hides the free function. A failure returns before
    // ShowDesign, so the window keeps its design, curves and entries.
    design = pkhsim::explorer::OpenDesign(source);
  } catch (const std::exception& error) {
    services_.report(this, QString::fromStdString(error.what()));
    return false;
  }
  ShowDesign(std::move(design), source);
  // After ShowDesign, as the starting entries are those of the design now in design_.
  parameters_->SetTexts(StartingEntriesOf(*design_, locale_));
  recent_ = WithRecent(recent_, source);
  startRun();
  return true;
}

void ExplorerWindow::openDesignFile() {
  const QString path = services_.choose_design_file(this);
  if (path.isEmpty()) return;
  OpenDesign({DesignSource::Kind::kFile, path});
}

// Each action with its shortcut, and the button that does the same.
void ExplorerWindow::CreateActions() {
  open_action_ = new QAction(QStringLiteral("&Open design\u2026"), this);
  open_action_->setShortcut(QKeySequence::Open);
  connect(open_action_, &QAction::triggered, this,
          &ExplorerWindow::openDesignFile);

  load_data_action_ = new QAction(QStringLiteral("&Load data\u2026"), this);
  load_data_action_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
  connect(load_data_action_, &QAction::triggered, this,
          &ExplorerWindow::loadDataFile);

  save_action_ = new QAction(QStringLiteral("&Save the run\u2026"), this);
  save_action_->setShortcut(QKeySequence::Save);
  connect(save_action_, &QAction::triggered, saving_, &RunSaving::saveRun);

  save_shown_action_ =
      new QAction(QStringLiteral("Save &what is shown\u2026"), this);
  save_shown_action_->setShortcut(
      QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
  connect(save_shown_action_, &QAction::triggered, saving_,
          &RunSaving::saveShown);

  copy_action_ = new QAction(QStringLiteral("&Copy the picture"), this);
  copy_action_->setShortcut(QKeySequence::Copy);
  connect(copy_action_, &QAction::triggered, saving_, &RunSaving::copyPicture);

  quit_action_ = new QAction(QStringLiteral("&Quit"), this);
  quit_action_->setShortcut(QKeySequence::Quit);
  connect(quit_action_, &QAction::triggered, this, &QWidget::close);

  pin_action_ = new QAction(QStringLiteral("&Pin the curves"), this);
  pin_action_->setCheckable(true);
  pin_action_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
  connect(pin_action_, &QAction::toggled, this, &ExplorerWindow::pin);
  connect(pin_button_, &QPushButton::toggled, pin_action_,
          &QAction::setChecked);

  new_seed_action_ = new QAction(QStringLiteral("Draw a &new seed"), this);
  new_seed_action_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
  connect(new_seed_action_, &QAction::triggered, this,
          &ExplorerWindow::drawNewSeed);
  connect(new_seed_, &QPushButton::clicked, this, &ExplorerWindow::drawNewSeed);

  reset_action_ = new QAction(QStringLiteral("&Reset to defaults"), this);
  reset_action_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
  connect(reset_action_, &QAction::triggered, this,
          &ExplorerWindow::resetToDefaults);
  connect(reset_, &QPushButton::clicked, this,
          &ExplorerWindow::resetToDefaults);

  about_model_action_ =
      new QAction(QStringLiteral("About the &model\u2026"), this);
  about_model_action_->setShortcut(QKeySequence::HelpContents);
  connect(about_model_action_, &QAction::triggered, this,
          &ExplorerWindow::showAboutTheModel);
}

void ExplorerWindow::showAboutTheModel() {
  // Made on first use and kept, so later calls bring the same dialog back; raise and
  // activateWindow put one already open in front.
  if (model_dialog_ == nullptr) model_dialog_ = new ModelDialog(this);
  model_dialog_->show();
  model_dialog_->raise();
  model_dialog_->activateWindow();
}

void ExplorerWindow::CreateMenus() {
  QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
  file->setObjectName(QStringLiteral("FileMenu"));
  file->addAction(open_action_);
  QMenu* shipped = file->addMenu(QStringLiteral("S&hipped designs"));
  shipped->setObjectName(QStringLiteral("ShippedDesigns"));
  shipped->setToolTipsVisible(true);
  // Filled once, as the shipped designs are compiled in. Each action captures its own copy of the
  // name, since the loop's variable is gone when it is triggered.
  for (const ShippedDesign& design : ShippedDesigns()) {
    const QString name = QString::fromUtf8(
        design.name.data(), static_cast<qsizetype>(design.name.size()));
    QAction* action = shipped->addAction(name);
    const QString about = QString::fromStdString(DescriptionOf(design.text));
    action->setToolTip(about);
    action->setStatusTip(about);
    connect(action, &QAction::triggered, this, [this, name] {
      OpenDesign({DesignSource::Kind::kShipped, name});
    });
  }
  recent_menu_ = file->addMenu(QStringLiteral("&Recent designs"));
  recent_menu_->setObjectName(QStringLiteral("RecentDesigns"));
  // Filled as it opens, never from one of its own actions, which clearing
  // it would delete while they are triggered.
  connect(recent_menu_, &QMenu::aboutToShow, this,
          &ExplorerWindow::FillRecentMenu);
  file->addSeparator();
  file->addAction(load_data_action_);
  file->addSeparator();
  file->addAction(save_action_);
  file->addAction(save_shown_action_);
  file->addAction(copy_action_);
  file->addSeparator();
  file->addAction(quit_action_);
  QMenu* run = menuBar()->addMenu(QStringLiteral("&Run"));
  run->addAction(pin_action_);
  run->addAction(new_seed_action_);
  run->addAction(reset_action_);
  QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
  help->setObjectName(QStringLiteral("HelpMenu"));
  help->addAction(about_model_action_);
}

void ExplorerWindow::FillRecentMenu() {
  recent_menu_->clear();
  // The built-in design stands first, and the separator follows it only when there are others: two
  // recent designs give built-in, separator, first, second.
  std::vector<DesignSource> sources = {DesignSource{}};
  for (const QString& key : recent_) {
    sources.push_back(DesignSource::FromKey(key));
  }
  for (std::size_t i = 0; i < sources.size(); ++i) {
    // Copied into the lambda: sources ends with this call, and OpenDesign changes recent_ while it
    // runs.
    const DesignSource source = sources[i];
    QAction* action = recent_menu_->addAction(source.Label());
    if (source.kind == DesignSource::Kind::kFile) {
      // The label is only the file's name, so the status bar tells apart files of one name in
      // different folders.
      action->setStatusTip(source.name);
    }
    connect(action, &QAction::triggered, this,
            [this, source] { OpenDesign(source); });
    if (i == 0 && sources.size() > 1) recent_menu_->addSeparator();
  }
}

void ExplorerWindow::CreateSaving() {
  // saving_ gets the services' dialogs and asks for the view on show through the lambda, because
  // ShowDesign replaces the views. currentIndex is -1 when there are no tabs, which gives nullptr.
  saving_ = new RunSaving(
      {services_.choose_save, services_.confirm, services_.report,
       services_.choose_picture_file},
      locale_, this, [this]() -> const FigureView* {
        const int shown = tabs_->currentIndex();
        return shown < 0 ? nullptr : views_[static_cast<std::size_t>(shown)];
      });
  connect(saving_, &RunSaving::told, this,
          [this](const QString& message, int timeout_ms) {
            statusBar()->showMessage(message, timeout_ms);
          });
}

void ExplorerWindow::CreateScheduler() {
  scheduler_ = new RunScheduler(services_.run, this);
  // A refused entry stops the run its earlier text started; the curves of
  // the last finished run stay.
  connect(parameters_, &ParameterPanel::parametersRefused, scheduler_,
          &RunScheduler::Stop);
  connect(scheduler_, &RunScheduler::finished, this,
          &ExplorerWindow::showResult);
  connect(
      scheduler_, &RunScheduler::failed, this,
      [this](const ExplorerRequest&, const QString& message) {
        statusBar()->showMessage(QStringLiteral("The run failed: ") + message);
      });
  connect(scheduler_, &RunScheduler::busyChanged, busy_, &QWidget::setVisible);
}

ExplorerWindow::~ExplorerWindow() {
  // A view losing the focus as the window closes tells its read-out to a
  // status bar that is already gone.
  for (FigureView* view : views_) disconnect(view, nullptr, this, nullptr);
}

Rule ExplorerWindow::SelectedRule() const {
  if (pkh_plus_->isChecked()) return Rule::kPKHPlus;
  if (both_->isChecked()) return Rule::kBoth;
  return Rule::kPKH;
}

void ExplorerWindow::startRun() {
  const std::optional<RunParameters> params = parameters_->Parameters();
  // An entry that cannot be used starts nothing; the last run stays drawn.
  if (!params) return;
  ExplorerRequest request;
  request.params = *params;
  request.rule = SelectedRule();
  // The spread is asked for only when a band is chosen; showResult keeps the request, so
  // chooseSpread can later tell whether the drawn run has it.
  request.spread = SelectedSpread() != plot::Spread::kNone;
  request.seed = seed_->value();
  // Shares the design with the run, so it stays alive even if another is opened meanwhile.
  request.design = design_;
  scheduler_->Start(request);
  // Kept soon, not on every keystroke: each write goes to the disk.
  if (!settings_timer_.isActive()) settings_timer_.start();
}

// Designs are compared by pointer: opening the same file again makes a new object, and a result
// for the old one is dropped. The request and its result are stored together, so the label
// describes the curves on show.
void ExplorerWindow::showResult(const ExplorerRequest& request,
                                std::shared_ptr<const ExplorerResult> result) {
  // A run of a design no longer shown.
  if (request.design != design_) return;
  drawn_request_ = request;
  drawn_ = std::move(result);
  saving_->SetDrawn(drawn_, design_);
  drawn_label_->setText(DrawnRunText());
  Redraw();
}

void ExplorerWindow::Redraw() {
  for (std::size_t g = 0; g < views_.size(); ++g) {
    std::vector<plot::FigureLayer> layers;
    // Collects group g of each rule of a result, as pointers into it, valid while pinned_ or
    // drawn_ holds that result. The pinned run goes first: PKH pinned and both rules drawn gives
    // three layers, pinned PKH, PKH, PKH+.
    const auto add = [&layers, g](const ExplorerResult* result,
                                  bool reference) {
      if (result == nullptr) return;
      for (const RuleResults& run : result->runs) {
        if (g < run.groups.size()) {
          layers.push_back({&run.groups[g], run.params.model, reference});
        }
      }
    };
    add(pinned_.get(), true);
    add(drawn_.get(), false);
    // Group numbers in the data start at 1, hence g + 1. Without data an empty list replaces the
    // points shown earlier.
    views_[g]->SetObservedPoints(
        data_ ? plot::ObservedPointsOf(*data_, *design_,
                                       static_cast<std::int32_t>(g + 1))
              : std::vector<plot::ObservedPoint>());
    plot::ResultsFigure figure = plot::ResultsFigureOf(
        layers, SourceOfGroup(*design_, design_->groups[g]),
        plot::ColourOrderOf(*design_));
    const bool two_rules = drawn_ != nullptr && drawn_->runs.size() > 1;
    for (const plot::FigureLayer& layer : layers) {
      plot::AddSpreadBands(figure, layer, two_rules, SelectedSpread());
    }
    views_[g]->SetFigure(std::move(figure));
  }
}

void ExplorerWindow::pin(bool pinned) {
  // Takes a share of the drawn result, so the next run replaces drawn_ and leaves the pinned
  // curves intact.
  pinned_ = pinned ? drawn_ : nullptr;
  pinned_request_ = pinned ? drawn_request_ : std::nullopt;
  drawn_label_->setText(DrawnRunText());
  const QSignalBlocker quiet(pin_button_);
  pin_button_->setChecked(pinned);
  pin_button_->setText(pinned ? QStringLiteral("Un&pin")
                              : QStringLiteral("&Pin"));
  pin_action_->setText(pinned ? QStringLiteral("Un&pin the curves")
                              : QStringLiteral("&Pin the curves"));
  Redraw();
}

void ExplorerWindow::drawNewSeed() {
  // setValue starts the run through valueChanged; a draw equal to the seed already shown changes
  // nothing and starts none.
  seed_->setValue(SeedFromClock(services_.clock_state()));
}

void ExplorerWindow::resetToDefaults() {
  // Back to the design's own start, not to what the settings kept; the rule, the seed and the
  // spread stay.
  parameters_->SetTexts(StartingEntriesOf(*design_, locale_));
  startRun();
}

void ExplorerWindow::ReadSettings() {
  QSettings& s = *settings_;
  // Begins from the defaults, so a key that is missing or does not parse leaves its default in
  // place.
  ui::EntryTexts texts = ui::StartingEntries(locale_);
  for (const ParameterDescriptor& parameter : kParameters) {
    const QString key = SettingsKey(parameter);
    if (!s.contains(key)) continue;
    QString& text = ui::EntryText(texts, parameter.parameter);
    bool ok = false;
    if (parameter.is_whole()) {
      const int whole = s.value(key).toInt(&ok);
      if (ok) text = QString::number(whole);
    } else {
      // Read with a '.' as WriteSettings wrote it, then shown in the locale's way, so the settings
      // survive a change of locale.
      const float value = s.value(key).toString().toFloat(&ok);
      if (ok) text = SingleText(value, locale_);
    }
  }
  // A kept value the entry would refuse (the file was edited, or written
  // by another version) gives way to the parameter's default.
  parameters_->SetTexts(texts);
  const ui::EntryTexts defaults = ui::StartingEntries(locale_);
  // Setting the texts lets the entries judge them; the refused ones are put back and all are set
  // again. Row i must edit kParameters[i].
  for (int i = 0; i < ParameterPanel::kRows; ++i) {
    if (parameters_->refusal(i).isEmpty()) continue;
    const Parameter parameter = kParameters[i].parameter;
    ui::EntryText(texts, parameter) = ui::EntryText(defaults, parameter);
  }
  parameters_->SetTexts(texts);
  // setValue would otherwise start a run here, before design_ is set.
  const QSignalBlocker quiet_seed(seed_);
  bool seed_ok = false;
  const int seed = s.value(QStringLiteral("seed")).toInt(&seed_ok);
  // A seed that is missing, not a number or out of range is replaced by one drawn from the clock.
  seed_->setValue(seed_ok && seed >= kMinSeed && seed <= kMaxSeed
                      ? seed
                      : SeedFromClock(services_.clock_state()));
  const QString rule = s.value(QStringLiteral("rule")).toString();
  // Blocked for the same reason as the seed; the buttons still uncheck one another. Any other text
  // leaves PKH, checked when the buttons were made.
  const QSignalBlocker quiet_pkh_plus(pkh_plus_), quiet_both(both_),
      quiet_pkh(pkh_);
  if (rule == QStringLiteral("Both")) {
    both_->setChecked(true);
  } else if (ParseLearningModel(rule.toStdString()) == LearningModel::PKHPlus) {
    pkh_plus_->setChecked(true);
  }
  // By its text, as the choice reads; anything else is none.
  const QSignalBlocker quiet_spread(spread_);
  spread_->setCurrentIndex(std::max(
      0, spread_->findText(s.value(QStringLiteral("spread")).toString())));
  recent_ = s.value(QStringLiteral("designs/recent")).toStringList();
  const DesignSource source =
      DesignSource::FromKey(s.value(QStringLiteral("design")).toString());
  std::shared_ptr<const Design> design;
  try {
    design = pkhsim::explorer::OpenDesign(source);
    ShowDesign(std::move(design), source);
  } catch (const std::exception& error) {
    // source_ becomes the built-in design as well, so the next write of the settings no longer
    // keeps the design that failed.
    ShowDesign(pkhsim::explorer::OpenDesign({}), {});
    statusBar()->showMessage(
        QStringLiteral("Showing the built-in experiments: ") +
        QString::fromStdString(error.what()));
  }
  FillRecentMenu();
  // After ShowDesign, which makes the tabs. A kept tab of 4 with a design of two groups becomes 1;
  // the clamp needs at least one group, as its upper end may not lie below 0.
  tabs_->setCurrentIndex(
      std::clamp(s.value(QStringLiteral("tab")).toInt(), 0, group_count() - 1));
  SaveChoice last;
  last.folder =
      s.value(QStringLiteral("save/folder"), QDir::currentPath()).toString();
  last.pictures = s.value(QStringLiteral("save/pictures")).toBool();
  last.tidy = s.value(QStringLiteral("save/tidy")).toBool();
  saving_->set_last_choice(last);
  if (!restoreGeometry(s.value(QStringLiteral("geometry")).toByteArray())) {
    FitToScreen();
  }
}

void ExplorerWindow::FitToScreen() {
  const QScreen* shown_on = screen();
  QSize size(1400, 860);
  if (shown_on != nullptr) {
    // Room for a window manager's frame and title bar around it.
    const QRect room = shown_on->availableGeometry();
    // Width and height are bounded separately: with 1280 by 720 available the window becomes 1264
    // by 680 and is moved 8 right and (720 - 680 - 32) / 2 = 4 down. With 1920 by 1040 it keeps
    // 1400 by 860, at 260 and 74.
    size = size.boundedTo(room.size() - QSize(16, 40));
    move(room.topLeft() + QPoint((room.width() - size.width()) / 2,
                                 (room.height() - size.height() - 32) / 2));
  }
  resize(size.expandedTo(minimumSizeHint()));
}

void ExplorerWindow::WriteSettings() {
  settings_timer_.stop();
  SettingsValues values;
  // Parameters gives nothing while an entry is refused; the parameters are then left out of this
  // write, and the rest is still kept.
  if (const std::optional<RunParameters> p = parameters_->Parameters()) {
    for (const ParameterDescriptor& parameter : kParameters) {
      if (parameter.is_whole()) {
        values.emplace_back(SettingsKey(parameter), (*p).*parameter.whole);
        continue;
      }
      // The shortest text that reads back as the same float.
      char text[32];
      const char* end =
          std::to_chars(text, text + sizeof text, (*p).*parameter.single).ptr;
      values.emplace_back(SettingsKey(parameter),
                          QString::fromLatin1(text, end - text));
    }
  }
  values.emplace_back(QStringLiteral("seed"), seed_->value());
  const Rule rule = SelectedRule();
  values.emplace_back(QStringLiteral("rule"),
                      rule == Rule::kBoth
                          ? QStringLiteral("Both")
                          : (rule == Rule::kPKHPlus ? QStringLiteral("PKH+")
                                                    : QStringLiteral("PKH")));
  values.emplace_back(QStringLiteral("tab"), tabs_->currentIndex());
  // By text, not index, so the kept choice survives a new order of the items but not a new
  // wording.
  values.emplace_back(QStringLiteral("spread"), spread_->currentText());
  values.emplace_back(QStringLiteral("design"), source_.Key());
  values.emplace_back(QStringLiteral("designs/recent"), recent_);
  const SaveChoice& last = saving_->last_choice();
  values.emplace_back(QStringLiteral("save/folder"), last.folder);
  values.emplace_back(QStringLiteral("save/pictures"), last.pictures);
  values.emplace_back(QStringLiteral("save/tidy"), last.tidy);
  values.emplace_back(QStringLiteral("geometry"), saveGeometry());
  try {
    // A failed write is only told in the status bar; the window goes on, and the next change tries
    // again.
    WriteSettingsFile(*settings_, values);
  } catch (const FileWriteError& error) {
    statusBar()->showMessage(
        QStringLiteral("The settings could not be kept: ") +
        QString::fromStdString(error.what()));
  }
}

void ExplorerWindow::closeEvent(QCloseEvent* event) {
  // Written here because a change made just before closing may still be waiting on the timer. A
  // file that cannot be written does not hold up the closing.
  WriteSettings();
  event->accept();
}

}  // namespace pkhsim::explorer
