#pragma once

#include <QString>

#include <stdexcept>

namespace vantrell::sessiongen {

// Any refusal or failure of the generator; the message is printed as is.
class GenError : public std::runtime_error {
 public:
  explicit GenError(const QString& message) : std::runtime_error(message.toStdString()), _message(message) {}
  const QString& message() const { return _message; }

 private:
  QString _message;
};

// Bad command-line input: printed together with a hint to --help.
class UsageError : public GenError {
 public:
  using GenError::GenError;
};

}  // namespace vantrell::sessiongen
