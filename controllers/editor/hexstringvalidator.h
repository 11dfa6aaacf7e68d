#pragma once

#include <QValidator>

namespace dj {

// Lets the user type up to three bytes of hexadecimal, "90 40 7f": a blank
// goes in by itself after every two digits, a typed blank is dropped, and
// anything else is refused.
class HexStringValidator : public QValidator {
  Q_OBJECT
 public:
  using QValidator::QValidator;
  State validate(QString& input, int& pos) const override;
};

}  // namespace dj
