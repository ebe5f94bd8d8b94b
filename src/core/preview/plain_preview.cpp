#include "preview/plain_preview.h"

#include "capture/folder_listing.h"
#include "util/errors.h"

#include <QFileInfo>

#include <algorithm>
#include <climits>
#include <optional>
#include <stdexcept>
#include <utility>

using namespace Qt::StringLiterals;

namespace vantrell {
namespace {

// Part numbers far beyond any real recording are treated as no part number at
// all, so that numbering the other videos after them cannot overflow.
constexpr int kMaxPart = INT_MAX / 2;

const QRegularExpression& channelVideoName() {
  static const QRegularExpression re(u"(?:^|_)ch([0-3])_video(?:_part(\\d+))?\\."_s,
                                     QRegularExpression::CaseInsensitiveOption);
  return re;
}

// The two cameras of a stereo rig: left is channel 0, right channel 1.
const QRegularExpression& stereoVideoName() {
  static const QRegularExpression re(u"(?:(?:^|_)camera_|^)(left|right)(?:_part(\\d+))?\\."_s,
                                     QRegularExpression::CaseInsensitiveOption);
  return re;
}

// Channel and part number (1 when the name has none) of a camera video name.
std::optional<std::pair<int, int>> cameraOf(const QString& name) {
  QRegularExpressionMatch match = channelVideoName().match(name);
  int channel = 0;
  if (match.hasMatch()) {
    channel = match.captured(1).toInt();
  } else {
    match = stereoVideoName().match(name);
    if (!match.hasMatch()) return std::nullopt;
    channel = match.captured(1).compare(u"left"_s, Qt::CaseInsensitive) == 0 ? 0 : 1;
  }
  if (!match.hasCaptured(2)) return std::pair{channel, 1};
  bool ok = false;
  const int part = match.captured(2).toInt(&ok);
  if (!ok || part > kMaxPart) return std::nullopt;
  return std::pair{channel, part};
}

}  // namespace

const QRegularExpression& PlainPreviewSession::videoPattern() {
  // \z, not $: PCRE's $ would also match before a trailing newline.
  static const QRegularExpression re(u"\\.(mp4|mov|mkv|avi|webm|m4v)\\z"_s,
                                     QRegularExpression::CaseInsensitiveOption);
  return re;
}

bool PlainPreviewSession::isVideo(const QString& path) {
  return videoPattern().match(path).hasMatch();
}

std::unique_ptr<PlainPreviewSession> PlainPreviewSession::open(const QString& folder) {
  // Files of the folder itself (links followed), sorted by path.
  const auto listed = capture_internal::listFolderFiles(folder);
  if (!listed) throw FormatError(uiText("vantrell::PlainPreview", "The folder has no videos to preview"));

  QMap<int, QMap<int, QString>> byPart;
  QStringList others;
  int highestPart = 0;  // parts are never negative: unmatched videos start at 1 at the least
  for (const capture_internal::FolderFile& file : *listed) {
    if (!isVideo(file.path)) continue;
    const QString path = QFileInfo(file.path).absoluteFilePath();
    const std::optional<std::pair<int, int>> camera = cameraOf(file.name);
    if (!camera) {
      others.append(path);
      continue;
    }
    const auto [channel, part] = *camera;
    QMap<int, QString>& channels = byPart[part];
    if (channels.contains(channel))
      throw FormatError(uiText("vantrell::PlainPreview", "A segment has the same channel twice"));
    channels.insert(channel, path);
    highestPart = std::max(highestPart, part);
  }

  int nextPart = highestPart + 1;
  for (const QString& path : others) byPart[nextPart++].insert(0, path);
  if (byPart.isEmpty())
    throw FormatError(uiText("vantrell::PlainPreview", "The folder has no videos to preview"));

  QList<PreviewSegment> segments;
  for (auto it = byPart.cbegin(); it != byPart.cend(); ++it)
    segments.append(PreviewSegment{it.key(), it.value()});
  return std::unique_ptr<PlainPreviewSession>(new PlainPreviewSession(std::move(segments)));
}

PlainPreviewSession::PlainPreviewSession(QList<PreviewSegment> segments) : _segments(std::move(segments)) {
  for (const PreviewSegment& segment : _segments) {
    for (const QString& path : segment.channels) _paths.insert(path);
  }
}

QCoro::Task<> PlainPreviewSession::prepare(int index) {
  if (_closed) throw PreviewStateError("Preview closed");
  if (index < 0 || index >= _segments.size()) throw std::out_of_range("Index out of range");
  co_return;
}

QUrl PlainPreviewSession::url(const QString& reference) const {
  if (_closed) throw PreviewStateError("Preview closed");
  if (!_paths.contains(reference)) throw std::invalid_argument("Unknown video");
  return QUrl::fromLocalFile(reference);
}

QCoro::Task<> PlainPreviewSession::close() {
  _closed = true;
  co_return;
}

}  // namespace vantrell
