#include "ui/form1.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFont>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <limits>

#include "platform/clock.h"

namespace pkhsim::ui {
namespace {

// The layout is given in twips (1/1440 inch): 15 to a pixel at 96 dpi.
constexpr int Px(int twips) { return twips / 15; }

void Place(QWidget* widget, int left, int top, int width, int height) {
  widget->setGeometry(Px(left), Px(top), Px(width), Px(height));
}

// The progress bar's steps: a tenth of a percent each.
constexpr int kProgressSteps = 1000;

// Where each parameter's label and box sit, in kParameters' order: the
// controls keep their classic names, so lambda is Text6 and subjects Text5.
struct EntryPlace {
  const char* label_name;
  const char* box_name;
  int left;  // twips
  int top;
};
constexpr EntryPlace kEntryPlaces[kParameterCount] = {
    {"Label1", "Text1", 360, 240},  {"Label2", "Text2", 360, 840},
    {"Label3", "Text3", 360, 1440}, {"Label4", "Text4", 360, 1920},
    {"Label6", "Text6", 360, 2520}, {"Label5", "Text5", 2640, 240},
};

QFont Arial(double points) {
  QFont font(QStringLiteral("Arial"));
  font.setPointSizeF(points);
  return font;
}

}  // namespace

Form1::Form1(GoServices services, QWidget* parent)
    : QWidget(parent), services_(std::move(services)) {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QStringLiteral("Form1"));
  setFixedSize(Px(4785), Px(5535));
  // The toolkit's default family at the classic 8.25 pt dialog size, for
  // which the labels' boxes were laid out.
  QFont dialog_font = font();
  dialog_font.setPointSizeF(8.25);
  setFont(dialog_font);
  if (!services_.report_failure) {
    services_.report_failure = [this](const FailureReport& report) {
      ShowFailure(report);
    };
  }
  if (!services_.confirm_stop) {
    services_.confirm_stop = [this] { return AskToStop(); };
  }

  const EntryTexts start = StartingEntries(locale_);
  for (std::size_t i = 0; i < kParameterCount; ++i) {
    const ParameterDescriptor& parameter = kParameters[i];
    const EntryPlace& place = kEntryPlaces[i];
    boxes_[i] =
        AddEntry(place.label_name, LabelOf(parameter), place.box_name,
                 EntryText(start, parameter.parameter), place.left, place.top);
  }

  auto* frame = new QGroupBox(QStringLiteral("Choose model"), this);
  frame->setObjectName(QStringLiteral("Frame1"));
  Place(frame, 480, 3120, 3855, 975);
  const auto add_option = [frame](const char* name, const char* text, int left,
                                  int width) {
    auto* option = new QRadioButton(QString::fromLatin1(text), frame);
    option->setObjectName(QString::fromLatin1(name));
    option->setFont(Arial(14.25));
    Place(option, left, 360, width, 495);
    return option;
  };
  pkh_ = add_option("Option1", "PKH", 600, 975);
  pkh_plus_ = add_option("Option2", "PKH+", 2040, 1455);
  pkh_->setChecked(true);

  go_button_ = new QPushButton(QStringLiteral("Go"), this);
  go_button_->setObjectName(QStringLiteral("Command1"));
  go_button_->setFont(Arial(27.75));
  Place(go_button_, 1680, 4440, 1335, 720);
  // Enter on the focused button presses it, as Space does.
  go_button_->setAutoDefault(true);
  connect(go_button_, &QPushButton::clicked, this, &Form1::go);

  // In the free band below Go, shown only while a run lasts.
  progress_bar_ = new QProgressBar(this);
  progress_bar_->setObjectName(QStringLiteral("Progress1"));
  progress_bar_->setGeometry(24, 350, 271, 14);
  progress_bar_->setRange(0, kProgressSteps);
  progress_bar_->setTextVisible(false);
  progress_bar_->hide();
  progress_timer_ = new QTimer(this);
  progress_timer_->setInterval(50);
  connect(progress_timer_, &QTimer::timeout, this, &Form1::ShowProgress);

  QWidget* order[] = {go_button_,
                      BoxOf(Parameter::kStartalpha),
                      BoxOf(Parameter::kGamma),
                      BoxOf(Parameter::kBetaE),
                      BoxOf(Parameter::kBetaI),
                      BoxOf(Parameter::kLambda),
                      BoxOf(Parameter::kSubjects),
                      pkh_,
                      pkh_plus_};
  for (std::size_t i = 0; i + 1 < std::size(order); ++i) {
    setTabOrder(order[i], order[i + 1]);
  }
  go_button_->setFocus();
}

Form1::~Form1() {
  // A window torn down during a run takes the run with it.
  stop_.RequestStop();
}

GoServices Form1::DesktopServices() {
  GoServices services;
  services.end_program = [](int status) { QCoreApplication::exit(status); };
  services.clock_state = platform::ClockNanoseconds;
  return services;
}

bool Form1::AskToStop() {
  return QMessageBox::question(this, QStringLiteral("pkhsim"),
                               QStringLiteral("A run is in progress. Stop it?"),
                               QMessageBox::Yes | QMessageBox::No,
                               QMessageBox::No) == QMessageBox::Yes;
}

void Form1::ShowFailure(const FailureReport& report) {
  QMessageBox box(QMessageBox::Critical, QStringLiteral("pkhsim"), report.kind,
                  QMessageBox::Ok, this);
  box.setInformativeText(report.detail);
  box.exec();
}

QLineEdit* Form1::AddEntry(const char* label_name, const QString& label_text,
                           const char* box_name, const QString& text, int left,
                           int top) {
  auto* label = new QLabel(label_text, this);
  label->setObjectName(QString::fromLatin1(label_name));
  Place(label, left, top, 855, 255);
  auto* box = new QLineEdit(text, this);
  box->setObjectName(QString::fromLatin1(box_name));
  // A text box accepts any text: at the toolkit's default limit a long
  // paste would be cut short without a word, and read as another number.
  box->setMaxLength(std::numeric_limits<int>::max());
  Place(box, left + 840, top, 735, 285);
  return box;
}

void Form1::go() {
  // One run per program start: nothing is enabled again.
  go_button_->setEnabled(false);
  for (QLineEdit* entry : boxes_) entry->setEnabled(false);
  pkh_->setEnabled(false);
  pkh_plus_->setEnabled(false);
  EntryTexts entries;
  for (const ParameterDescriptor& parameter : kParameters) {
    EntryText(entries, parameter.parameter) =
        BoxOf(parameter.parameter)->text();
  }
  const LearningModel model =
      pkh_->isChecked() ? LearningModel::PKH : LearningModel::PKHPlus;
  RunParameters params;
  try {
    params = ConvertEntries(entries, model, locale_);
  } catch (const EntryError& error) {
    services_.report_failure(ReportFor(error));
    services_.end_program(kExitFailed);
    return;
  }

  RunOptions options;
  options.clock_state = services_.clock_state();
  options.execution.threads = services_.threads;
  stop_ = StopFlag();
  running_ = true;
  progress_bar_->show();
  progress_timer_->start();
  worker_ = std::jthread(
      [this, params, options, lambda = entries.lambda, locale = locale_,
       directory = services_.output_directory, stop = stop_]() mutable {
        options.execution.stop = stop;
        options.execution.on_progress = [this](const RunProgress& progress) {
          progress_.store(progress.fraction);
        };
        const GoOutcome outcome =
            RunAndWrite(params, lambda, locale, directory, options);
        QMetaObject::invokeMethod(
            this, [this, outcome] { Finish(outcome); }, Qt::QueuedConnection);
      });
}

void Form1::ShowProgress() {
  progress_bar_->setValue(
      static_cast<int>(progress_.load() * kProgressSteps + 0.5));
}

void Form1::Finish(const GoOutcome& outcome) {
  worker_.join();
  running_ = false;
  progress_timer_->stop();
  ShowProgress();
  if (outcome.failure) services_.report_failure(*outcome.failure);
  services_.end_program(outcome.exit_status);
}

void Form1::EndOnRequest() {
  if (running_) {
    stop_.RequestStop();
  } else {
    services_.end_program(kExitFailed);
  }
}

void Form1::closeEvent(QCloseEvent* event) {
  if (!running_) {
    event->accept();
    return;
  }
  // The program ends once the worker has noticed; files of finished
  // experiments stay, and no partial file is left.
  event->ignore();
  if (services_.confirm_stop() && running_) stop_.RequestStop();
}

}  // namespace pkhsim::ui
