#include "ui/form1.h"

#include <QApplication>
#include <QFont>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>

namespace pkhsim::ui {
namespace {

// The layout is given in twips (1/1440 inch): 15 to a pixel at 96 dpi.
constexpr int Px(int twips) { return twips / 15; }

void Place(QWidget* widget, int left, int top, int width, int height) {
  widget->setGeometry(Px(left), Px(top), Px(width), Px(height));
}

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

  const EntryTexts start = StartingEntries(locale_);
  gamma_ = AddEntry("Label1", "gamma", "Text1", start.gamma, 360, 240);
  beta_e_ = AddEntry("Label2", "beta_e", "Text2", start.beta_e, 360, 840);
  beta_i_ = AddEntry("Label3", "beta_i", "Text3", start.beta_i, 360, 1440);
  startalpha_ =
      AddEntry("Label4", "startalpha", "Text4", start.startalpha, 360, 1920);
  lambda_ = AddEntry("Label6", "lambda", "Text6", start.lambda, 360, 2520);
  subjects_ =
      AddEntry("Label5", "Subjects", "Text5", start.subjects, 2640, 240);

  auto* frame = new QGroupBox(QStringLiteral("Choose model"), this);
  frame->setObjectName(QStringLiteral("Frame1"));
  Place(frame, 480, 3120, 3855, 975);
  pkh_ = new QRadioButton(QStringLiteral("PKH"), frame);
  pkh_->setObjectName(QStringLiteral("Option1"));
  pkh_->setFont(Arial(14.25));
  Place(pkh_, 600, 360, 975, 495);
  pkh_->setChecked(true);
  pkh_plus_ = new QRadioButton(QStringLiteral("PKH+"), frame);
  pkh_plus_->setObjectName(QStringLiteral("Option2"));
  pkh_plus_->setFont(Arial(14.25));
  Place(pkh_plus_, 2040, 360, 1455, 495);

  go_button_ = new QPushButton(QStringLiteral("Go"), this);
  go_button_->setObjectName(QStringLiteral("Command1"));
  go_button_->setFont(Arial(27.75));
  Place(go_button_, 1680, 4440, 1335, 720);
  // Enter on the focused button presses it, as Space does.
  go_button_->setAutoDefault(true);
  connect(go_button_, &QPushButton::clicked, this, &Form1::go);

  QWidget* order[] = {go_button_, startalpha_, gamma_, beta_e_,  beta_i_,
                      lambda_,    subjects_,   pkh_,   pkh_plus_};
  for (std::size_t i = 0; i + 1 < std::size(order); ++i) {
    setTabOrder(order[i], order[i + 1]);
  }
  go_button_->setFocus();
}

GoServices Form1::DesktopServices() {
  GoServices services;
  services.end_program = [](int status) { QCoreApplication::exit(status); };
  services.clock_state = ClockNanoseconds;
  return services;
}

void Form1::ShowFailure(const FailureReport& report) {
  QMessageBox box(QMessageBox::Critical, QStringLiteral("pkhsim"), report.kind,
                  QMessageBox::Ok, this);
  box.setInformativeText(report.detail);
  box.exec();
}

QLineEdit* Form1::AddEntry(const char* label_name, const char* label_text,
                           const char* box_name, const QString& text, int left,
                           int top) {
  auto* label = new QLabel(QString::fromLatin1(label_text), this);
  label->setObjectName(QString::fromLatin1(label_name));
  Place(label, left, top, 855, 255);
  auto* box = new QLineEdit(text, this);
  box->setObjectName(QString::fromLatin1(box_name));
  Place(box, left + 840, top, 735, 285);
  return box;
}

void Form1::go() {
  // One run per program start: the button is never enabled again.
  go_button_->setEnabled(false);
  const EntryTexts entries{gamma_->text(),  beta_e_->text(),
                           beta_i_->text(), startalpha_->text(),
                           lambda_->text(), subjects_->text()};
  const LearningModel model =
      pkh_->isChecked() ? LearningModel::PKH : LearningModel::PKHPlus;
  services_.end_program(RunGoCommand(entries, model, locale_, services_));
}

}  // namespace pkhsim::ui
