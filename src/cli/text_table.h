#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

namespace vantrell::cli {

// Columns padded to their widest cell (by terminal cell width: CJK characters
// take two cells), two spaces apart; the last column is never padded.
class TextTable {
 public:
  void addRow(QStringList cells) { _rows.append(std::move(cells)); }
  void setRightAligned(int column) { _rightAligned.insert(column); }
  QString render() const;  // one line per row, each ending in "\n"

 private:
  QList<QStringList> _rows;
  QSet<int> _rightAligned;
};

// Terminal cells a text takes: 2 for wide (East Asian) characters, else 1.
int displayWidth(const QString& text);

}  // namespace vantrell::cli
