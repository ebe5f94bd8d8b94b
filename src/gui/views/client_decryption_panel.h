#pragma once

#include "decryption/local_decryption.h"

#include <qcoro/qcorotask.h>
#include <QElapsedTimer>
#include <QFrame>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;

namespace vantrell {
class VantrellApi;
class VideoPreviewSession;
}  // namespace vantrell

namespace vantrell::gui {

class AppScope;

// The export status line: preparing before the first progress value, then the
// decrypted share, the elapsed seconds and an estimate of the time remaining.
QString exportStatusLine(std::optional<double> progress, qint64 elapsedSeconds, bool zh);

// What a folder offers for preview, read from its direct entries without
// following links.
struct DecryptionFolderLook {
  enum class Outcome { missing, unreadable, plain, noKey, encrypted };
  Outcome outcome = Outcome::missing;
  bool hasEncryptedFiles = false;  // some entry ends with ".enc" in any letter case
};
DecryptionFolderLook lookAtDecryptionFolder(const QString& folder);

// The card under the source and device steps of the new job panel that previews
// the chosen folder (plain videos at once; an encrypted capture after the
// service allowed it for the device) and exports a decrypted copy of it.
class ClientDecryptionPanel : public QFrame {
  Q_OBJECT

 public:
  static constexpr std::chrono::milliseconds kCheckDelay{450};

  // Shows the player page for an open session and returns it; the panel waits
  // until that widget is destroyed, then closes the session. Replaceable so
  // tests can see the session handed over without a real player.
  using PreviewOpener =
      std::function<QWidget*(QWidget* anyWidgetInWindow, AppScope* scope, VideoPreviewSession* session,
                             const QString& title, const QString& folderPath)>;

  explicit ClientDecryptionPanel(AppScope& scope, QWidget* parent = nullptr);
  ~ClientDecryptionPanel() override;

  // The host's folder and serial texts (used trimmed) and whether it lets the
  // panel act; any change starts the evaluation again.
  void setInputs(const QString& folderPath, const QString& serial, bool active);
  void setPreviewOpener(PreviewOpener opener);

  // Looks at the folder again and, for an encrypted capture, schedules the
  // permission check (the refresh button).
  void reevaluate();
  // Stops pending checks and the ticker, drops late answers, stops a running
  // export and closes an open preview without waiting. Also run by the destructor.
  void dispose();

  void startPreview();
  void startExport();
  // Stops a running export; its partial output is removed.
  void cancelExport();

  // ---- what the card shows (read by the host, tests and screenshots) ----
  bool cardShown() const { return _shown; }
  bool plainFolder() const { return _plain; }
  bool checking() const { return _checking; }
  bool checkPending() const { return _checkTimer.isActive(); }
  bool previewAllowed() const { return _previewAllowed; }
  bool exportAllowed() const { return _exportAllowed; }
  const std::optional<QString>& confirmedSerial() const { return _confirmedSerial; }
  bool busy() const { return _busy; }
  bool exporting() const { return _exporting; }
  std::optional<double> exportProgress() const { return _exportProgress; }
  std::optional<QString> info() const { return _text(_info); }
  std::optional<QString> error() const { return _text(_error); }
  std::optional<QString> previewStatus() const { return _text(_previewStatus); }
  const std::optional<QString>& exportedPath() const { return _exportedPath; }
  int generation() const { return _generation; }
  VideoPreviewSession* session() const { return _session.get(); }
  // Permission checks sent to the service so far.
  int permissionChecks() const { return _permissionChecks; }
  // The export status line as it reads now.
  QString exportStatusText() const;

 Q_SIGNALS:
  // A preview or export started (true) or ended (false); the host holds its
  // own controls still meanwhile.
  void busyChanged(bool busy);

 private:
  // A line in both languages, shown in the current one (service messages come
  // in one language and are stored twice).
  struct PanelText {
    QString zh;
    QString en;
    const QString& in(bool chinese) const { return chinese ? zh : en; }
  };
  std::optional<QString> _text(const std::optional<PanelText>& text) const;

  QCoro::Task<> _check(int generation);
  QCoro::Task<> _runPreview();
  QCoro::Task<> _runExport();
  void _clientSeen();
  void _setBusy(bool busy);
  bool _current(int generation, const std::shared_ptr<VantrellApi>& client, const QString& token) const;
  QString _folder() const { return _folderPath.trimmed(); }
  void _render();

  AppScope& _scope;
  PreviewOpener _opener;

  QString _folderPath;
  QString _serial;
  bool _active = false;

  int _generation = 0;
  bool _disposed = false;
  bool _hadClient = false;
  std::weak_ptr<VantrellApi> _client;
  bool _shown = false;
  bool _plain = false;
  bool _checking = false;
  bool _previewAllowed = false;
  bool _exportAllowed = false;
  std::optional<QString> _confirmedSerial;
  bool _busy = false;
  bool _exporting = false;
  std::optional<double> _exportProgress;
  QElapsedTimer _stopwatch;
  QTimer _ticker;
  QTimer _checkTimer;
  ExportCancelFlag _exportCancel;
  std::shared_ptr<VideoPreviewSession> _session;
  std::optional<PanelText> _info;
  std::optional<PanelText> _error;
  std::optional<PanelText> _previewStatus;
  std::optional<QString> _exportedPath;
  int _permissionChecks = 0;

  // Widgets.
  QLabel* _title = nullptr;
  QPushButton* _refreshButton = nullptr;
  QPushButton* _exportButton = nullptr;
  QPushButton* _previewButton = nullptr;
  QWidget* _previewRow = nullptr;
  QProgressBar* _previewBar = nullptr;
  QLabel* _previewText = nullptr;
  QWidget* _exportRow = nullptr;
  QProgressBar* _exportBar = nullptr;
  QLabel* _exportText = nullptr;
  QPushButton* _cancelExportButton = nullptr;
  QLabel* _exportedLabel = nullptr;
  QWidget* _checkRow = nullptr;
  QProgressBar* _checkBar = nullptr;
  QLabel* _checkText = nullptr;
  QLabel* _infoLabel = nullptr;
  QLabel* _errorLabel = nullptr;
};

}  // namespace vantrell::gui
