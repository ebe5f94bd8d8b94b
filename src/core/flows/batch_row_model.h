#pragma once

// The rows of a BatchJobFlow as a table for views: folder, serial, device,
// completeness, files, size, session id (editable), label and why a row is not
// ready. Texts are in the program's language (Qt translation).

#include <QAbstractTableModel>

namespace vantrell {

class BatchJobFlow;

class BatchRowModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum Column { folder, serial, device, completeness, files, size, sessionId, label, status, kColumns };
  enum Role { ReadyRole = Qt::UserRole + 1 };

  explicit BatchRowModel(BatchJobFlow& flow, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;

  // Sets the header texts again (the language changed).
  void retranslate();

 private:
  QString _text(int row, int column) const;
  BatchJobFlow& _flow;
};

// A size in bytes as people read it (KB, MB, GB with one decimal).
QString byteSizeText(qint64 bytes);

}  // namespace vantrell
