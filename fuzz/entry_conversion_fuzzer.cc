// The window's text-to-number conversion on arbitrary text in several
// locales: an EntryError or a finite single, never a crash.

#include <QLocale>
#include <QString>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "ui/entry_conversion.h"

// Tries the text in each locale twice: as a single number, and as the subjects entry among
// otherwise unchanged starting entries. Any exception other than EntryError escapes and ends the
// run as a crash.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  // Invalid UTF-8 turns into replacement characters, so any bytes make a usable QString.
  const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data),
                                         static_cast<qsizetype>(size));
  static const QLocale locales[] = {
      QLocale::c(), QLocale(QLocale::English, QLocale::UnitedStates),
      QLocale(QLocale::German, QLocale::Germany),
      QLocale(QLocale::French, QLocale::France),
      QLocale(QLocale::Arabic, QLocale::Egypt)};
  for (const QLocale& locale : locales) {
    try {
      const float value =
          pkhsim::ui::ConvertSingle(QStringLiteral("gamma"), text, locale);
      if (!std::isfinite(value)) __builtin_trap();
    } catch (const pkhsim::ui::EntryError&) {
    }
    // A try block of its own, so that text refused as a single still reaches ConvertEntries.
    try {
      pkhsim::ui::EntryTexts entries = pkhsim::ui::StartingEntries(locale);
      entries.subjects = text;
      pkhsim::ui::ConvertEntries(entries, pkhsim::LearningModel::PKH, locale);
    } catch (const pkhsim::ui::EntryError&) {
    }
  }
  return 0;
}
