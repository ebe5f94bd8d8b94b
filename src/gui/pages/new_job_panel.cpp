#include "pages/new_job_panel.h"

#include "app/app_scope.h"
#include "capture/capture_identity.h"
#include "capture/drop_paths.h"
#include "capture/scan.h"
#include "pages/register_device_sheet.h"
#include "state/phone.h"
#include "theme/theme.h"
#include "util/errors.h"
#include "util/local_url_path.h"
#include "util/native_path.h"
#include "views/client_decryption_panel.h"
#include "views/device_common.h"
#include "views/new_job_folder_scan.h"
#include "views/new_job_step_indicator.h"
#include "views/new_job_support.h"
#include "widgets/controls.h"

#include <qcoro/qcorofuture.h>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

using namespace Qt::StringLiterals;

namespace vantrell::gui {

namespace {

// Long folders list this many names, then how many more there are.
constexpr int kMaxListedFiles = 500;

QLabel* fieldLabel(QWidget* parent, const QString& objectName) {
  auto* label = makeLabel(u"secondary"_s, parent, objectName);
  return label;
}

QVBoxLayout* fieldColumn(QLabel* label, QLayout* field) {
  auto* column = new QVBoxLayout;
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(space::xs);
  column->addWidget(label);
  column->addLayout(field);
  return column;
}

QVBoxLayout* fieldColumn(QLabel* label, QWidget* field) {
  auto* column = new QVBoxLayout;
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(space::xs);
  column->addWidget(label);
  column->addWidget(field);
  label->setBuddy(field);
  return column;
}

struct RescanOutcome {
  std::optional<FolderScan> scan;
  std::exception_ptr error;
};

}  // namespace

NewJobPanel::NewJobPanel(AppScope& scope, std::optional<QString> initialFolder, QWidget* parent)
    : QWidget(parent), _scope(scope), _initialFolder(std::move(initialFolder)) {
  setObjectName(u"newJobPanel"_s);
  setAcceptDrops(true);
  _sessionKey = sessionKey(_scope.fields());
  _scanner = new FolderScanRunner(this);
  connect(_scanner, &FolderScanRunner::finished, this,
          [this](const FolderScanRunner::Outcome& outcome) { _scanFinished(outcome.serial, outcome.error); });

  // Content capped at the design's width, centred on wide windows.
  auto* centre = new QHBoxLayout(this);
  centre->setContentsMargins(0, 0, 0, 0);
  centre->addStretch(0);
  _content = new QWidget(this);
  _content->setObjectName(u"newJobContent"_s);
  _content->setMaximumWidth(space::contentMaxWidth);
  centre->addWidget(_content, 1);
  centre->addStretch(0);

  auto* column = new QVBoxLayout(_content);
  column->setContentsMargins(0, 0, 0, space::l);
  column->setSpacing(space::m);
  _steps = new NewJobStepIndicator(_content);
  column->addWidget(_steps);

  _scroll = new QScrollArea(_content);
  _scroll->setObjectName(u"newJobScroll"_s);
  _scroll->setWidgetResizable(true);
  _scroll->setFrameShape(QFrame::NoFrame);
  _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* scrolled = new QWidget(_scroll);
  auto* body = new QVBoxLayout(scrolled);
  body->setContentsMargins(0, 0, space::xs, 0);
  body->setSpacing(space::l);
  _scroll->setWidget(scrolled);
  column->addWidget(_scroll, 1);

  // ---- Source ------------------------------------------------------------
  _sourceBody = new QWidget(scrolled);
  _sourceBody->setObjectName(u"newJobSourceStep"_s);
  auto* source = new QVBoxLayout(_sourceBody);
  source->setContentsMargins(0, 0, 0, 0);
  source->setSpacing(space::m);
  _dropZone = new NewJobDropZone(_sourceBody);
  _dropZone->setMinimumHeight(132);
  auto* zone = new QVBoxLayout(_dropZone);
  zone->setContentsMargins(space::l, space::l, space::l, space::l);
  zone->setSpacing(space::xs);
  zone->addStretch();
  _dropIcon = new QLabel(_dropZone);
  _dropIcon->setAlignment(Qt::AlignCenter);
  zone->addWidget(_dropIcon);
  _dropTitle = makeLabel(u"section"_s, _dropZone, u"newJobDropTitle"_s);
  _dropTitle->setAlignment(Qt::AlignCenter);
  _dropTitle->setWordWrap(true);
  zone->addWidget(_dropTitle);
  _dropHint = makeLabel(u"secondary"_s, _dropZone, u"newJobDropHint"_s);
  _dropHint->setAlignment(Qt::AlignCenter);
  _dropHint->setWordWrap(true);
  zone->addWidget(_dropHint);
  zone->addStretch();
  source->addWidget(_dropZone);

  _folder = new QLineEdit(_sourceBody);
  _folder->setObjectName(u"newJobFolderField"_s);
  _folder->setAcceptDrops(false);  // drops go to the panel
  _folder->setClearButtonEnabled(true);
  _chooseFolder = makeButton(u"newJobChooseFolderButton"_s, u"secondary"_s, _sourceBody);
  auto* folderRow = new QHBoxLayout;
  folderRow->setSpacing(space::s);
  folderRow->addWidget(_folder, 1);
  folderRow->addWidget(_chooseFolder);
  _folderLabel = fieldLabel(_sourceBody, u"newJobFolderLabel"_s);
  _folderLabel->setBuddy(_folder);
  source->addLayout(fieldColumn(_folderLabel, folderRow));

  _serial = new QLineEdit(_sourceBody);
  _serial->setObjectName(u"newJobSerialField"_s);
  _serial->setAcceptDrops(false);
  _serial->setFont(Theme::monoFont(type::body));
  _serialLabel = fieldLabel(_sourceBody, u"newJobSerialLabel"_s);
  source->addLayout(fieldColumn(_serialLabel, _serial));
  body->addWidget(_sourceBody);

  // ---- Device ------------------------------------------------------------
  _deviceBody = new QWidget(scrolled);
  _deviceBody->setObjectName(u"newJobDeviceStep"_s);
  auto* device = new QVBoxLayout(_deviceBody);
  device->setContentsMargins(0, 0, 0, 0);
  device->setSpacing(space::m);
  _resolvingRow = new QWidget(_deviceBody);
  _resolvingRow->setObjectName(u"newJobResolving"_s);
  auto* resolving = new QVBoxLayout(_resolvingRow);
  resolving->setContentsMargins(0, 0, 0, 0);
  resolving->setSpacing(space::s);
  _resolvingBar = new QProgressBar(_resolvingRow);
  _resolvingBar->setRange(0, 0);
  _resolvingBar->setTextVisible(false);
  resolving->addWidget(_resolvingBar);
  _resolvingText = makeLabel(u"secondary"_s, _resolvingRow, u"newJobResolvingText"_s);
  resolving->addWidget(_resolvingText);
  device->addWidget(_resolvingRow);

  _alert = new QFrame(_deviceBody);
  _alert->setObjectName(u"newJobDeviceAlert"_s);
  _alert->setProperty("alert", u"info"_s);
  auto* alertRow = new QHBoxLayout(_alert);
  alertRow->setContentsMargins(space::m, space::m, space::m, space::m);
  alertRow->setSpacing(space::s);
  _alertIcon = new QLabel(_alert);
  _alertIcon->setFixedSize(20, 20);
  alertRow->addWidget(_alertIcon, 0, Qt::AlignTop);
  _alertText = makeLabel(u"success"_s, _alert, u"newJobDeviceAlertText"_s);
  _alertText->setWordWrap(true);
  _alertText->setTextInteractionFlags(Qt::TextSelectableByMouse);
  alertRow->addWidget(_alertText, 1);
  device->addWidget(_alert);

  _registerButton = makeButton(u"newJobRegisterButton"_s, u"secondary"_s, _deviceBody);
  auto* registerRow = new QHBoxLayout;
  registerRow->addWidget(_registerButton);
  registerRow->addStretch();
  device->addLayout(registerRow);

  _notice = makeLabel(u"warning"_s, _deviceBody, u"newJobDeviceNotice"_s);
  _notice->setWordWrap(true);
  device->addWidget(_notice);

  _rowsCard = makeCard(_deviceBody, u"newJobDeviceRows"_s);
  auto* rows = new QGridLayout(_rowsCard);
  rows->setContentsMargins(space::l, space::m, space::l, space::m);
  rows->setHorizontalSpacing(space::l);
  rows->setVerticalSpacing(space::s);
  auto addRow = [&](int row, QLabel*& label, QLabel*& value, const QString& name, bool mono) {
    label = makeLabel(u"secondary"_s, _rowsCard);
    value = makeLabel(mono ? u"mono"_s : u"body"_s, _rowsCard, name);
    value->setWordWrap(true);
    value->setTextFormat(Qt::PlainText);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    rows->addWidget(label, row, 0, Qt::AlignTop);
    rows->addWidget(value, row, 1);
  };
  addRow(0, _serialRowLabel, _serialValue, u"newJobDeviceSerial"_s, true);
  addRow(1, _modelRowLabel, _modelValue, u"newJobDeviceModel"_s, false);
  addRow(2, _collectorRowLabel, _collectorValue, u"newJobDeviceCollector"_s, false);
  rows->setColumnStretch(1, 1);
  device->addWidget(_rowsCard);

  _filesTitle = makeLabel(u"section"_s, _deviceBody, u"newJobFilesTitle"_s);
  device->addWidget(_filesTitle);
  _filesList = makeLabel(u"secondary"_s, _deviceBody, u"newJobFilesList"_s);
  _filesList->setWordWrap(true);
  _filesList->setTextFormat(Qt::PlainText);
  _filesList->setTextInteractionFlags(Qt::TextSelectableByMouse);
  device->addWidget(_filesList);
  _missing = makeLabel(u"warning"_s, _deviceBody, u"newJobMissing"_s);
  _missing->setWordWrap(true);
  _missing->setTextFormat(Qt::PlainText);
  device->addWidget(_missing);
  body->addWidget(_deviceBody);

  // ---- Label -------------------------------------------------------------
  _labelBody = new QWidget(scrolled);
  _labelBody->setObjectName(u"newJobLabelStep"_s);
  auto* label = new QVBoxLayout(_labelBody);
  label->setContentsMargins(0, 0, 0, 0);
  label->setSpacing(space::m);
  _labelsBar = new QProgressBar(_labelBody);
  _labelsBar->setObjectName(u"newJobLabelsProgress"_s);
  _labelsBar->setRange(0, 0);
  _labelsBar->setTextVisible(false);
  label->addWidget(_labelsBar);
  _noLabels = makeLabel(u"secondary"_s, _labelBody, u"newJobNoLabels"_s);
  _noLabels->setWordWrap(true);
  label->addWidget(_noLabels);

  _pickers = new QWidget(_labelBody);
  _pickers->setObjectName(u"newJobLabelPickers"_s);
  auto* pickers = new QVBoxLayout(_pickers);
  pickers->setContentsMargins(0, 0, 0, 0);
  pickers->setSpacing(space::m);
  _info = new QFrame(_pickers);
  _info->setObjectName(u"newJobLabelInfo"_s);
  _info->setProperty("alert", u"info"_s);
  auto* infoRow = new QHBoxLayout(_info);
  infoRow->setContentsMargins(space::m, space::m, space::m, space::m);
  infoRow->setSpacing(space::s);
  auto* infoIcon = new QLabel(_info);
  infoIcon->setObjectName(u"newJobLabelInfoIcon"_s);
  infoIcon->setFixedSize(20, 20);
  infoRow->addWidget(infoIcon, 0, Qt::AlignTop);
  _infoText = makeLabel(u"body"_s, _info, u"newJobLabelInfoText"_s);
  _infoText->setWordWrap(true);
  infoRow->addWidget(_infoText, 1);
  pickers->addWidget(_info);
  auto makePicker = [&](QComboBox*& picker, QLabel*& pickerLabel, const QString& name) {
    picker = new QComboBox(_pickers);
    picker->setObjectName(name);
    picker->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    picker->setMinimumContentsLength(16);
    pickerLabel = fieldLabel(_pickers, name + u"Label"_s);
    pickers->addLayout(fieldColumn(pickerLabel, picker));
  };
  makePicker(_level1Picker, _level1Label, u"newJobLevel1Picker"_s);
  makePicker(_level2Picker, _level2Label, u"newJobLevel2Picker"_s);
  makePicker(_level3Picker, _level3Label, u"newJobLevel3Picker"_s);
  _sessionField = new QLineEdit(_pickers);
  _sessionField->setObjectName(u"newJobSessionField"_s);
  _sessionLabel = fieldLabel(_pickers, u"newJobSessionLabel"_s);
  pickers->addLayout(fieldColumn(_sessionLabel, _sessionField));
  _validateBox = new QCheckBox(_pickers);
  _validateBox->setObjectName(u"newJobValidateCheck"_s);
  pickers->addWidget(_validateBox);
  _validateHelp = makeLabel(u"caption"_s, _pickers, u"newJobValidateHelp"_s);
  _validateHelp->setWordWrap(true);
  _validateHelp->setContentsMargins(26, 0, 0, 0);  // under the check box's text
  pickers->addWidget(_validateHelp);
  label->addWidget(_pickers);
  body->addWidget(_labelBody);

  // The data preview and export panel of the same folder goes here.
  _previewSlot = new QWidget(scrolled);
  _previewSlot->setObjectName(u"newJobPreviewSlot"_s);
  auto* slotLayout = new QVBoxLayout(_previewSlot);
  slotLayout->setContentsMargins(0, 0, 0, 0);
  slotLayout->setSpacing(0);
  _decryptionPanel = new ClientDecryptionPanel(_scope, _previewSlot);
  slotLayout->addWidget(_decryptionPanel);
  connect(this, &NewJobPanel::previewInputsChanged, _decryptionPanel,
          [this] { _decryptionPanel->setInputs(folderText(), serialText(), previewEnabled()); });
  connect(_decryptionPanel, &ClientDecryptionPanel::busyChanged, this, &NewJobPanel::setPreviewBusy);
  body->addWidget(_previewSlot);
  body->addStretch();

  _errorLine = makeLabel(u"error"_s, _content, u"newJobError"_s);
  _errorLine->setWordWrap(true);
  _errorLine->setTextInteractionFlags(Qt::TextSelectableByMouse);
  column->addWidget(_errorLine);

  auto* actions = new QHBoxLayout;
  actions->setSpacing(space::s);
  _backButton = makeButton(u"newJobBackButton"_s, u"secondary"_s, _content);
  actions->addWidget(_backButton);
  actions->addStretch();
  _primary = makeButton(u"newJobPrimaryButton"_s, u"primary"_s, _content);
  _primary->setMinimumWidth(128);
  actions->addWidget(_primary);
  column->addLayout(actions);

  setTabOrder(_dropZone, _folder);
  setTabOrder(_folder, _chooseFolder);
  setTabOrder(_chooseFolder, _serial);
  setTabOrder(_serial, _registerButton);
  setTabOrder(_registerButton, _level1Picker);
  setTabOrder(_level1Picker, _level2Picker);
  setTabOrder(_level2Picker, _level3Picker);
  setTabOrder(_level3Picker, _sessionField);
  setTabOrder(_sessionField, _validateBox);
  setTabOrder(_validateBox, _backButton);
  setTabOrder(_backButton, _primary);

  connect(_dropZone, &NewJobDropZone::clicked, this, &NewJobPanel::_pickFolder);
  connect(_chooseFolder, &QPushButton::clicked, this, &NewJobPanel::_pickFolder);
  connect(_folder, &QLineEdit::textEdited, this, [this] { _applyFolder(); });
  connect(_serial, &QLineEdit::textEdited, this, [this] {
    ++_serialEdits;
    _render();
  });
  auto submitOnEnter = [this] {
    if (_primary->isEnabled()) _onPrimary();
  };
  connect(_folder, &QLineEdit::returnPressed, this, submitOnEnter);
  connect(_serial, &QLineEdit::returnPressed, this, submitOnEnter);
  connect(_sessionField, &QLineEdit::returnPressed, this, submitOnEnter);
  connect(_primary, &QPushButton::clicked, this, [this] { _onPrimary(); });
  connect(_backButton, &QPushButton::clicked, this, &NewJobPanel::_back);
  connect(_registerButton, &QPushButton::clicked, this, [this] { _offerRegister(); });
  connect(_level1Picker, &QComboBox::activated, this, &NewJobPanel::_chooseLevel1);
  connect(_level2Picker, &QComboBox::activated, this, &NewJobPanel::_chooseLevel2);
  connect(_level3Picker, &QComboBox::activated, this, &NewJobPanel::_chooseLevel3);
  connect(_validateBox, &QCheckBox::toggled, this, [this](bool on) { _validate = on; });
  connect(&_scope, &AppScope::render, this, &NewJobPanel::_render);

  if (_initialFolder) _setFolder(*_initialFolder);
  _render();

  if (_initialFolder) {
    // After the first frame: apply the dropped folder and look its device up at once.
    QTimer::singleShot(0, this, [this] {
      _applyFolder();
      if (_step == 0 && !_folderPath().isEmpty()) _resolve(true);
    });
  }
}

NewJobPanel::~NewJobPanel() {
  // The preview panel lets go of its checks and session before this panel goes.
  _decryptionPanel->dispose();
}

void NewJobPanel::setActive(bool active) {
  if (_active == active) return;
  _active = active;
  if (!active && _dragging) _dragging = false;
  _render();
}

QString NewJobPanel::folderText() const {
  return _folderPath();
}

QString NewJobPanel::_folderPath() const {
  const QString text = _folder->text();
  if (!_folderCore.isEmpty() && text == _folderShown) return _folderCore;
  return text.trimmed();
}

void NewJobPanel::_setFolder(const QString& corePath) {
  // The field shows the path people know; an alias stays behind it until the text is edited.
  const QString shown = QDir::toNativeSeparators(printablePath(corePath));
  _folderCore = shown == corePath ? QString() : corePath;
  _folderShown = shown;
  _folder->setText(shown);
}

QString NewJobPanel::serialText() const {
  return _serial->text();
}

void NewJobPanel::setPreviewBusy(bool busy) {
  if (_busy == busy) return;
  _busy = busy;
  if (busy) _dragging = false;
  _render();
}

bool NewJobPanel::scanPending() const {
  return _scanner->pending();
}

void NewJobPanel::_setError(std::optional<QString> text, bool fromFolder) {
  _error = std::move(text);
  _errorFromFolder = _error && fromFolder;
}

// ---- source step -----------------------------------------------------------

bool NewJobPanel::_takesDrops() const {
  return _step == 0 && _active && !_busy;
}

void NewJobPanel::dragEnterEvent(QDragEnterEvent* event) {
  if (!_takesDrops() || !event->mimeData()->hasUrls()) {
    event->ignore();
    return;
  }
  event->acceptProposedAction();
  _dragging = true;
  _render();
}

void NewJobPanel::dragMoveEvent(QDragMoveEvent* event) {
  if (_takesDrops() && event->mimeData()->hasUrls())
    event->acceptProposedAction();
  else
    event->ignore();
}

void NewJobPanel::dragLeaveEvent(QDragLeaveEvent* event) {
  QWidget::dragLeaveEvent(event);
  _dragging = false;
  _render();
}

void NewJobPanel::dropEvent(QDropEvent* event) {
  _dragging = false;
  if (!_takesDrops()) {
    event->ignore();
    _render();
    return;
  }
  event->acceptProposedAction();
  acceptDroppedPaths(droppedCorePaths(event->mimeData()));
}

void NewJobPanel::acceptDroppedPaths(const QStringList& paths) {
  const std::optional<QString> folder = droppedSessionFolder(paths);
  if (!folder) {
    _setError(_scope.tr2(u"请拖入文件夹"_s, u"Drop a folder"_s));
    _render();
    return;
  }
  _setError(std::nullopt);
  _setFolder(*folder);
  _applyFolder();
}

void NewJobPanel::_pickFolder() {
  if (_busy || !_scope.pickFolder) return;
  const QString current = _folderPath();
  const QString start = !current.isEmpty() && QFileInfo(current).isDir() ? current : QDir::homePath();
  const QString chosen = _scope.pickFolder(this, _scope.tr2(u"选择目录"_s, u"Choose folder"_s), start);
  if (chosen.isEmpty()) return;
  _setFolder(chosen);
  _applyFolder();
}

void NewJobPanel::_applyFolder() {
  _preview.reset();
  if (_errorFromFolder) _setError(std::nullopt);
  _refreshSessionId();
  const QString folder = _folderPath();
  _scanSerialEdits = _serialEdits;
  if (folder.isEmpty())
    _scanner->cancel();
  else
    _scanner->start(folder);
  _render();
}

void NewJobPanel::_refreshSessionId() {
  try {
    // Named after the folder as people see it, never after an alias.
    const QString folder = _folderPath();
    _sessionField->setText(captureSessionId(folder.isEmpty() ? folder : printablePath(folder)));
  } catch (const FormatError& error) {
    _sessionField->clear();
    _setError(error.message(_scope.zh()), true);
  }
}

void NewJobPanel::_scanFinished(const std::optional<QString>& serial, std::exception_ptr error) {
  if (error) {
    if (_step == 0) _setError(folderErrorText(error, _scope.zh()), true);
  } else if (serial && !serial->isEmpty() && _serialEdits == _scanSerialEdits) {
    // A serial typed after the folder was chosen wins over the folder's.
    _serial->setText(*serial);
  }
  _render();
}

// ---- primary actions ---------------------------------------------------------

QCoro::Task<> NewJobPanel::_onPrimary() {
  if (_busy) co_return;
  switch (_step) {
    case 0:
      if (_folderPath().isEmpty() || _resolving) co_return;
      co_await _resolve(false);
      break;
    case 1:
      if (!_preview || !_preview->ready || _resolving) co_return;
      co_await _loadLabels();
      break;
    default:
      if (!_labelId || _adding) co_return;
      co_await _addJob();
      break;
  }
}

QCoro::Task<> NewJobPanel::_resolve(bool fromDrop) {
  Q_UNUSED(fromDrop);
  _setError(std::nullopt);
  const int generation = ++_generation;
  // The lookup scans the folder itself; a pending hint scan has nothing left to add.
  _scanner->cancel();
  _resolving = true;
  _preview.reset();
  _step = 1;
  _render();

  QPointer<NewJobPanel> self(this);
  auto lookup = _lookUpDevice();
  const DeviceLookup found = co_await std::move(lookup);
  if (!self || generation != _generation) co_return;
  const std::optional<DevicePreview>& preview = found.preview;
  const std::optional<QString>& failure = found.failure;
  _resolving = false;
  if (failure) {
    _step = 0;
    _setError(failure);
    _render();
    co_return;
  }
  _preview = preview;
  if (_preview->serialNumber && _serial->text().trimmed().isEmpty())
    _serial->setText(*_preview->serialNumber);
  _render();
  if (!_preview->ready && _scope.state().isCollector() && needsRegister(_preview->message)) {
    QTimer::singleShot(0, this, [this, generation] {
      if (generation == _generation && _step == 1 && !_resolving) _offerRegister();
    });
  }
}

QCoro::Task<NewJobPanel::DeviceLookup> NewJobPanel::_lookUpDevice() {
  const QString folder = _folderPath();
  const QString typed = _serial->text().trimmed();
  std::optional<QString> serial = typed.isEmpty() ? std::nullopt : std::optional<QString>(typed);
  const bool zh = _scope.zh();
  // Nothing of the panel is touched after the wait: it may be gone by then.
  DeviceLookup found;
  try {
    auto lookup = _scope.state().previewFolder(folder, serial);
    found.preview = co_await std::move(lookup);
  } catch (const std::exception& error) {
    found.failure = folderErrorText(error, zh);
  } catch (...) {
    found.failure = zh ? u"未知错误"_s : u"Unknown error"_s;
  }
  co_return found;
}

QCoro::Task<> NewJobPanel::_offerRegister() {
  if (!isRegisteringRole(_scope.fields().role) || _resolving) co_return;
  const int generation = _generation;
  QPointer<NewJobPanel> self(this);
  std::optional<QString> kit;
  QString serial = _serial->text().trimmed();
  if (_preview) {
    kit = suggestedKit(*_preview);
    if (_preview->serialNumber && !_preview->serialNumber->isEmpty()) serial = *_preview->serialNumber;
  }
  Json names = Json::array();
  auto sheet = showRegisterDeviceSheet(_scope, this, serial, names, kit);
  const bool registered = co_await std::move(sheet);
  if (!self || generation != _generation || !registered) co_return;
  co_await _reresolveDevice();
}

QCoro::Task<> NewJobPanel::_reresolveDevice() {
  const int generation = ++_generation;
  _setError(std::nullopt);
  _resolving = true;
  _render();
  QPointer<NewJobPanel> self(this);
  auto lookup = _lookUpDevice();
  const DeviceLookup found = co_await std::move(lookup);
  if (!self || generation != _generation) co_return;
  const std::optional<DevicePreview>& preview = found.preview;
  const std::optional<QString>& failure = found.failure;
  _resolving = false;
  if (failure) {
    _setError(failure);
  } else {
    _preview = preview;
    if (_preview->serialNumber && _serial->text().trimmed().isEmpty())
      _serial->setText(*_preview->serialNumber);
  }
  _render();
}

QCoro::Task<> NewJobPanel::_loadLabels() {
  _setError(std::nullopt);
  const int generation = ++_labelGeneration;
  _step = 2;
  _loadingLabels = true;
  _labelsLoaded = false;
  _labels.clear();
  _level1.reset();
  _level2.reset();
  _labelId.reset();
  _level3Picked = false;
  _fillPickers();
  _render();
  QPointer<NewJobPanel> self(this);
  const bool zh = _scope.zh();
  QList<SelectableLabel> labels;
  std::optional<QString> failure;
  try {
    auto load = _scope.state().loadLabels();
    labels = co_await std::move(load);
  } catch (const std::exception& error) {
    failure = errorText(error, zh);
  } catch (...) {
    failure = zh ? u"未知错误"_s : u"Unknown error"_s;
  }
  if (!self || generation != _labelGeneration) co_return;
  _loadingLabels = false;
  if (failure) {
    _setError(failure);
  } else {
    _labels = labels;
    _labelsLoaded = true;
  }
  _fillPickers();
  _render();
}

QCoro::Task<> NewJobPanel::_addJob() {
  _setError(std::nullopt);
  const auto label = std::find_if(_labels.cbegin(), _labels.cend(),
                                  [this](const SelectableLabel& each) { return each.id == _labelId; });
  if (!_preview || !_preview->ready || label == _labels.cend()) co_return;
  const SelectableLabel chosen = *label;
  const DevicePreview preview = *_preview;
  const QString folder = _folderPath();
  const int generation = ++_generation;
  _adding = true;
  _render();

  // The folder again, with the device's template, off the interface thread.
  QPointer<NewJobPanel> self(this);
  const bool zh = _scope.zh();
  auto rescan = QtConcurrent::run([folder, format = preview.dataFormat] {
    RescanOutcome outcome;
    try {
      outcome.scan = scanSessionFolder(folder, format);
    } catch (...) {
      outcome.error = std::current_exception();
    }
    return outcome;
  });
  const RescanOutcome outcome = co_await std::move(rescan);
  if (!self || generation != _generation) co_return;
  _adding = false;
  if (outcome.error) {
    _setError(folderErrorText(outcome.error, zh));
    _render();
    co_return;
  }
  // The folder vanished or was emptied since the device step: nothing to upload.
  if (outcome.scan->assets.isEmpty()) {
    _setError(zh ? u"目录里没有可识别文件"_s : u"No capture files"_s);
    _render();
    co_return;
  }
  const QString sessionId = _sessionField->text().trimmed();
  if (sessionId.isEmpty()) {
    _setError(zh ? u"请填写会话 ID"_s : u"Enter a session ID"_s);
    _render();
    co_return;
  }
  AppState::JobDraft draft;
  draft.collectorName = preview.collectorName.value_or(u"—"_s);
  draft.dataFormat = preview.dataFormat;
  draft.assets = outcome.scan->assets;
  draft.folder = folder;
  draft.labelId = chosen.id;
  draft.labelTitle = chosen.title;
  draft.missing = preview.missing;
  draft.requiredRoles = preview.requiredRoles;
  draft.serial = preview.serialNumber.value_or(_serial->text().trimmed());
  draft.sessionId = sessionId;
  draft.validateAfterUpload = _validate;
  _scope.state().addJob(std::move(draft));
  Q_EMIT created();
}

void NewJobPanel::_back() {
  if (_resolving || _busy || _step == 0) return;
  _setError(std::nullopt);
  if (_step == 2) {
    ++_labelGeneration;
    _loadingLabels = false;
    _adding = false;
    ++_generation;
  }
  --_step;
  _render();
}

// ---- label step --------------------------------------------------------------

void NewJobPanel::_chooseLevel1(int index) {
  if (_fillingPickers || index < 0) return;
  _level1 = _level1Picker->itemData(index).toLongLong();
  _level2.reset();
  _labelId.reset();
  _level3Picked = false;
  _fillPickers();
  _render();
}

void NewJobPanel::_chooseLevel2(int index) {
  if (_fillingPickers || index < 0) return;
  _level2 = _level2Picker->itemData(index).toLongLong();
  _labelId = _level2;
  _level3Picked = false;
  _fillPickers();
  _render();
}

void NewJobPanel::_chooseLevel3(int index) {
  if (_fillingPickers || index < 0 || !_level2) return;
  const QVariant value = _level3Picker->itemData(index);
  _labelId = value.isValid() ? value.toLongLong() : *_level2;
  _level3Picked = true;
  _render();
}

void NewJobPanel::_fillPickers() {
  _fillingPickers = true;
  const bool zh = _scope.zh();
  _pickersZh = zh;
  auto fill = [](QComboBox* picker, const QList<SelectableLabel>& entries, std::optional<qint64> current) {
    picker->clear();
    for (const SelectableLabel& entry : entries) picker->addItem(entry.name, entry.id);
    picker->setCurrentIndex(current ? picker->findData(*current) : -1);
  };
  fill(_level1Picker, labelsAt(_labels, 1), _level1);
  fill(_level2Picker, _level1 ? labelsAt(_labels, 2, _level1) : QList<SelectableLabel>(), _level2);
  _level3Picker->clear();
  if (_level2) {
    _level3Picker->addItem(zh ? u"使用二级标签"_s : u"Use level 2 label"_s, *_level2);
    for (const SelectableLabel& entry : labelsAt(_labels, 3, _level2))
      _level3Picker->addItem(entry.name, entry.id);
    int current = -1;
    if (_labelId && _labelId != _level2)
      current = _level3Picker->findData(*_labelId);
    else if (_level3Picked)
      current = 0;
    _level3Picker->setCurrentIndex(current);
  } else {
    _level3Picker->setCurrentIndex(-1);
  }
  _fillingPickers = false;
}

// ---- rendering ---------------------------------------------------------------

void NewJobPanel::_sessionChanged() {
  // Whatever was looked up or loaded belonged to the old session.
  ++_generation;
  ++_labelGeneration;
  _resolving = false;
  _loadingLabels = false;
  _adding = false;
  _preview.reset();
  _labels.clear();
  _labelsLoaded = false;
  _level1.reset();
  _level2.reset();
  _labelId.reset();
  _level3Picked = false;
  _step = 0;
  _setError(std::nullopt);
  _fillPickers();
}

void NewJobPanel::_render() {
  const void* session = sessionKey(_scope.fields());
  if (session != _sessionKey) {
    _sessionKey = session;
    _sessionChanged();
  }
  const bool zh = _scope.zh();
  auto tr2 = [zh](const QString& chinese, const QString& english) { return zh ? chinese : english; };
  if (_pickersZh != zh) _fillPickers();

  _steps->setLabels(
      {tr2(u"选源"_s, u"Source"_s), tr2(u"认设备"_s, u"Device"_s), tr2(u"选标签"_s, u"Label"_s)});
  _steps->setStep(_step);
  _sourceBody->setVisible(_step == 0);
  _deviceBody->setVisible(_step == 1);
  _labelBody->setVisible(_step == 2);

  // Source.
  _dropIcon->setPixmap(
      glyphIcon(u"cloud_upload"_s, _dragging ? Token::accent : Token::text2, 36).pixmap(36, 36));
  _dropTitle->setText(tr2(u"把会话文件夹拖到这里"_s, u"Drop the session folder here"_s));
  _dropHint->setText(tr2(u"也可以点选或填写路径"_s, u"Or click to choose, or paste a path"_s));
  _dropZone->setAccessibleName(_dropTitle->text() + u" "_s + _dropHint->text());
  _dropZone->setHighlighted(_dragging);
  _dropZone->setEnabled(!_busy);
  _folderLabel->setText(tr2(u"会话目录"_s, u"Session folder"_s));
  _folder->setAccessibleName(_folderLabel->text());
  _folder->setEnabled(!_busy);
  setButtonText(_chooseFolder, tr2(u"选择目录"_s, u"Choose folder"_s));
  _chooseFolder->setIcon(glyphIcon(u"folder_open"_s, Token::accent));
  _chooseFolder->setEnabled(!_busy);
  _serialLabel->setText(tr2(u"序列号（可手填）"_s, u"Serial (can type)"_s));
  _serial->setAccessibleName(_serialLabel->text());
  _serial->setEnabled(!_busy);

  _renderDevice();
  _renderLabels();

  _previewSlot->setVisible(_step < 2);
  _previewSlot->setEnabled(previewEnabled());

  _errorLine->setVisible(_error.has_value());
  _errorLine->setText(_error.value_or(QString()));

  _backButton->setVisible(_step > 0);
  setButtonText(_backButton, tr2(u"上一步"_s, u"Back"_s));
  _backButton->setEnabled(!_resolving && !_busy);
  setButtonText(_primary, _step < 2 ? tr2(u"下一步"_s, u"Next"_s) : tr2(u"加入队列"_s, u"Add to queue"_s));
  bool enabled = false;
  if (_step == 0)
    enabled = !_folderPath().isEmpty() && !_resolving;
  else if (_step == 1)
    enabled = _preview && _preview->ready && !_resolving;
  else
    enabled = _labelId.has_value() && !_adding;
  _primary->setEnabled(enabled && !_busy);

  const QString folder = folderText();
  const QString serial = _serial->text();
  const bool previewOn = previewEnabled();
  if (folder != _lastPreviewFolder || serial != _lastPreviewSerial || previewOn != _lastPreviewEnabled) {
    _lastPreviewFolder = folder;
    _lastPreviewSerial = serial;
    _lastPreviewEnabled = previewOn;
    Q_EMIT previewInputsChanged();
  }
}

void NewJobPanel::_renderDevice() {
  const bool zh = _scope.zh();
  auto tr2 = [zh](const QString& chinese, const QString& english) { return zh ? chinese : english; };
  _resolvingRow->setVisible(_resolving || !_preview);
  _resolvingBar->setVisible(_resolving);
  _resolvingText->setText(tr2(u"正在认设备…"_s, u"Looking up device…"_s));
  const bool shown = _preview.has_value();
  _alert->setVisible(shown);
  _rowsCard->setVisible(shown);
  if (!shown) {
    _registerButton->setVisible(false);
    _notice->setVisible(false);
    _filesTitle->setVisible(false);
    _filesList->setVisible(false);
    _missing->setVisible(false);
    return;
  }
  const DevicePreview& preview = *_preview;
  const QString alertKind = preview.ready ? u"success"_s : u"error"_s;
  if (_alert->property("alert").toString() != alertKind) {
    _alert->setProperty("alert", alertKind);
    _alertText->setProperty("textStyle", alertKind);
    Theme::repolish(_alert);
    Theme::repolish(_alertText);
  }
  const Token alertToken = preview.ready ? Token::success : Token::error;
  _alertIcon->setPixmap(
      glyphIcon(preview.ready ? u"check_circle"_s : u"error"_s, alertToken, 20).pixmap(20, 20));
  _alertText->setText(preview.ready ? tr2(u"设备已绑定，可以上传"_s, u"Device is bound. Upload is allowed."_s)
                                    : preview.message.value_or(QString()));

  const bool offer =
      !preview.ready && isRegisteringRole(_scope.fields().role) && needsRegister(preview.message);
  _registerButton->setVisible(offer);
  setButtonText(_registerButton, registerOfferText(preview.message, zh));
  _registerButton->setIcon(glyphIcon(u"add"_s, Token::accent));
  _registerButton->setEnabled(!_resolving);

  // A ready preview can carry a notice (files checked as quad for a stereo catalogue entry).
  const bool notice = preview.ready && preview.message && !preview.message->isEmpty();
  _notice->setVisible(notice);
  _notice->setText(notice ? *preview.message : QString());

  _serialRowLabel->setText(tr2(u"设备序列号"_s, u"Device serial"_s));
  _serialValue->setText(preview.serialNumber.value_or(u"—"_s));
  _modelRowLabel->setText(tr2(u"设备型号"_s, u"Device model"_s));
  _modelValue->setText(preview.name.value_or(u"—"_s));
  _collectorRowLabel->setText(tr2(u"采集员"_s, u"Collector"_s));
  _collectorValue->setText(maskPhoneLike(preview.collectorName.value_or(u"—"_s)));

  const qsizetype count = preview.files.size();
  _filesTitle->setVisible(count > 0);
  _filesList->setVisible(count > 0);
  if (count > 0) {
    _filesTitle->setText(tr2(u"识别到的文件（"_s, u"Detected files ("_s) + QString::number(count) +
                         tr2(u"）"_s, u")"_s));
    QStringList lines;
    for (qsizetype i = 0; i < count && i < kMaxListedFiles; ++i) lines << u"· "_s + preview.files[i];
    if (count > kMaxListedFiles) lines << u"… +"_s + QString::number(count - kMaxListedFiles);
    _filesList->setText(lines.join(u'\n'));
  }
  _missing->setVisible(!preview.missing.isEmpty());
  _missing->setText(tr2(u"缺项"_s, u"Missing"_s) + u": "_s + preview.missing.join(u", "_s));
}

void NewJobPanel::_renderLabels() {
  const bool zh = _scope.zh();
  auto tr2 = [zh](const QString& chinese, const QString& english) { return zh ? chinese : english; };
  _labelsBar->setVisible(_loadingLabels);
  _noLabels->setVisible(!_loadingLabels && _labelsLoaded && _labels.isEmpty());
  _noLabels->setText(tr2(u"暂无可用标签，请联系管理员"_s, u"No active labels. Contact an administrator"_s));
  _pickers->setVisible(!_loadingLabels && !_labels.isEmpty());

  _infoText->setText(labelGuidance(_level1.has_value(), _level2.has_value(), zh));
  if (auto* icon = _info->findChild<QLabel*>(u"newJobLabelInfoIcon"_s))
    icon->setPixmap(glyphIcon(u"info"_s, Token::accent, 20).pixmap(20, 20));
  _level1Label->setText(tr2(u"一级标签（必选）"_s, u"Level 1 label (required)"_s));
  _level1Picker->setAccessibleName(_level1Label->text());
  _level1Picker->setPlaceholderText(tr2(u"点击选择一级标签"_s, u"Choose a level 1 label"_s));
  _level2Label->setText(tr2(u"二级标签（必选）"_s, u"Level 2 label (required)"_s));
  _level2Picker->setAccessibleName(_level2Label->text());
  _level2Picker->setEnabled(_level1.has_value());
  _level2Picker->setPlaceholderText(_level1 ? tr2(u"点击选择二级标签"_s, u"Choose a level 2 label"_s)
                                            : tr2(u"请先选择一级标签"_s, u"Choose a level 1 label first"_s));
  _level3Label->setText(tr2(u"三级标签（可选）"_s, u"Level 3 label (optional)"_s));
  _level3Picker->setAccessibleName(_level3Label->text());
  _level3Picker->setEnabled(_level2.has_value());
  _level3Picker->setPlaceholderText(
      _level2 ? tr2(u"可选，不选也能加入队列"_s, u"Optional; you can add to the queue without this"_s)
              : tr2(u"请先选择二级标签"_s, u"Choose a level 2 label first"_s));
  _sessionLabel->setText(tr2(u"会话"_s, u"Session"_s) + u" ID"_s);
  _sessionField->setAccessibleName(_sessionLabel->text());
  _validateBox->setText(tr2(u"上传后校验数据"_s, u"Validate data after upload"_s));
  _validateBox->setAccessibleName(_validateBox->text());
  if (_validateBox->isChecked() != _validate) _validateBox->setChecked(_validate);
  _validateHelp->setText(
      tr2(u"默认关闭以加快上传。勾选后额外计算文件摘要，服务端后台校验并质检；上传完成后即可关闭 App。"_s,
          u"Off by default for faster uploads. Computes file digests and queues server validation "
          u"and QC. You can close the app after upload."_s));
}

}  // namespace vantrell::gui
