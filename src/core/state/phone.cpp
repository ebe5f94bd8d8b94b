/*
 * Masks phone numbers by reducing the text to its ASCII digits and replacing the four before the
 * last four with asterisks. maskPhoneLike() first checks that the text has the shape of a number,
 * then leaves the masking to maskPhone().
 */
#include "state/phone.h"

#include <array>

using namespace Qt::StringLiterals;

namespace vantrell {

namespace {

bool isAsciiDigit(QChar ch) {
  return ch >= u'0' && ch <= u'9';
}

// A mainland mobile number: eleven digits beginning with 1.
bool isMainlandMobile(const QString& digits) {
  return digits.size() == 11 && digits.startsWith(u'1');
}

}  // namespace

QString maskPhone(const QString& text) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) return QString();

  QString digits;
  for (QChar ch : trimmed)
    if (isAsciiDigit(ch)) digits.append(ch);

  // The plus matters: "+1 415 555 0100" also has eleven digits beginning with 1, but is foreign
  // and becomes "+141****0100".
  bool national = !trimmed.startsWith(u'+') && isMainlandMobile(digits);
  // Country code 86 written in either international form leaves a national number.
  for (const QString& prefix : std::array{u"0086"_s, u"86"_s}) {
    // "+86 138 0013 8000" gives 8613800138000; without the 86 it is a mobile number, shown as
    // "138****8000".
    if (digits.startsWith(prefix) && isMainlandMobile(digits.mid(prefix.size()))) {
      digits = digits.mid(prefix.size());
      national = true;
      break;
    }
  }

  // Eight digits are the least that fill both the hidden and the visible group: 12345678 becomes
  // "****5678".
  if (digits.size() < 8) return trimmed;
  const QString masked = digits.left(digits.size() - 8) + u"****"_s + digits.right(4);
  if (!national && trimmed.startsWith(u'+')) return u'+' + masked;
  return masked;
}

QString maskPhoneLike(const QString& text) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) return QString();

  int digitCount = 0;
  const qsizetype start = trimmed.startsWith(u'+') ? 1 : 0;
  for (qsizetype i = start; i < trimmed.size(); ++i) {
    const QChar ch = trimmed.at(i);
    if (isAsciiDigit(ch)) {
      ++digitCount;
    } else if (!ch.isSpace() && ch != u'(' && ch != u')' && ch != u'-') {
      // A single other character, such as a letter or a second plus, marks the text as something
      // else.
      return trimmed;
    }
  }
  return digitCount > 7 ? maskPhone(trimmed) : trimmed;
}

}  // namespace vantrell
