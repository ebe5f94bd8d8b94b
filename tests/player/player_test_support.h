#pragma once

#include "player/mpv_video_view.h"

#include <QImage>

namespace vantrell::test {

// Whether the view shows a picture rather than an empty (dark) surface.
inline bool hasPicture(gui::MpvVideoView* view) {
  const QImage image = view->grabFrame();
  int bright = 0;
  for (int y = 0; y < image.height(); y += 5)
    for (int x = 0; x < image.width(); x += 5)
      if (qGray(image.pixel(x, y)) > 40) ++bright;
  return bright > 10;
}

}  // namespace vantrell::test
