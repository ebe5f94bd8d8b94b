#pragma once

#include <QString>

namespace vantrell {

// Hides the four digits before the last four of a phone number.
QString maskPhone(const QString& text);
// maskPhone for texts that look like phone numbers; other texts unchanged.
QString maskPhoneLike(const QString& text);

}  // namespace vantrell
