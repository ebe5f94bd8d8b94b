#pragma once

#include "preview/video_preview_session.h"
#include "util/shared_result.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>

namespace vantrell {

namespace preview {
class DecryptionLog;
class MessagePort;
class PreviewCommandPort;
}  // namespace preview

// Plays an encrypted capture folder without writing plaintext anywhere: a
// preview worker thread decrypts the folder's video segments on the fly and
// serves them over loopback HTTP with a bearer token. Every call belongs to the
// user-interface thread and never blocks it: the worker answers through
// messages, each wait bounded.
class EncryptedPreviewSession : public VideoPreviewSession {
  Q_OBJECT

 public:
  static constexpr std::chrono::milliseconds kOpenLimit{30'000};
  static constexpr std::chrono::milliseconds kPrepareLimit{30'000};
  static constexpr std::chrono::milliseconds kCloseLimit{3'000};

  // Opens a preview of `folder` with the content key the service returned (Base64).
  // FormatError "预览密钥长度无效" when it is not 16 bytes (before any thread
  // starts), FormatError "无法打开加密预览，请检查视频、密钥及目录权限" when the
  // worker cannot serve the folder, PreviewTimeoutError after 30 s of silence.
  static QCoro::Task<std::unique_ptr<EncryptedPreviewSession>> openWithTaskKey(QString folder,
                                                                               QString base64Key);
  // The same with the key as bytes (the caller wipes its own copy).
  static QCoro::Task<std::unique_ptr<EncryptedPreviewSession>> _open(QString folder, QByteArray key);

  // Standard Base64 of the wrapped content key in the folder's batch.key.
  static QString envelopeBase64(const QString& folder);

  ~EncryptedPreviewSession() override;

  const QList<PreviewSegment>& segments() const override { return _segments; }
  // PreviewStateError "Preview closed"; FormatError "下一段认证失败" when the
  // worker could not prefetch; PreviewTimeoutError after 30 s.
  QCoro::Task<> prepare(int index) override;
  QUrl url(const QString& reference) const override;
  QList<std::pair<QByteArray, QByteArray>> requestHeaders() const override;
  QCoro::Task<> close() override;
  bool isClosed() const override { return _closed; }

  const QString& baseUrl() const { return _baseUrl; }
  const QString& authorization() const { return _authorization; }

  // Diagnostics: every (file id, block index) decrypted so far, and the number of
  // close requests sent to the worker.
  QList<std::pair<QString, qint64>> decryptedBlocks() const;
  int closeRequestsSent() const { return _closeRequests; }
  bool closeAnswered() const { return _closeAnswered; }
  // After close(): whether the worker and decryptor threads have all ended. A
  // short-lived process waits for this before it exits, so no thread still
  // holds key material or library state when the process goes.
  bool threadsFinished() const;

 private:
  EncryptedPreviewSession();
  QCoro::Task<> _closeImpl();
  void onFailure(const QString& id, const QString& reason);

  std::shared_ptr<preview::MessagePort> _inbox;
  std::shared_ptr<QThread> _worker;
  std::shared_ptr<preview::PreviewCommandPort> _commands;
  QList<std::shared_ptr<QThread>> _decryptorThreads;
  std::shared_ptr<preview::DecryptionLog> _log;
  QString _baseUrl;
  QString _authorization;
  QList<PreviewSegment> _segments;
  std::map<quint64, std::function<void(int)>> _pendingPrepares;  // answered "closed" by close()
  quint64 _nextPrepare = 0;
  bool _closed = false;
  SharedResult<> _closing;
  int _closeRequests = 0;
  bool _closeAnswered = false;
  // Cleared by the destructor: a wait that ends after the session is gone must
  // not touch it.
  std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

}  // namespace vantrell
