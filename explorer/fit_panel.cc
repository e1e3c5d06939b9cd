/*
 * Sets up a parameter fit from the user's entries and runs it on a worker thread, one at a time,
 * so that the window stays responsive. Pressing the button only emits fitAsked; Start then reads
 * the widgets into the request and hands it to the worker. Progress and the outcome come back as
 * queued calls, so widgets are touched in the box's own thread alone. Ended joins the worker, then
 * emits fitted or fitNotDone. Cancelling and destruction both go through stop_, which the worker
 * holds a copy of.
 */
#include "explorer/fit_panel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <string>

#include "explorer/number_entry.h"
#include "ui/entry_conversion.h"

namespace pkhsim::explorer {
namespace {

// The combo box is filled in this order and Start indexes the array by the chosen row, so both
// follow a change made here.
constexpr fit::Response kResponses[] = {
    fit::Response::kIdentity, fit::Response::kLinear, fit::Response::kLogistic};

// The length is passed along because a string_view need not end in a null character.
QString Latin(std::string_view text) {
  return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

// What a fit whose searches ran out of evaluations could be given in this
// box: the runner's advice in the box's words.
std::string MoreEvaluations(const fit::FitRequest& request) {
  // Four times the evaluations, up to the most allowed: 2000 becomes 8000 if the limit is no
  // lower. A request already at the limit gets no larger number, so the advice below turns to
  // other remedies.
  const std::int64_t more =
      std::min(request.max_evaluations * 4, fit::kMostEvaluations);
  if (more > request.max_evaluations) {
    return "raise Evaluations to " + std::to_string(more) +
           (request.global ? "" : " or tick Global search first");
  }
  return request.global ? "free fewer parameters or narrow their bounds"
                        : "tick Global search first";
}

}  // namespace

FitPanel::FitPanel(const QLocale& locale, Fitter fitter, QWidget* parent)
    : QGroupBox(QStringLiteral("Fit"), parent),
      locale_(locale),
      fitter_(std::move(fitter)) {
  setObjectName(QStringLiteral("FitPanel"));
  response_ = new QComboBox(this);
  response_->setObjectName(QStringLiteral("Response"));
  response_->setAccessibleName(QStringLiteral("Response"));
  for (const fit::Response response : kResponses) {
    response_->addItem(Latin(fit::ResponseName(response)));
  }
  response_->setToolTip(
      QStringLiteral("How a cue's net strength v maps to the observed value: "
                     "identity v, linear a\u00b7v + b, logistic "
                     "1 / (1 + e^-(a\u00b7v + b)) for proportions"));
  auto* form = new QFormLayout;
  auto* response_label = new QLabel(QStringLiteral("Res&ponse"), this);
  response_label->setBuddy(response_);
  form->addRow(response_label, response_);

  // The bounds of each parameter a fit can free, editable when it is.
  auto* grid = new QGridLayout;
  grid->addWidget(new QLabel(QStringLiteral("Bounds"), this), 0, 0);
  grid->addWidget(new QLabel(QStringLiteral("lower"), this), 0, 1);
  grid->addWidget(new QLabel(QStringLiteral("upper"), this), 0, 2);
  int row = 0;
  for (const ParameterDescriptor& parameter : kParameters) {
    // Whole-number parameters get no row and do not advance `row`. Since lower(), upper(), SetFree
    // and BoundsOf index bounds_ by the Parameter's own value, the parameters with rows must be
    // numbered from 0 in the order they have in kParameters.
    if (parameter.is_whole()) continue;
    BoundsRow& bounds = bounds_[static_cast<std::size_t>(row)];
    const QString name = Latin(parameter.name);
    const fit::Bounds defaults = fit::DefaultBounds(parameter.parameter);
    bounds.name = new QLabel(name, this);
    bounds.lower = new QLineEdit(NumberText(defaults.lower, 6, locale_), this);
    bounds.upper = new QLineEdit(NumberText(defaults.upper, 6, locale_), this);
    bounds.lower->setObjectName(QStringLiteral("Lower_") + name);
    bounds.upper->setObjectName(QStringLiteral("Upper_") + name);
    bounds.lower->setAccessibleName(QStringLiteral("Lower bound of ") + name);
    bounds.upper->setAccessibleName(QStringLiteral("Upper bound of ") + name);
    for (QLineEdit* edit : {bounds.lower, bounds.upper}) {
      edit->setMaximumWidth(90);
      edit->setEnabled(false);
      // textEdited fires for the user's typing but not for setText, so code that sets a bound's
      // text must call checkBounds itself.
      connect(edit, &QLineEdit::textEdited, this, &FitPanel::checkBounds);
    }
    grid->addWidget(bounds.name, row + 1, 0);
    grid->addWidget(bounds.lower, row + 1, 1);
    grid->addWidget(bounds.upper, row + 1, 2);
    ++row;
  }

  evaluations_ = new QSpinBox(this);
  evaluations_->setObjectName(QStringLiteral("Evaluations"));
  evaluations_->setAccessibleName(QStringLiteral("Evaluations of each rule"));
  // The range is set before the value: a spin box stops at 99 by default and would cut 2000 down
  // to that.
  evaluations_->setRange(1, static_cast<int>(fit::kMostEvaluations));
  evaluations_->setValue(2000);
  evaluations_->setToolTip(
      QStringLiteral("Simulations in all for each rule, shared among the "
                     "searches"));
  global_ = new QCheckBox(QStringLiteral("&Global search first"), this);
  global_->setObjectName(QStringLiteral("Global"));
  global_->setToolTip(
      QStringLiteral("A global search (DIRECT-L) with half the evaluations, "
                     "then a local one from its best, rather than local "
                     "searches from 8 starts"));
  auto* evaluations_label = new QLabel(QStringLiteral("E&valuations"), this);
  evaluations_label->setBuddy(evaluations_);
  form->addRow(evaluations_label, evaluations_);
  form->addRow(global_);

  fit_button_ = new QPushButton(QStringLiteral("&Fit"), this);
  fit_button_->setObjectName(QStringLiteral("Fit"));
  fit_button_->setAccessibleName(
      QStringLiteral("Fit the free parameters to the data"));
  cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
  cancel_->setObjectName(QStringLiteral("CancelFit"));
  cancel_->setAccessibleName(QStringLiteral("Cancel the fit"));
  cancel_->setEnabled(false);
  progress_ = new QLabel(this);
  progress_->setObjectName(QStringLiteral("FitProgress"));
  progress_->setWordWrap(true);
  progress_->setTextInteractionFlags(Qt::TextSelectableByMouse);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(fit_button_);
  buttons->addWidget(cancel_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addLayout(grid);
  layout->addLayout(buttons);
  layout->addWidget(progress_);
  connect(fit_button_, &QPushButton::clicked, this, &FitPanel::fit);
  connect(cancel_, &QPushButton::clicked, this, &FitPanel::cancelFit);
  UpdateFitButton();
}

// The join has to come before the members go: the worker uses this box until it ends, and
// destroying a std::thread that is still joinable ends the program. Closing the box therefore
// waits until the fitter heeds the stop.
FitPanel::~FitPanel() {
  // A fit still running is stopped; what it posts is dropped with the box.
  stop_.RequestStop();
  if (worker_.joinable()) worker_.join();
}

QLineEdit* FitPanel::lower(Parameter parameter) const {
  return bounds_[static_cast<std::size_t>(parameter)].lower;
}

QLineEdit* FitPanel::upper(Parameter parameter) const {
  return bounds_[static_cast<std::size_t>(parameter)].upper;
}

// Rows that are not free are only disabled and keep their text, so bounds typed earlier are there
// again when the parameter is freed once more.
void FitPanel::SetFree(const std::vector<Parameter>& free) {
  free_ = free;
  for (std::size_t i = 0; i < bounds_.size(); ++i) {
    const bool on = std::find(free.begin(), free.end(),
                              static_cast<Parameter>(i)) != free.end();
    bounds_[i].lower->setEnabled(on);
    bounds_[i].upper->setEnabled(on);
  }
  checkBounds();
}

void FitPanel::SetUnavailable(const QString& why) {
  unavailable_ = why;
  UpdateFitButton();
}

// Reads one row's bounds in the box's locale, the one they were written in, so a decimal comma
// works where the locale has it. `problem` is written only when nothing is returned.
std::optional<fit::Bounds> FitPanel::BoundsOf(Parameter parameter,
                                              QString* problem) const {
  const BoundsRow& row = bounds_[static_cast<std::size_t>(parameter)];
  const QString name = Latin(ParameterName(parameter));
  fit::Bounds bounds;
  bool lower_ok = false, upper_ok = false;
  bounds.lower = locale_.toDouble(row.lower->text().trimmed(), &lower_ok);
  bounds.upper = locale_.toDouble(row.upper->text().trimmed(), &upper_ok);
  // The finite test is separate because text such as "inf" can convert successfully and still be
  // no usable bound.
  if (!lower_ok || !upper_ok || !std::isfinite(bounds.lower) ||
      !std::isfinite(bounds.upper)) {
    *problem = QStringLiteral("The bounds of %1 must be numbers").arg(name);
    return std::nullopt;
  }
  // Equal bounds are refused too: 0.5 and 0.5 leave nothing to search.
  if (!(bounds.lower < bounds.upper)) {
    *problem = QStringLiteral("The lower bound of %1 must be below its upper")
                   .arg(name);
    return std::nullopt;
  }
  if (const std::string whole = fit::WholeBoundsProblem(parameter, bounds);
      !whole.empty()) {
    *problem = QStringLiteral("The bounds of %1 ").arg(name) +
               QString::fromStdString(whole);
    return std::nullopt;
  }
  return bounds;
}

// Keeps the first problem found, in the order of free_. Rows that are not free are skipped, so a
// bad entry in a disabled row does not block the fit.
void FitPanel::checkBounds() {
  bounds_problem_.clear();
  for (const Parameter parameter : free_) {
    QString problem;
    if (!BoundsOf(parameter, &problem)) {
      bounds_problem_ = problem;
      break;
    }
  }
  UpdateFitButton();
}

void FitPanel::UpdateFitButton() {
  // A reason given through SetUnavailable goes before a bounds problem, which shows once the
  // former is cleared with an empty text.
  const QString why = !unavailable_.isEmpty() ? unavailable_ : bounds_problem_;
  fit_button_->setEnabled(why.isEmpty() && !fitting());
  fit_button_->setToolTip(
      why.isEmpty()
          ? QStringLiteral("Fit the free parameters of the rule or rules "
                           "shown to the data")
          : why);
}

void FitPanel::fit() { emit fitAsked(); }

// Only asks: the box counts as fitting until Ended has run, and a fit that completes before it
// notices the request is still reported as fitted.
void FitPanel::cancelFit() { stop_.RequestStop(); }

// Returns false, with no signal emitted, when a fit is running, a bound is bad or nothing is free.
// The caller's free, response, max_evaluations and global are overwritten from the box; its other
// fields pass through unless the worker sets them.
bool FitPanel::Start(fit::FitRequest request) {
  if (fitting()) return false;
  request.free.clear();
  for (const Parameter parameter : free_) {
    QString problem;
    const std::optional<fit::Bounds> bounds = BoundsOf(parameter, &problem);
    if (!bounds) {
      progress_->setText(problem);
      return false;
    }
    request.free.push_back({parameter, *bounds});
  }
  if (request.free.empty()) return false;
  // The current index is -1 when no row is chosen; the first response is taken then.
  request.response = kResponses[std::max(0, response_->currentIndex())];
  request.max_evaluations = evaluations_->value();
  request.global = global_->isChecked();
  // A fresh flag for each fit, since the previous one may have been told to stop and would end
  // this one at once. It must be replaced before the worker copies it.
  stop_ = StopFlag();
  progress_->setText(QStringLiteral("Fitting\u2026"));
  cancel_->setEnabled(true);
  // What the worker tells the box is posted to the box's thread.
  worker_ = std::thread([this, request = std::move(request), stop = stop_,
                         fitter = fitter_]() mutable {
    request.threads = 0;
    request.stop = stop;
    auto last = std::chrono::steady_clock::now();
    request.on_progress = [this, &last](const fit::FitProgress& p) {
      const auto now = std::chrono::steady_clock::now();
      // At most one update per 100 ms, so that a fast fit does not flood the event queue. With
      // reports at 40, 120, 180 and 230 ms, those at 120 and 230 are shown.
      if (now - last < std::chrono::milliseconds(100)) return;
      last = now;
      const QString text = QStringLiteral("%1 of %2 evaluations, best sse %3")
                               .arg(p.evaluations)
                               .arg(p.budget)
                               .arg(p.best_sse, 0, 'g', 6);
      QMetaObject::invokeMethod(
          this, [this, text] { progress_->setText(text); },
          Qt::QueuedConnection);
    };
    std::optional<fit::FitReport> report;
    QString failure;
    try {
      report = fitter(request);
    } catch (const RunStopped&) {
    } catch (const std::exception& error) {
      failure = QString::fromStdString(error.what());
      // Ended takes no report and an empty failure for a cancelled fit, which is what RunStopped
      // leaves behind. An error without a message needs some text so as not to pass for one.
      if (failure.isEmpty()) failure = QStringLiteral("unknown error");
    }
    // The callback refers to `last`, which dies with this thread function, so it is dropped before
    // the request travels on to Ended.
    request.on_progress = nullptr;
    QMetaObject::invokeMethod(
        this,
        [this, request = std::move(request), report = std::move(report),
         failure] { Ended(request, report, failure); },
        Qt::QueuedConnection);
  });
  UpdateFitButton();
  return true;
}

void FitPanel::Ended(const fit::FitRequest& request,
                     const std::optional<fit::FitReport>& report,
                     const QString& failure) {
  // Posting this call was the worker's last act, so the wait is short. Without the join the next
  // Start would assign over a joinable thread, which ends the program.
  if (worker_.joinable()) worker_.join();
  cancel_->setEnabled(false);
  UpdateFitButton();
  if (!report) {
    const QString text = failure.isEmpty()
                             ? QStringLiteral("The fit was cancelled")
                             : QStringLiteral("The fit failed: ") + failure;
    progress_->setText(text);
    emit fitNotDone(text);
    return;
  }
  progress_->setText(ReportText(request, *report));
  // The request is the one the fit ran with, so its bounds and response hold even if the user has
  // edited the entries since.
  emit fitted(request, *report);
}

QString FitPanel::ReportText(const fit::FitRequest& request,
                             const fit::FitReport& report) {
  const std::string advice = MoreEvaluations(request);
  QStringList lines;
  for (const fit::FitResult& fit : report.fits) {
    lines << QString::fromStdString(
        fit::SummaryLine(request.free, fit, advice));
  }
  if (report.fits.size() > 1) {
    // The best fit is compared with the last one if it is the first, otherwise with the first. Of
    // two fits, best 1 is set against fit 0 and best 0 against fit 1.
    const fit::FitResult& other =
        report.best == 0 ? report.fits.back() : report.fits.front();
    lines << QString::fromStdString(
        fit::ComparisonLine(report.fits[report.best], other));
  }
  return lines.join(QLatin1Char('\n'));
}

// The one-line form of ReportText: the comparison, if there are several fits, then the summary of
// the best alone. The report must hold at least one fit, as fits[best] is read without a check.
QString FitPanel::StatusText(const fit::FitRequest& request,
                             const fit::FitReport& report) {
  const fit::FitResult& best = report.fits[report.best];
  QString text = QStringLiteral("Fitted ");
  if (report.fits.size() > 1) {
    const fit::FitResult& other =
        report.best == 0 ? report.fits.back() : report.fits.front();
    text += QString::fromStdString(fit::ComparisonLine(best, other)) +
            QStringLiteral("; ");
  }
  return text + QString::fromStdString(fit::SummaryLine(
                    request.free, best, MoreEvaluations(request)));
}

}  // namespace pkhsim::explorer
