#pragma once

#include "preview/channel_decryptor.h"
#include "preview/video_preview_session.h"
#include "preview/worker_thread.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <variant>

namespace vantrell::preview {

class PreviewWorker;

// The text every startup failure of a preview worker is reported as.
QString previewStartupFailureText();

// Commands to a running preview worker, from any thread. Replies arrive through
// the functions passed in (which post to the caller's own thread).
class PreviewCommandPort {
 public:
  PreviewCommandPort(std::shared_ptr<MessagePort> port, PreviewWorker* worker)
      : _port(std::move(port)), _worker(worker) {}

  // Prefetches segment `index`; replies whether that succeeded.
  bool prepare(int index, std::function<void(bool)> reply) const;
  // Shuts the worker down, then replies true.
  bool close(std::function<void(bool)> reply) const;

 private:
  std::shared_ptr<MessagePort> _port;
  PreviewWorker* _worker;  // reached only through _port, on its own thread
};

// What a worker sends once it serves.
struct PreviewReady {
  std::shared_ptr<PreviewCommandPort> commands;
  QString baseUrl;        // http://127.0.0.1:<port>, no trailing "/"
  QString authorization;  // "Bearer " + token
  QList<PreviewSegment> segments;
  QList<ThreadHandle> decryptorThreads;
};

// Either the startup failure text or the ready record.
using PreviewStartup = std::variant<QString, PreviewReady>;

// Startup arguments of a preview worker (`_previewWorker`).
struct PreviewWorkerStart {
  QString folder;
  QByteArray key;  // 16 bytes; the worker takes them over and wipes them at the end
  std::function<void(PreviewStartup)> ready;      // called exactly once
  std::function<void(QString, QString)> failure;  // file id, reason word
  std::shared_ptr<DecryptionLog> log;             // may be null
};

// Starts a preview worker on `thread` (not started yet). The worker keeps a
// handle of its thread and ends it when it shuts down or fails to start, so a
// session that goes away may simply send a close request and leave.
void startPreviewWorker(const ThreadHandle& thread, PreviewWorkerStart start);

}  // namespace vantrell::preview
