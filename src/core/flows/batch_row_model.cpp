/*
 * Presents the rows of a BatchJobFlow to Qt views as a table, with one line per session folder and
 * one column per fact about it. Nothing about the rows is kept here: each cell is worked out from
 * the flow when a view asks, so the flow must outlive the model's use. Changes travel the other
 * way as signals, which the constructor turns into model resets and dataChanged. The session ID is
 * the one editable cell, and an edit is passed to the flow instead of being stored.
 */
#include "flows/batch_row_model.h"

#include "flows/batch_job_flow.h"

#include <QDir>

using namespace Qt::StringLiterals;

namespace vantrell {

// The unit is picked from the whole byte count before rounding, in steps of 1024: 1572864 bytes
// gives "1.5 MB", while 1048575 is still below the MB limit and gives "1024 KB".
QString byteSizeText(qint64 bytes) {
  const double value = static_cast<double>(bytes);
  if (bytes >= 1024LL * 1024 * 1024)
    return QString::number(value / (1024.0 * 1024 * 1024), 'f', 1) + u" GB"_s;
  if (bytes >= 1024LL * 1024) return QString::number(value / (1024.0 * 1024), 'f', 1) + u" MB"_s;
  if (bytes >= 1024) return QString::number(value / 1024.0, 'f', 0) + u" KB"_s;
  return QString::number(bytes) + u" B"_s;
}

BatchRowModel::BatchRowModel(BatchJobFlow& flow, QObject* parent) : QAbstractTableModel(parent), _flow(flow) {
  connect(&flow, &BatchJobFlow::rowsReset, this, [this] {
    beginResetModel();
    endResetModel();
  });
  connect(&flow, &BatchJobFlow::rowChanged, this, [this](int row) {
    // A row number past the end would give invalid indexes, so it is ignored.
    if (row < rowCount()) Q_EMIT dataChanged(index(row, 0), index(row, Column::kColumns - 1));
  });
  connect(&flow, &BatchJobFlow::labelsChanged, this, [this] {
    // Spans label to status in one range, which needs label to come no later than status in
    // Column.
    if (rowCount() > 0) Q_EMIT dataChanged(index(0, label), index(rowCount() - 1, status));
  });
}

int BatchRowModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(_flow.rows().size());
}

int BatchRowModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : Column::kColumns;
}

// Does not check the row number; data() does that before calling.
QString BatchRowModel::_text(int index, int column) const {
  const BatchJobFlow::Row& row = _flow.rows()[index];
  switch (column) {
    case folder:
      return QDir(row.shownFolder).dirName();
    case serial:
      return row.serial.value_or(u"—"_s);
    case device:
      if (row.device == BatchJobFlow::DeviceState::otherOwner && row.preview && row.preview->collectorName)
        return deviceStateText(row.device) + u": "_s + *row.preview->collectorName;
      return deviceStateText(row.device);
    case completeness:
      // The order matters: a row without a preview is not complete() and its missing() is empty,
      // so testing that first would show "Missing: " with nothing after it.
      if (!row.scanned) return tr("Scanning…");
      if (row.readError) return u"—"_s;
      return row.complete() ? tr("Complete") : tr("Missing: %1").arg(row.missing().join(u", "_s));
    case files:
      // Blank until scanned, since the default count of 0 would read as an empty folder.
      return row.scanned ? QString::number(row.fileCount) : QString();
    case size:
      return row.scanned ? byteSizeText(row.bytes) : QString();
    case sessionId:
      return row.sessionId;
    case label: {
      const auto id = _flow.effectiveLabel(index);
      if (!id) return tr("No label");
      const QString path = _flow.labelPath(*id);
      // The suffix marks a label taken from the common one rather than set on the row.
      return row.labelId ? path : tr("%1 (all rows)").arg(path);
    }
    case status: {
      const auto blocker = _flow.blocker(index);
      return blocker ? *blocker : tr("Ready");
    }
    default:
      break;
  }
  return {};
}

QVariant BatchRowModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  switch (role) {
    case Qt::ToolTipRole:
      // The whole path where the cell shows the folder's name.
      if (index.column() == folder) return _flow.rows()[index.row()].shownFolder;
      return _text(index.row(), index.column());
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
      return _text(index.row(), index.column());
    case Qt::EditRole:
      return index.column() == sessionId ? QVariant(_flow.rows()[index.row()].sessionId) : QVariant();
    case ReadyRole:
      return _flow.ready(index.row());
    case Qt::TextAlignmentRole:
      return index.column() == files || index.column() == size
                 ? QVariant(int(Qt::AlignRight | Qt::AlignVCenter))
                 : QVariant(int(Qt::AlignLeft | Qt::AlignVCenter));
    default:
      break;
  }
  return {};
}

QVariant BatchRowModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || (role != Qt::DisplayRole && role != Qt::AccessibleTextRole)) return {};
  switch (section) {
    case folder:
      return tr("Folder");
    case serial:
      return tr("Serial");
    case device:
      return tr("Device");
    case completeness:
      return tr("Completeness");
    case files:
      return tr("Files");
    case size:
      return tr("Size");
    case sessionId:
      return tr("Session ID");
    case label:
      return tr("Label");
    case status:
      return tr("Status");
    default:
      break;
  }
  return {};
}

Qt::ItemFlags BatchRowModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags base = QAbstractTableModel::flags(index);
  // Must name the same column that setData() accepts.
  if (index.isValid() && index.column() == sessionId) base |= Qt::ItemIsEditable;
  return base;
}

bool BatchRowModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid() || index.column() != sessionId || role != Qt::EditRole) return false;
  // No dataChanged is emitted here; the view hears of the edit through the flow's rowChanged.
  _flow.setSessionId(index.row(), value.toString().trimmed());
  return true;
}

void BatchRowModel::retranslate() {
  Q_EMIT headerDataChanged(Qt::Horizontal, 0, Column::kColumns - 1);
  // Cell texts are translated on each request, so asking views to fetch again is enough. An empty
  // table has no last row to index.
  if (rowCount() > 0) Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, Column::kColumns - 1));
}

}  // namespace vantrell
