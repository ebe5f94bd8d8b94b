#pragma once

#include "preview/preview_file.h"
#include "preview/video_preview_session.h"

#include <QHash>
#include <QList>
#include <QString>

namespace vantrell {
struct CaptureBatch;
}

namespace vantrell::preview {

// The encrypted video segments of a capture folder, from its batch.key register.
struct PreviewInventory {
  QHash<QString, PreviewFile> files;  // id ("0", "1", … in register order) -> file
  QHash<QString, int> channelOf;      // id -> camera channel 0..3
  QList<int> channelOrder;            // channels present, in order of first appearance
  QList<PreviewSegment> segments;     // ascending part order
};

// Register entries named like "…ch<C>_video_part<N>.enc" or
// "…camera_left|right_part<N>.enc" (any letter case; left is channel 0, right
// channel 1) are the preview files. Throws FormatError: "缺少有效的视频分段：<name>" (not a regular
// file in `folder`), "同一分段存在重复通道", "加密视频长度无效",
// "没有可预览的加密视频分段"; PreviewSourceError when a file cannot be examined.
PreviewInventory buildPreviewInventory(const QString& folder, const CaptureBatch& batch);

}  // namespace vantrell::preview
