/*
 * Builds texts as plain values and renders them on demand. uiText and verbatim make the starting
 * value, each arg call returns a copy with one more argument, and toString and sourceText both end
 * in _render, which chooses the pattern and fills its markers. Nested texts go through the same
 * method with the same choice, so a text and its arguments come out in one language.
 */
#include "util/ui_text.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstring>

namespace vantrell {

UiText UiText::verbatim(const QString& text) {
  UiText result;
  result._verbatim = text;
  return result;
}

UiText UiText::arg(const QString& value) const {
  UiText result = *this;
  result._arguments.append(Argument{value, nullptr});
  return result;
}

// Plain decimal digits without the locale's grouping: 1234567 stays "1234567".
UiText UiText::arg(qint64 value) const {
  return arg(QString::number(value));
}

UiText UiText::arg(const UiText& value) const {
  UiText result = *this;
  // Copies of the outer text share this nested one; that works because it is const and cannot
  // change under them.
  result._arguments.append(Argument{QString(), std::make_shared<const UiText>(value)});
  return result;
}

QString UiText::toString() const {
  return _render(true);
}

QString UiText::sourceText() const {
  return _render(false);
}

bool UiText::isEmpty() const {
  // A text with a source counts as filled whatever its translation gives, and arguments are not
  // looked at.
  return _source == nullptr && _verbatim.isEmpty();
}

namespace {

bool sameChars(const char* a, const char* b) {
  // strcmp must not get a null pointer. Two nulls are equal, while null and "" differ.
  if (a == nullptr || b == nullptr) return a == b;
  return std::strcmp(a, b) == 0;
}

}  // namespace

// Compares characters, not addresses, because the same literal may sit at different addresses in
// different source files.
bool UiText::operator==(const UiText& other) const {
  if (!sameChars(_context, other._context) || !sameChars(_source, other._source) ||
      !sameChars(_disambiguation, other._disambiguation) || _n != other._n || _verbatim != other._verbatim ||
      _arguments.size() != other._arguments.size())
    return false;
  for (qsizetype i = 0; i < _arguments.size(); ++i) {
    const Argument& mine = _arguments[i];
    const Argument& theirs = other._arguments[i];
    // Both sides must agree on having a nested text before the next line dereferences the two
    // pointers.
    if (mine.text != theirs.text || bool(mine.nested) != bool(theirs.nested)) return false;
    if (mine.nested && !(*mine.nested == *theirs.nested)) return false;
  }
  return true;
}

QString UiText::_render(bool translated) const {
  QString pattern;
  // translate() puts the count in place of %n itself; the source branch bypasses it and has to do
  // so by hand.
  if (_source == nullptr)
    pattern = _verbatim;
  else if (translated)
    pattern = QCoreApplication::translate(_context, _source, _disambiguation, _n);
  else
    pattern = QString::fromUtf8(_source).replace(QStringLiteral("%n"), QString::number(_n));
  // Without arguments nothing is scanned, so a file name that contains "%1" comes out unchanged.
  if (_arguments.isEmpty()) return pattern;

  QStringList values;
  values.reserve(_arguments.size());
  for (const Argument& argument : _arguments)
    values.append(argument.nested ? argument.nested->_render(translated) : argument.text);

  // One pass, so an argument that itself holds "%1" is left alone; the markers
  // are numbered in their order, whichever order a translation puts them in.
  QList<int> markers;
  for (qsizetype i = 0; i + 1 < pattern.size(); ++i) {
    // A marker is a percent sign and one digit: "%12" is marker 1 followed by a literal 2.
    if (pattern[i] != u'%' || !pattern[i + 1].isDigit()) continue;
    const int number = pattern[i + 1].digitValue();
    if (!markers.contains(number)) markers.append(number);
  }
  // Sorting ties arguments to numbers, not to positions. "%2 of %1" with values a, b finds 2 then
  // 1, sorts to 1, 2 and gives "b of a"; "%3-%5" gives "a-b".
  std::sort(markers.begin(), markers.end());
  QString result;
  result.reserve(pattern.size());
  for (qsizetype i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == u'%' && i + 1 < pattern.size() && pattern[i + 1].isDigit()) {
      const qsizetype slot = markers.indexOf(pattern[i + 1].digitValue());
      // A marker with no argument left stays in the text as it is; surplus arguments are dropped.
      if (slot >= 0 && slot < values.size()) {
        result += values[slot];
        ++i;
        continue;
      }
    }
    result += pattern[i];
  }
  return result;
}

// Only the pointers are kept, so the strings must outlive the result and its copies, as literals
// do.
UiText uiText(const char* context, const char* source, const char* disambiguation, int n) {
  UiText result;
  result._context = context;
  result._source = source;
  result._disambiguation = disambiguation;
  result._n = n;
  return result;
}

QString trText(const char* context, const char* source, const char* disambiguation, int n) {
  return QCoreApplication::translate(context, source, disambiguation, n);
}

}  // namespace vantrell
