/*
 * Shows many session folders in a table, lets the user label them and queues those that are ready.
 * A BatchJobFlow holds the rows, labels and scan state, and a BatchRowModel presents them to the
 * table; clicks and keys become calls on the flow. The flow's progress, row and label signals and
 * a changed selection lead back to _render, which reads the state anew instead of tracking
 * differences. _filling is set while code changes the controls, so that the check box handler does
 * not write the shown state back into the flow.
 */
#include "pages/batch_review_panel.h"

#include "app/app_scope.h"
#include "flows/batch_job_flow.h"
#include "flows/batch_row_model.h"
#include "pages/register_device_sheet.h"
#include "theme/theme.h"
#include "widgets/controls.h"

#include <qcoro/qcorotask.h>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace vantrell::gui {

BatchReviewPanel::BatchReviewPanel(AppScope& scope, const QStringList& corePaths, QWidget* parent)
    : QWidget(parent), _scope(scope) {
  setObjectName(u"batchReviewPanel"_s);
  // The flow comes first because the model is built on it. Both are children of the panel and go
  // with it.
  _flow = new BatchJobFlow(scope.state(), this);
  _model = new BatchRowModel(*_flow, this);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(space::xl, space::xl, space::xl, space::l);
  column->setSpacing(space::m);

  auto* head = new QHBoxLayout();
  _title = makeLabel(u"title"_s, this, u"batchReviewTitle"_s);
  head->addWidget(_title, 1);
  _progress = makeLabel(u"caption"_s, this, u"batchReviewProgress"_s);
  head->addWidget(_progress);
  _cancelScan = makeButton(u"batchReviewCancelScanButton"_s, u"text"_s, this);
  head->addWidget(_cancelScan);
  column->addLayout(head);

  auto* labels = new QHBoxLayout();
  labels->setSpacing(space::m);
  _commonLabelText = makeLabel(u"body"_s, this, u"batchReviewCommonLabelText"_s);
  labels->addWidget(_commonLabelText);
  _commonLabel = new QComboBox(this);
  _commonLabel->setObjectName(u"batchReviewCommonLabelCombo"_s);
  _commonLabel->setMinimumWidth(220);
  _commonLabelText->setBuddy(_commonLabel);
  labels->addWidget(_commonLabel);
  labels->addSpacing(space::l);
  _rowLabelText = makeLabel(u"body"_s, this, u"batchReviewRowLabelText"_s);
  labels->addWidget(_rowLabelText);
  _rowLabel = new QComboBox(this);
  _rowLabel->setObjectName(u"batchReviewRowLabelCombo"_s);
  _rowLabel->setMinimumWidth(220);
  _rowLabelText->setBuddy(_rowLabel);
  labels->addWidget(_rowLabel);
  labels->addStretch(1);
  column->addLayout(labels);

  _table = new QTableView(this);
  _table->setObjectName(u"batchReviewTable"_s);
  _table->setModel(_model);
  _table->setSelectionBehavior(QAbstractItemView::SelectRows);
  _table->setSelectionMode(QAbstractItemView::ExtendedSelection);
  _table->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                          QAbstractItemView::AnyKeyPressed);
  // Tab leaves the table for the next control instead of walking through its cells.
  _table->setTabKeyNavigation(false);
  _table->setWordWrap(false);
  _table->verticalHeader()->setVisible(false);
  _table->horizontalHeader()->setStretchLastSection(true);
  _table->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  _table->setColumnWidth(BatchRowModel::folder, 170);
  _table->setColumnWidth(BatchRowModel::serial, 100);
  _table->setColumnWidth(BatchRowModel::device, 100);
  _table->setColumnWidth(BatchRowModel::completeness, 130);
  _table->setColumnWidth(BatchRowModel::files, 50);
  _table->setColumnWidth(BatchRowModel::size, 80);
  _table->setColumnWidth(BatchRowModel::sessionId, 170);
  _table->setColumnWidth(BatchRowModel::label, 150);
  _table->setColumnWidth(BatchRowModel::status, 220);
  // Whether a row goes in, or why not, is what the user reads first: the
  // status stands beside the folder, not past the horizontal scroll.
  QHeaderView* header = _table->horizontalHeader();
  // moveSection takes visual positions, hence the lookup. The model's column numbers stay as they
  // are, so BatchRowModel::status still names the same column after the move.
  header->moveSection(header->visualIndex(BatchRowModel::status), 1);
  column->addWidget(_table, 1);

  auto* foot = new QHBoxLayout();
  foot->setSpacing(space::s);
  _registerButton = makeButton(u"batchReviewRegisterButton"_s, u"secondary"_s, this);
  foot->addWidget(_registerButton);
  _addAnyway = new QCheckBox(this);
  _addAnyway->setObjectName(u"batchReviewAddAnywayCheck"_s);
  foot->addWidget(_addAnyway);
  foot->addStretch(1);
  _back = makeButton(u"batchReviewBackButton"_s, u"text"_s, this);
  foot->addWidget(_back);
  _addButton = makeButton(u"batchReviewAddButton"_s, u"primary"_s, this);
  foot->addWidget(_addButton);
  column->addLayout(foot);

  connect(_cancelScan, &QPushButton::clicked, _flow, &BatchJobFlow::cancel);
  connect(_back, &QPushButton::clicked, this, &BatchReviewPanel::closed);
  connect(_addButton, &QPushButton::clicked, this, &BatchReviewPanel::_add);
  connect(_registerButton, &QPushButton::clicked, this, &BatchReviewPanel::_register);
  connect(_addAnyway, &QCheckBox::toggled, this, [this](bool on) {
    // setChecked in _render emits toggled too. Without this test, selecting one duplicate with the
    // flag and one without would untick the box and thereby clear the flag of the first.
    if (_filling) return;
    for (const int row : _selectedRows()) _flow->setAddAnyway(row, on);
  });
  // activated comes only from a choice by the user, so refilling the combo does not end up here.
  // The first entry carries no data, and its invalid QVariant becomes "no label".
  connect(_commonLabel, &QComboBox::activated, this, [this](int index) {
    const QVariant id = _commonLabel->itemData(index);
    _flow->setCommonLabel(id.isValid() ? std::optional<qint64>(id.toLongLong()) : std::nullopt);
  });
  connect(_rowLabel, &QComboBox::activated, this, [this](int index) {
    const QVariant id = _rowLabel->itemData(index);
    // The loop runs over a list taken beforehand, so signals sent by the flow meanwhile cannot
    // disturb it.
    for (const int row : _selectedRows())
      _flow->setRowLabel(row, id.isValid() ? std::optional<qint64>(id.toLongLong()) : std::nullopt);
  });
  for (auto signal : {&BatchJobFlow::progressChanged, &BatchJobFlow::busyChanged, &BatchJobFlow::rowsReset})
    connect(_flow, signal, this, &BatchReviewPanel::_render);
  connect(_flow, &BatchJobFlow::rowChanged, this, &BatchReviewPanel::_render);
  connect(_flow, &BatchJobFlow::labelsChanged, this, &BatchReviewPanel::_fillLabels);
  connect(_flow, &BatchJobFlow::errorChanged, this,
          [this](const QString& text) { _scope.showMessage(text); });
  // Sent to the program that runs the queue: the window says so, as for any action on it.
  connect(_flow, &BatchJobFlow::handedOver, this, &BatchReviewPanel::added);
  // The selection model exists only once setModel has run. A later setModel would bring a new one,
  // and this connection would have to be made again.
  connect(_table->selectionModel(), &QItemSelectionModel::selectionChanged, this, &BatchReviewPanel::_render);

  _retranslate();
  // The signals are connected and the texts set by now, so what the flow reports from here on
  // reaches the panel; new labels come in through labelsChanged.
  _flow->start(corePaths);
  (void)_flow->loadLabels();
  _render();
}

BatchReviewPanel::~BatchReviewPanel() = default;

// Row numbers of the table are used as row numbers of the flow, which holds because the model sits
// directly in the view, with no sorting proxy between. Qt promises no order for selectedRows, so
// the list is sorted from top to bottom.
QList<int> BatchReviewPanel::_selectedRows() const {
  QList<int> rows;
  for (const QModelIndex& index : _table->selectionModel()->selectedRows()) rows.append(index.row());
  std::sort(rows.begin(), rows.end());
  return rows;
}

// Rebuilds both combos. The common label is found again by its id, since clear drops the current
// entry. The row combo gets no current id, so after a refill it stands on "Same as all rows",
// whatever labels the selected rows have.
void BatchReviewPanel::_fillLabels() {
  _filling = true;
  const auto fill = [this](QComboBox* combo, const QString& none, std::optional<qint64> current) {
    combo->clear();
    combo->addItem(none);
    for (const SelectableLabel& label : _flow->fileableLabels()) {
      combo->addItem(label.name, QVariant::fromValue(label.id));
      // An empty `current` equals no id, so the first entry, which Qt makes current when it is
      // added, stays chosen. The same happens when the id is no longer in the list.
      if (current == label.id) combo->setCurrentIndex(combo->count() - 1);
    }
  };
  fill(_commonLabel, tr("Choose a label"), _flow->commonLabel());
  fill(_rowLabel, tr("Same as all rows"), std::nullopt);
  _filling = false;
  _render();
}

void BatchReviewPanel::_render() {
  const int total = _flow->total();
  const int ready = _flow->readyCount();
  if (_flow->busy())
    _progress->setText(tr("Checking %1 of %2 folders…").arg(_flow->done()).arg(total));
  else
    _progress->setText(tr("%n session(s) ready", nullptr, ready));
  _progress->setAccessibleName(_progress->text());
  _cancelScan->setVisible(_flow->busy());
  setButtonText(_addButton, tr("Add %n session(s)", nullptr, ready));
  // Depends on the ready rows alone, so the button can be on while other folders are still being
  // checked.
  _addButton->setEnabled(ready > 0);

  const QList<int> selected = _selectedRows();
  // The size test comes first because front() on an empty list is not allowed.
  bool offer = selected.size() == 1 && _flow->registrationOffer(selected.front()).has_value();
  _registerButton->setEnabled(offer);
  bool anyDuplicate = false;
  // Starts true for a non-empty selection and is narrowed by the duplicates only. With one plain
  // row, one duplicate with the flag and one without, the box is enabled but unticked; ticking it
  // then sets the flag on all three selected rows.
  bool allAnyway = !selected.isEmpty();
  for (const int row : selected) {
    const auto& r = _flow->rows()[row];
    if (r.duplicate == BatchJobFlow::Duplicate::none) continue;
    anyDuplicate = true;
    allAnyway = allAnyway && r.addAnyway;
  }
  _filling = true;
  _addAnyway->setEnabled(anyDuplicate);
  _addAnyway->setChecked(anyDuplicate && allAnyway);
  _filling = false;
  _rowLabel->setEnabled(!selected.isEmpty());
}

// Sets the fixed texts, then ends with _fillLabels, because the first entries of the combos are
// translated as well; that call also renders the texts that contain counts.
void BatchReviewPanel::_retranslate() {
  _title->setText(tr("Add sessions"));
  setButtonText(_cancelScan, tr("Stop checking"));
  _commonLabelText->setText(tr("Label for all rows"));
  _commonLabel->setAccessibleName(_commonLabelText->text());
  _rowLabelText->setText(tr("Label for selected rows"));
  _rowLabel->setAccessibleName(_rowLabelText->text());
  _table->setAccessibleName(tr("Sessions to add"));
  setButtonText(_registerButton, tr("Register device…"));
  _addAnyway->setText(tr("Add again although already queued"));
  _addAnyway->setAccessibleName(_addAnyway->text());
  setButtonText(_back, tr("Back"));
  _model->retranslate();
  _fillLabels();
}

// Tests the selection and the offer again, so a call with no row, several rows or a row without an
// offer does nothing.
void BatchReviewPanel::_register() {
  const QList<int> selected = _selectedRows();
  if (selected.size() != 1) return;
  const auto offer = _flow->registrationOffer(selected.front());
  if (!offer) return;
  const QString serial = offer->serial;
  const std::optional<QString> kit = offer->suggestedKit;
  DeviceCatalogue models;
  auto sheet = showRegisterDeviceSheet(_scope, this, serial, std::move(models), kit);
  // Bound to the panel: if it is deleted while the sheet is open, the callback is not run. The
  // serial is captured by value because the offer is gone by then.
  QCoro::connect(std::move(sheet), this, [this, serial](bool registered) {
    if (registered) (void)_flow->deviceRegistered(serial);
  });
}

// Also reached by Ctrl+Enter, whatever the state of the button. When nothing was queued it returns
// without a message or signal, and the panel stays open.
void BatchReviewPanel::_add() {
  const QStringList ids = _flow->addReady();
  if (ids.isEmpty()) return;
  _scope.showMessage(tr("%n session(s) added to the queue", nullptr, static_cast<int>(ids.size())));
  Q_EMIT added(static_cast<int>(ids.size()));
}

// Receives the keys that the focused child did not use. Escape works in two stages: during a scan
// it stops the scan, and only a press without a running scan closes the panel.
void BatchReviewPanel::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    if (_flow->busy()) {
      _flow->cancel();
    } else {
      Q_EMIT closed();
    }
    event->accept();
    return;
  }
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
      (event->modifiers() & Qt::ControlModifier)) {
    _add();
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

void BatchReviewPanel::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::LanguageChange) _retranslate();
}

}  // namespace vantrell::gui
