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
  const QString& message() const { return _message; }

 private:
  QString _message;
};

// The text form of any error, as shown to a user when there is nothing better.
QString errorText(const std::exception& error);
QString errorText(std::exception_ptr error);

}  // namespace vantrell
