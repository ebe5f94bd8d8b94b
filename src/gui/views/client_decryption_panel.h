#pragma once

#include "flows/decryption_access.h"

#include <QFrame>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;

namespace vantrell {
class VideoPreviewSession;
}  // namespace vantrell

namespace vantrell::gui {

class AppScope;

// The export status line: preparing before the first progress value, then the
// decrypted share, the elapsed seconds and an estimate of the time remaining.
QString exportStatusLine(std::optional<double> progress, qint64 elapsedSeconds);

// The card under the source and device steps of the new job panel that draws
// the scope's DecryptionAccess: it previews the chosen folder (plain videos at
// once; an encrypted capture after the service allowed it for the device) and
// exports a decrypted copy of it.
class ClientDecryptionPanel : public QFrame {
  Q_OBJECT

 public:
  static constexpr std::chrono::milliseconds kCheckDelay = DecryptionAccess::kCheckDelay;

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
  bool cardShown() const { return _access.shown(); }
  bool plainFolder() const { return _access.plain(); }
  bool checking() const { return _access.checking(); }
  // The folder is still being read or the permission check waits for its delay.
  bool checkPending() const { return _access.checkPending(); }
  bool previewAllowed() const { return _access.previewAllowed(); }
  bool exportAllowed() const { return _access.exportAllowed(); }
  const std::optional<QString>& confirmedSerial() const { return _access.confirmedSerial(); }
  bool busy() const { return _access.busy(); }
  bool exporting() const { return _access.exporting(); }
  std::optional<double> exportProgress() const;
  std::optional<QString> info() const;
  std::optional<QString> error() const;
  std::optional<QString> previewStatus() const;
  const std::optional<QString>& exportedPath() const { return _access.exportedPath(); }
  int generation() const { return _access.generation(); }
  VideoPreviewSession* session() const { return _access.session(); }
  // Permission checks sent to the service so far.
  int permissionChecks() const { return _access.permissionChecks(); }
  // The export status line as it reads now.
  QString exportStatusText() const;

 Q_SIGNALS:
  // A preview or export started (true) or ended (false); the host holds its
  // own controls still meanwhile.
  void busyChanged(bool busy);

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void _render();
  void _exportStarted(DecryptionExportJob* job);

  AppScope& _scope;
  DecryptionAccess& _access;
  PreviewOpener _opener;
  bool _disposed = false;
  // Re-renders the elapsed seconds while an export runs.
  QTimer _ticker;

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
