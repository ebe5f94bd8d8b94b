/*
 * Matches the register's records against two file name patterns, checks that each match is a
 * regular file in the folder, opens it and files it under a channel and a part number. One pass
 * over the records hands out the ids, while an ordered map gathers the channels of each part, so
 * that the segments come out ascending. A failed check throws, so the caller gets no partial
 * inventory.
 */
#include "preview/preview_inventory.h"

#include "decryption/capture_key.h"
#include "util/errors.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <sys/stat.h>

#include <limits>
#include <map>

using namespace Qt::StringLiterals;

namespace vantrell::preview {

PreviewInventory buildPreviewInventory(const QString& folder, const CaptureBatch& batch) {
  static const QRegularExpression kChannelName(u"(?:^|_)ch([0-3])_video_part(\\d+)\\.enc$"_s,
                                               QRegularExpression::CaseInsensitiveOption);
  // A stereo rig's cameras: left is channel 0, right channel 1.
  static const QRegularExpression kStereoName(u"(?:^|_)camera_(left|right)_part(\\d+)\\.enc$"_s,
                                              QRegularExpression::CaseInsensitiveOption);
  const QDir dir(folder);
  PreviewInventory inventory;
  std::map<qint64, QMap<int, QString>> parts;
  for (const BatchRecord& record : batch.records) {
    QRegularExpressionMatch match = kChannelName.match(record.name);
    int channel = 0;
    if (match.hasMatch()) {
      channel = match.captured(1).toInt();
    } else {
      // Tried only when the first pattern fails; a record that fits neither is skipped without an
      // error.
      match = kStereoName.match(record.name);
      if (!match.hasMatch()) continue;
      channel = match.captured(1).compare(u"left"_s, Qt::CaseInsensitive) == 0 ? 0 : 1;
    }
    bool ok = false;
    // ok turns false for digits that overflow 64 bits. The int limit below matters because the
    // part is narrowed to int for PreviewSegment at the end.
    const qint64 part = match.captured(2).toLongLong(&ok);
    if (!ok || part > std::numeric_limits<int>::max())
      throw FormatError(uiText("vantrell::PreviewInventory", "Invalid encrypted video segment number"));

    const QString path = dir.filePath(record.name);
    // lstat does not follow links, so a symbolic link to a video is refused as well.
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode))
      throw FormatError(
          uiText("vantrell::PreviewInventory", "Missing a valid video segment: %1").arg(record.name));
    // Parts compare as numbers: "ch0_video_part1.enc" and "ch0_video_part01.enc" are both channel
    // 0 of part 1, so the second one throws.
    QMap<int, QString>& channels = parts[part];
    if (channels.contains(channel))
      throw FormatError(uiText("vantrell::PreviewInventory", "A segment has the same channel twice"));

    const QString id = QString::number(inventory.files.size());
    inventory.files.insert(id, PreviewFile::open(path, record.iv));
    inventory.channelOf.insert(id, channel);
    if (!inventory.channelOrder.contains(channel)) inventory.channelOrder.append(channel);
    channels.insert(channel, id);
  }
  if (inventory.files.isEmpty())
    throw FormatError(uiText("vantrell::PreviewInventory", "No encrypted video segments to preview"));
  for (const auto& [part, channels] : parts) inventory.segments.append(PreviewSegment{int(part), channels});
  return inventory;
}

}  // namespace vantrell::preview
