// The runner's locale module (pkhsim-locale.so): the decimal separator of
// the user's number locale as Qt reads it, for the locales whose separator
// the runner cannot tell without Qt's data (NumberLocaleDecimalSeparator).

#include <QLocale>
#include <string>

extern "C" __attribute__((visibility("default"))) const char*
pkhsim_decimal_separator() {
  // The module stays loaded until the program ends.
  static const std::string separator =
      QLocale::system().decimalPoint().toStdString();
  return separator.c_str();
}
