/*
 * Lays out rows of text for a terminal in two passes: the first finds the widest cell of each
 * column, the second pads cells to it. Both measure with displayWidth, so the padding is never
 * negative.
 */
#include "text_table.h"

#include <algorithm>

namespace vantrell::cli {

namespace {

bool isWide(char32_t c) {
  return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3) ||
         (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
         (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
}

}  // namespace

int displayWidth(const QString& text) {
  int width = 0;
  for (const char32_t c : text.toUcs4()) width += isWide(c) ? 2 : 1;
  return width;
}

QString TextTable::render() const {
  QList<int> widths;
  for (const QStringList& row : _rows)
    for (qsizetype i = 0; i < row.size(); ++i) {
      // Rows may differ in length; i rises by one, so a single append opens the next column.
      if (widths.size() <= i) widths.append(0);
      widths[i] = std::max(widths[i], displayWidth(row.at(i)));
    }
  QString text;
  for (const QStringList& row : _rows) {
    QString line;
    for (qsizetype i = 0; i < row.size(); ++i) {
      const QString& cell = row.at(i);
      // Judged per row: a left-aligned cell that ends a short row gets no trailing spaces.
      const bool last = i + 1 == row.size();
      const QString padding(widths.at(i) - displayWidth(cell), u' ');
      if (i > 0) line += QStringLiteral("  ");
      if (_rightAligned.contains(int(i))) {
        line += padding + cell;
      } else {
        line += cell;
        if (!last) line += padding;
      }
    }
    text += line + u'\n';
  }
  return text;
}

}  // namespace vantrell::cli
