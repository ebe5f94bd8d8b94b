#pragma once

#include "capture/device_preview.h"
#include "flows/new_job_flow.h"

#include <QList>
#include <QPointer>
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

class BatchReviewPanel;
class AppScope;
class ClientDecryptionPanel;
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
  bool previewEnabled() const { return _active && !_flow->resolving(); }
  void setPreviewBusy(bool busy);

  // The flow this panel draws; it lives as long as the panel.
  NewJobFlow& flow() const { return *_flow; }
  int step() const { return static_cast<int>(_flow->step()); }
  bool resolving() const { return _flow->resolving(); }
  bool busy() const { return _busy; }
  bool loadingLabels() const { return _flow->loadingLabels(); }
  bool dragging() const { return _dragging; }
  const std::optional<DevicePreview>& preview() const { return _flow->preview(); }
  const QList<SelectableLabel>& labels() const { return _flow->labels(); }
  std::optional<qint64> labelId() const { return _flow->labelId(); }
  std::optional<QString> error() const { return _flow->error(); }
  // A folder scan for the serial hint is still running.
  bool scanPending() const { return _flow->scanPending(); }

  // Takes paths dropped on the panel (the folder, or the folder of a file).
  // Several folders, or one that holds session folders, open the review
  // table of many sessions instead of the steps.
  void acceptDroppedPaths(const QStringList& paths);
  // The review table of many sessions while it shows, else null.
  BatchReviewPanel* batchPanel() const;
  void openBatch(const QStringList& corePaths);

 Q_SIGNALS:
  // A job was queued.
  void created();
  void previewInputsChanged();

 protected:
  void changeEvent(QEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  bool _takesDrops() const;
  // The core path of the folder field (util/native_path.h).
  QString _folderPath() const;
  // Shows a core path in the folder field as people know it.
  void _showFolder(const QString& corePath);
  void _pickFolder();
  void _pickFolders();
  // Folders chosen in a picker: one session folder goes through the steps,
  // several (or a card's folder that holds sessions) to the review table.
  void _takePicked(const QStringList& corePaths);
  void _primaryAction();
  void _offerRegister(const NewJobFlow::RegistrationOffer& offer);
  void _chooseLevel1(int index);
  void _chooseLevel2(int index);
  void _chooseLevel3(int index);
  void _fillPickers();
  // Each draws one part of the panel from the flow.
  void _render();
  void _renderSource();
  void _renderDevice();
  void _renderLabels();
  void _renderFooter();
  void _announcePreviewInputs();

  AppScope& _scope;
  NewJobFlow* _flow = nullptr;
  bool _active = false;
  bool _busy = false;
  QPointer<BatchReviewPanel> _batch;
  bool _dragging = false;
  bool _pickersStale = false;  // the language changed since the pickers were filled
  bool _fillingPickers = false;
  QString _lastPreviewFolder;
  QString _lastPreviewSerial;
  bool _lastPreviewEnabled = false;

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
  QPushButton* _chooseSeveral = nullptr;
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
  QPushButton* _filesToggle = nullptr;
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
