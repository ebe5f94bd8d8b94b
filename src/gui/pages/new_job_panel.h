#pragma once

#include "capture/device_preview.h"

#include <qcoro/qcorotask.h>
#include <QList>
#include <QWidget>

#include <optional>

class QCheckBox;
class QComboBox;
class QFrame;
class QGridLayout;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;

namespace vantrell::gui {

class AppScope;
class ClientDecryptionPanel;
class FolderScanRunner;
class NewJobDropZone;
class NewJobStepIndicator;

// The new job panel: source, device and label steps that end in a queued job.
class NewJobPanel : public QWidget {
  Q_OBJECT

 public:
  NewJobPanel(AppScope& scope, std::optional<QString> initialFolder, QWidget* parent = nullptr);
  ~NewJobPanel() override;

  // True while its tab is shown: only then does it take dropped folders.
  void setActive(bool active);
  bool isActive() const { return _active; }

  // The place under the step body (source and device steps) for the data
  // preview and export panel of the same folder. That panel reads folderText(),
  // serialText() and previewEnabled() (announced by previewInputsChanged()) and
  // reports its work through setPreviewBusy(), which freezes this panel.
  QWidget* previewSlot() const { return _previewSlot; }
  ClientDecryptionPanel* decryptionPanel() const { return _decryptionPanel; }
  QString folderText() const;
  QString serialText() const;
  bool previewEnabled() const { return _active && !_resolving; }
  void setPreviewBusy(bool busy);

  int step() const { return _step; }
  bool resolving() const { return _resolving; }
  bool busy() const { return _busy; }
  bool loadingLabels() const { return _loadingLabels; }
  bool dragging() const { return _dragging; }
  const std::optional<DevicePreview>& preview() const { return _preview; }
  const QList<SelectableLabel>& labels() const { return _labels; }
  std::optional<qint64> labelId() const { return _labelId; }
  const std::optional<QString>& error() const { return _error; }
  // A folder scan for the serial hint is still running.
  bool scanPending() const;

  // Takes paths dropped on the panel (the folder, or the folder of a file).
  void acceptDroppedPaths(const QStringList& paths);

 Q_SIGNALS:
  // A job was queued.
  void created();
  void previewInputsChanged();

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  bool _takesDrops() const;
  // The core path of the folder field (util/native_path.h).
  QString _folderPath() const;
  void _setFolder(const QString& corePath);
  void _applyFolder();
  void _refreshSessionId();
  void _pickFolder();
  QCoro::Task<> _onPrimary();
  QCoro::Task<> _resolve(bool fromDrop);
  QCoro::Task<> _loadLabels();
  QCoro::Task<> _addJob();
  QCoro::Task<> _offerRegister();
  QCoro::Task<> _reresolveDevice();
  // The device of the folder and serial as they read now: a preview, or the
  // text of why there is none.
  struct DeviceLookup {
    std::optional<DevicePreview> preview;
    std::optional<QString> failure;
  };
  QCoro::Task<DeviceLookup> _lookUpDevice();
  void _back();
  void _sessionChanged();
  void _scanFinished(const std::optional<QString>& serial, std::exception_ptr error);
  void _setError(std::optional<QString> text, bool fromFolder = false);
  void _chooseLevel1(int index);
  void _chooseLevel2(int index);
  void _chooseLevel3(int index);
  void _fillPickers();
  void _render();
  void _renderDevice();
  void _renderLabels();

  AppScope& _scope;
  std::optional<QString> _initialFolder;
  bool _active = false;

  int _step = 0;
  std::optional<DevicePreview> _preview;
  QList<SelectableLabel> _labels;
  std::optional<qint64> _level1;
  std::optional<qint64> _level2;
  std::optional<qint64> _labelId;
  bool _resolving = false;
  bool _busy = false;
  bool _loadingLabels = false;
  bool _adding = false;
  bool _validate = false;
  bool _dragging = false;
  bool _labelsLoaded = false;  // the last label load succeeded
  bool _level3Picked = false;  // "use level 2" was chosen in the level 3 picker
  std::optional<QString> _error;
  bool _errorFromFolder = false;  // set by applying the folder; the next apply clears it

  int _generation = 0;       // device lookups and job creation
  int _labelGeneration = 0;  // label loads
  const void* _sessionKey = nullptr;
  int _serialEdits = 0;  // typed serial edits, so a late folder scan does not overwrite them
  int _scanSerialEdits = 0;
  bool _pickersZh = true;
  bool _fillingPickers = false;
  QString _lastPreviewFolder;
  QString _lastPreviewSerial;
  bool _lastPreviewEnabled = false;
  FolderScanRunner* _scanner = nullptr;

  // Layout.
  QWidget* _content = nullptr;
  NewJobStepIndicator* _steps = nullptr;
  QScrollArea* _scroll = nullptr;
  QWidget* _sourceBody = nullptr;
  QWidget* _deviceBody = nullptr;
  QWidget* _labelBody = nullptr;
  QWidget* _previewSlot = nullptr;
  ClientDecryptionPanel* _decryptionPanel = nullptr;
  QLabel* _errorLine = nullptr;
  QPushButton* _backButton = nullptr;
  QPushButton* _primary = nullptr;

  // Source step.
  NewJobDropZone* _dropZone = nullptr;
  QLabel* _dropIcon = nullptr;
  QLabel* _dropTitle = nullptr;
  QLabel* _dropHint = nullptr;
  QLabel* _folderLabel = nullptr;
  QLineEdit* _folder = nullptr;
  QString _folderCore;  // the alias behind the field's text, while that text is _folderShown
  QString _folderShown;
  QPushButton* _chooseFolder = nullptr;
  QLabel* _serialLabel = nullptr;
  QLineEdit* _serial = nullptr;

  // Device step.
  QWidget* _resolvingRow = nullptr;
  QProgressBar* _resolvingBar = nullptr;
  QLabel* _resolvingText = nullptr;
  QFrame* _alert = nullptr;
  QLabel* _alertIcon = nullptr;
  QLabel* _alertText = nullptr;
  QPushButton* _registerButton = nullptr;
  QLabel* _notice = nullptr;
  QFrame* _rowsCard = nullptr;
  QLabel* _serialRowLabel = nullptr;
  QLabel* _serialValue = nullptr;
  QLabel* _modelRowLabel = nullptr;
  QLabel* _modelValue = nullptr;
  QLabel* _collectorRowLabel = nullptr;
  QLabel* _collectorValue = nullptr;
  QLabel* _filesTitle = nullptr;
  QLabel* _filesList = nullptr;
  QLabel* _missing = nullptr;

  // Label step.
  QProgressBar* _labelsBar = nullptr;
  QLabel* _noLabels = nullptr;
  QWidget* _pickers = nullptr;
  QFrame* _info = nullptr;
  QLabel* _infoText = nullptr;
  QLabel* _level1Label = nullptr;
  QComboBox* _level1Picker = nullptr;
  QLabel* _level2Label = nullptr;
  QComboBox* _level2Picker = nullptr;
  QLabel* _level3Label = nullptr;
  QComboBox* _level3Picker = nullptr;
  QLabel* _sessionLabel = nullptr;
  QLineEdit* _sessionField = nullptr;
  QCheckBox* _validateBox = nullptr;
  QLabel* _validateHelp = nullptr;
};

}  // namespace vantrell::gui
