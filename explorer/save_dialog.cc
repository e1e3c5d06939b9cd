/*
 * Shows a form filled in from the previous choice and turns it back into a SaveChoice; it writes
 * no files itself. Ask is the whole round trip: it builds the dialog, waits for Save or Cancel,
 * and reads the widgets only after Save.
 */
#include "explorer/save_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace pkhsim::explorer {

SaveDialog::SaveDialog(const SaveChoice& last, QWidget* parent)
    : QDialog(parent) {
  setWindowTitle(QStringLiteral("Save the run"));
  folder_ = new QLineEdit(last.folder, this);
  folder_->setObjectName(QStringLiteral("SaveFolder"));
  folder_->setAccessibleName(QStringLiteral("Folder"));
  folder_->setMinimumWidth(360);
  auto* browse = new QPushButton(QStringLiteral("&Browse\u2026"), this);
  browse->setAccessibleName(QStringLiteral("Browse for the folder"));
  connect(browse, &QPushButton::clicked, this, &SaveDialog::browse);
  auto* folder_row = new QHBoxLayout;
  folder_row->addWidget(folder_);
  folder_row->addWidget(browse);

  pictures_ = new QCheckBox(QStringLiteral("Also the &pictures, as"), this);
  pictures_->setObjectName(QStringLiteral("SavePictures"));
  pictures_->setChecked(last.pictures);
  format_ = new QComboBox(this);
  format_->setObjectName(QStringLiteral("SaveFormat"));
  format_->setAccessibleName(QStringLiteral("Format of the pictures"));
  // Each item carries its enum value as data, so the format is found and read back by that value
  // and not by the item's place or label. The value is stored as an int, the type that findData
  // and choice() use.
  format_->addItem(QStringLiteral("PNG"),
                   static_cast<int>(plot::PictureFormat::kPng));
  format_->addItem(QStringLiteral("SVG"),
                   static_cast<int>(plot::PictureFormat::kSvg));
  format_->addItem(QStringLiteral("PDF"),
                   static_cast<int>(plot::PictureFormat::kPdf));
  format_->setCurrentIndex(format_->findData(static_cast<int>(last.format)));
  // The box was ticked before the connection below exists, so the first state is set by hand; from
  // then on the box switches the list.
  format_->setEnabled(last.pictures);
  connect(pictures_, &QCheckBox::toggled, format_, &QWidget::setEnabled);
  auto* pictures_row = new QHBoxLayout;
  pictures_row->addWidget(pictures_);
  pictures_row->addWidget(format_);
  pictures_row->addStretch();
  tidy_ = new QCheckBox(QStringLiteral("Also the &tidy CSV"), this);
  tidy_->setObjectName(QStringLiteral("SaveTidy"));
  tidy_->setChecked(last.tidy);

  auto* buttons = new QDialogButtonBox(
      QDialogButtonBox::Save | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* form = new QFormLayout;
  auto* folder_label = new QLabel(QStringLiteral("&Folder:"), this);
  // The field sits in a layout with its button, so the form would not pair it with the label by
  // itself; the buddy makes Alt+F reach it.
  folder_label->setBuddy(folder_);
  form->addRow(folder_label, folder_row);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addLayout(pictures_row);
  layout->addWidget(tidy_);
  layout->addWidget(buttons);
  folder_->setFocus();
}

// The folder is returned as typed, with no check that it exists. The format is returned even when
// the pictures are off, so passing the choice back in as `last` selects it again.
SaveChoice SaveDialog::choice() const {
  return {folder_->text(), pictures_->isChecked(), tidy_->isChecked(),
          static_cast<plot::PictureFormat>(format_->currentData().toInt())};
}

void SaveDialog::browse() {
  const QString chosen = QFileDialog::getExistingDirectory(
      this, QStringLiteral("Folder for the run's files"), folder_->text());
  // Cancelling the chooser gives an empty string, and the folder already typed is then kept.
  if (!chosen.isEmpty()) folder_->setText(chosen);
}

std::optional<SaveChoice> SaveDialog::Ask(QWidget* parent,
                                          const SaveChoice& last) {
  SaveDialog dialog(last, parent);
  // exec() runs its own event loop until the dialog closes; closing it by Escape or the window's
  // button counts as a cancel too.
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.choice();
}

}  // namespace pkhsim::explorer
