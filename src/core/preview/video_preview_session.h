#pragma once

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <stdexcept>
#include <utility>

namespace vantrell {

// One part of a recording: up to four camera channels, each with a video reference
// (a preview file id for an encrypted session, an absolute path for a plain one).
struct PreviewSegment {
  int part = 0;
  QMap<int, QString> channels;  // channel 0..3 -> reference; at most 4 entries

  bool operator==(const PreviewSegment&) const = default;
};

// Reading one served file failed while it played.
struct PreviewReadFailure {
  QString id;
  QString reason;  // "authentication_failed", "source_unavailable" or "source_changed"

  bool operator==(const PreviewReadFailure&) const = default;
};

// Operation on a session that has been closed ("Preview closed").
class PreviewStateError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

// A wait on a preview thread ran past its limit.
class PreviewTimeoutError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What the player page plays: an ordered list of segments, a URL per video and a
// way to warm up the next segment. All calls belong to the user-interface thread.
class VideoPreviewSession : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;
  ~VideoPreviewSession() override = default;

  // Ascending part order, fixed for the life of the session.
  virtual const QList<PreviewSegment>& segments() const = 0;

  // Warms up the segment at `index` of segments().
  virtual QCoro::Task<> prepare(int index) = 0;

  // The address the media player opens for a video reference.
  virtual QUrl url(const QString& reference) const = 0;

  // Headers every request for url() must carry (empty for plain files).
  virtual QList<std::pair<QByteArray, QByteArray>> requestHeaders() const { return {}; }

  // Ends the session. Safe to call several times: later calls await the first.
  virtual QCoro::Task<> close() = 0;

  virtual bool isClosed() const = 0;

 Q_SIGNALS:
  // Read failures reported while playing; never emitted after close().
  void failure(const vantrell::PreviewReadFailure& failure);
};

}  // namespace vantrell
