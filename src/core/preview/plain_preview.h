#pragma once

#include "preview/video_preview_session.h"

#include <QRegularExpression>
#include <QSet>

#include <memory>

namespace vantrell {

// A preview of the plain video files of an ordinary folder: the player opens the
// files directly, so the session holds no resources and never reports failures.
class PlainPreviewSession final : public VideoPreviewSession {
  Q_OBJECT

 public:
  // The folder's videos as segments: chN_video[_partM] files by part and channel
  // N, [camera_]left/right[_partM] files by part as channels 0 and 1, every
  // other video a segment of its own after them. Throws FormatError when
  // the folder has no video or two videos claim one part and channel, and
  // std::filesystem::filesystem_error when the folder cannot be listed.
  static std::unique_ptr<PlainPreviewSession> open(const QString& folder);

  // Case-insensitive pattern of video file names.
  static const QRegularExpression& videoPattern();
  static bool isVideo(const QString& path);

  const QList<PreviewSegment>& segments() const override { return _segments; }
  // Checks the index only: plain files need no warming up.
  QCoro::Task<> prepare(int index) override;
  // The file URL of one of the session's videos.
  QUrl url(const QString& reference) const override;
  QCoro::Task<> close() override;
  bool isClosed() const override { return _closed; }

 private:
  explicit PlainPreviewSession(QList<PreviewSegment> segments);

  QList<PreviewSegment> _segments;
  QSet<QString> _paths;
  bool _closed = false;
};

}  // namespace vantrell
