#pragma once

#include "util/ui_text.h"

#include <QString>

#include <stdexcept>

namespace vantrell {

// An error whose message is meant for people. It keeps the untranslated text
// with its arguments and translates it when shown, so it reads in the language
// in force then; what() holds the English form for logs.
class UserError : public std::runtime_error {
 public:
  explicit UserError(UiText text)
      : std::runtime_error(text.sourceText().toStdString()), _text(std::move(text)) {}
  QString message() const { return _text.toString(); }
  const UiText& text() const { return _text; }

 private:
  UiText _text;
};

// A value read from outside (a file, a stored setting, a service answer, typed
// input) does not have the expected form. A plain QString is shown as it is
// (service messages, technical answers); a UiText is translated when shown.
class FormatError : public UserError {
 public:
  explicit FormatError(const QString& message) : UserError(UiText::verbatim(message)) {}
  explicit FormatError(UiText text) : UserError(std::move(text)) {}
  using UserError::message;
};

// The text form of any error, as shown to a user when there is nothing better.
QString errorText(const std::exception& error);
QString errorText(std::exception_ptr error);
// The same, kept to be shown later in the language in force then: a text made
// here stays translatable, a service's message or a technical one stays as it is.
UiText errorUiText(const std::exception& error);
UiText errorUiText(std::exception_ptr error);

}  // namespace vantrell
