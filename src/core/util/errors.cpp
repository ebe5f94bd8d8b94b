#include "util/errors.h"

namespace vantrell {

QString errorText(const std::exception& error) {
  if (auto* format = dynamic_cast<const FormatError*>(&error)) return format->message();
  return QString::fromUtf8(error.what());
}

QString errorText(const std::exception& error, bool zh) {
  if (auto* format = dynamic_cast<const FormatError*>(&error)) return format->message(zh);
  return QString::fromUtf8(error.what());
}

QString errorText(std::exception_ptr error) {
  try {
    if (error) std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return errorText(e);
  } catch (...) {
  }
  return QStringLiteral("unknown error");
}

}  // namespace vantrell
