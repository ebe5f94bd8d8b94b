#pragma once

#include <QStringList>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QTableView;

namespace vantrell {
class BatchJobFlow;
class BatchRowModel;
}  // namespace vantrell

namespace vantrell::gui {

class AppScope;

// The review table of many sessions at once: one row per session folder with
// its serial, device, completeness, files, size, session id and label; a label
// for all rows, another for the selected rows, registering a row's device,
// adding a flagged duplicate anyway, and "Add N sessions". Draws a
// BatchJobFlow and passes the user's input on.
class BatchReviewPanel : public QWidget {
  Q_OBJECT

 public:
  BatchReviewPanel(AppScope& scope, const QStringList& corePaths, QWidget* parent = nullptr);
  ~BatchReviewPanel() override;

  BatchJobFlow& flow() const { return *_flow; }
  QTableView* table() const { return _table; }

 Q_SIGNALS:
  // Jobs were queued (their number).
  void added(int count);
  // Back to the single-folder steps.
  void closed();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void _render();
  void _retranslate();
  void _fillLabels();
  QList<int> _selectedRows() const;
  void _register();
  void _add();

  AppScope& _scope;
  BatchJobFlow* _flow = nullptr;
  BatchRowModel* _model = nullptr;
  QLabel* _title = nullptr;
  QLabel* _progress = nullptr;
  QPushButton* _cancelScan = nullptr;
  QLabel* _commonLabelText = nullptr;
  QComboBox* _commonLabel = nullptr;
  QLabel* _rowLabelText = nullptr;
  QComboBox* _rowLabel = nullptr;
  QTableView* _table = nullptr;
  QPushButton* _registerButton = nullptr;
  QCheckBox* _addAnyway = nullptr;
  QPushButton* _back = nullptr;
  QPushButton* _addButton = nullptr;
  bool _filling = false;
};

}  // namespace vantrell::gui
