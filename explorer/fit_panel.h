#ifndef PKHSIM_EXPLORER_FIT_PANEL_H_
#define PKHSIM_EXPLORER_FIT_PANEL_H_

#include <QGroupBox>
#include <QLocale>
#include <QString>
#include <array>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include "pkhsim/fit.h"
#include "pkhsim/parameters.h"
#include "pkhsim/stop_flag.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace pkhsim::explorer {

// Fits a request (fit::Fit by default); called on a worker thread.
using Fitter = std::function<fit::FitReport(const fit::FitRequest&)>;

// The Fit box: how the fit maps the curves onto the data (the response),
// the bounds of each free parameter, the evaluations and a global search
// first, and Fit and Cancel. A fit runs on a worker thread through the
// core's fit, as pkhsim-cli's does, of every rule asked for; when it ends
// the box shows each rule's fit and, of two, which fits better, in the
// runner's words.
class FitPanel : public QGroupBox {
  Q_OBJECT

 public:
  // The parameters a fit can free: every single-precision one.
  static constexpr int kFittable = static_cast<int>(kParameterCount) - 1;

  FitPanel(const QLocale& locale, Fitter fitter, QWidget* parent = nullptr);
  ~FitPanel() override;

  // Which parameters are marked free, in kParameters' order: their bounds
  // can be edited.
  void SetFree(const std::vector<Parameter>& free);
  // Why Fit cannot be pressed now ("Load data first ..."); empty when it
  // can, the bounds allowing.
  void SetUnavailable(const QString& why);

  // Fills in what the box says (response, bounds of the free parameters,
  // evaluations, global) and starts fitting `request` on a worker thread;
  // false, with the reason shown in the box, when a bound cannot be used
  // or a fit is running.
  bool Start(fit::FitRequest request);
  bool fitting() const { return worker_.joinable(); }

  // The bounds of `parameter` (any but subjects) as the box holds them:
  // the defaults until edited.
  QLineEdit* lower(Parameter parameter) const;
  QLineEdit* upper(Parameter parameter) const;
  QComboBox* response() const { return response_; }
  QSpinBox* evaluations() const { return evaluations_; }
  QCheckBox* global() const { return global_; }

  // What the box shows of a finished fit: each rule's line and, of two,
  // the comparison, as the runner prints them (the advice for searches
  // out of evaluations in the box's own words).
  static QString ReportText(const fit::FitRequest& request,
                            const fit::FitReport& report);
  // The same in one line, for a status bar: the comparison of two rules
  // and the better one's line, or the one rule's line.
  static QString StatusText(const fit::FitRequest& request,
                            const fit::FitReport& report);

 signals:
  // Fit was pressed: the window answers with Start.
  void fitAsked();
  // A fit ended with `report` of `request`; its text is shown.
  void fitted(const pkhsim::fit::FitRequest& request,
              const pkhsim::fit::FitReport& report);
  // A fit was cancelled ("The fit was cancelled") or failed ("The fit
  // failed: ..."): `text` says which.
  void fitNotDone(const QString& text);

 private slots:
  void fit();
  void cancelFit();
  void checkBounds();

 private:
  struct BoundsRow {
    QLabel* name = nullptr;
    QLineEdit* lower = nullptr;
    QLineEdit* upper = nullptr;
  };
  // The bounds of `parameter`, or why they cannot be used.
  std::optional<fit::Bounds> BoundsOf(Parameter parameter,
                                      QString* problem) const;
  void UpdateFitButton();
  // On the window's thread once the worker has ended.
  void Ended(const fit::FitRequest& request,
             const std::optional<fit::FitReport>& report,
             const QString& failure);

  QLocale locale_;
  Fitter fitter_;
  QComboBox* response_;
  std::array<BoundsRow, kFittable> bounds_;
  QSpinBox* evaluations_;
  QCheckBox* global_;
  QPushButton* fit_button_;
  QPushButton* cancel_;
  QLabel* progress_;
  std::vector<Parameter> free_;
  QString unavailable_;
  QString bounds_problem_;
  StopFlag stop_;
  std::thread worker_;  // joined when it ends, or by the destructor
};

}  // namespace pkhsim::explorer

#endif  // PKHSIM_EXPLORER_FIT_PANEL_H_
