#pragma once

#include <QString>

#include <stdexcept>

namespace vantrell {

// A value read from outside (a file, a stored setting, a service answer, typed
// input) does not have the expected form. The message is shown or compared as is.
class FormatError : public std::runtime_error {
 public:
  explicit FormatError(const QString& message)
      : std::runtime_error(message.toStdString()), _message(message) {}
  // A message with its Chinese form, for errors that reach the user through a
  // path that follows the language setting.
  FormatError(const QString& message, const QString& chinese)
      : std::runtime_error(message.toStdString()), _message(message), _chinese(chinese) {}
  const QString& message() const { return _message; }
  const QString& message(bool zh) const { return zh && !_chinese.isEmpty() ? _chinese : _message; }

 private:
  QString _message;
  QString _chinese;
};

// The text form of any error, as shown to a user when there is nothing better.
QString errorText(const std::exception& error);
QString errorText(std::exception_ptr error);
// The same, in the chosen language where the error carries both forms.
QString errorText(const std::exception& error, bool zh);

}  // namespace vantrell
