/*
 * Reformats hexadecimal input as it is typed and accepts incomplete bytes too.
 */
#include "controllers/editor/hexstringvalidator.h"

#include <QRegularExpression>

namespace dj {

QValidator::State HexStringValidator::validate(QString& input, int& pos) const {
  static const QRegularExpression threeDigits(
      QStringLiteral("^(?:[0-9a-fA-F]{2} )*[0-9a-fA-F]{3}$"));
  static const QRegularExpression accepted(QStringLiteral("^(?:[0-9a-fA-F]{2} )*[0-9a-fA-F]{0,2}$"));
  if (input.endsWith(QLatin1Char(' '))) {
    input.chop(1);
    pos = std::min(pos, int(input.size()));
  }
  // Three pairs and two blanks make 8 characters.
  if (input.size() > 8) return Invalid;
  // A third digit in a row starts a new byte: "904" becomes "90 4", with the cursor at the end.
  if (threeDigits.match(input).hasMatch()) {
    input.insert(input.size() - 1, QLatin1Char(' '));
    pos = int(input.size());
  }
  return accepted.match(input).hasMatch() ? Acceptable : Invalid;
}

}  // namespace dj
