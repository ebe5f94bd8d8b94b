/*
 * Picks the most readable text an exception offers, testing its runtime type from UserError to
 * ApiException to plain what(). The exception_ptr overloads rethrow to recover that type.
 */
#include "util/errors.h"

#include "service/api_exception.h"

namespace vantrell {

QString errorText(const std::exception& error) {
  if (auto* user = dynamic_cast<const UserError*>(&error)) return user->message();
  if (auto* api = dynamic_cast<const ApiException*>(&error); api && !api->text.isEmpty())
    return api->text.toString();
  return QString::fromUtf8(error.what());
}

QString errorText(std::exception_ptr error) {
  try {
    // A null pointer skips the rethrow and a non-std exception lands in the empty catch, so both
    // reach the "unknown error" below.
    if (error) std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return errorText(e);
  } catch (...) {
  }
  return trText("vantrell::Errors", "unknown error");
}

UiText errorUiText(const std::exception& error) {
  if (auto* user = dynamic_cast<const UserError*>(&error)) return user->text();
  // With an empty text this falls back to the exception's message field, whereas errorText falls
  // back to what().
  if (auto* api = dynamic_cast<const ApiException*>(&error))
    return api->text.isEmpty() ? UiText::verbatim(api->message) : api->text;
  return UiText::verbatim(QString::fromUtf8(error.what()));
}

UiText errorUiText(std::exception_ptr error) {
  try {
    if (error) std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return errorUiText(e);
  } catch (...) {
  }
  return uiText("vantrell::Errors", "unknown error");
}

}  // namespace vantrell
