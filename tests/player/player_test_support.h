#pragma once

#include "player/mpv_video_view.h"

#include <QImage>
#include <QTemporaryFile>

#include <unistd.h>

#include <cstdio>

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

// What the process writes to its standard error (libraries included) while it lives.
class CapturedStderr {
 public:
  CapturedStderr() {
    std::fflush(stderr);
    _file.open();
    _saved = ::dup(STDERR_FILENO);
    ::dup2(_file.handle(), STDERR_FILENO);
  }
  ~CapturedStderr() { restore(); }
  QString finish() {
    restore();
    _file.seek(0);
    return QString::fromUtf8(_file.readAll());
  }

 private:
  void restore() {
    if (_saved < 0) return;
    std::fflush(stderr);
    ::dup2(_saved, STDERR_FILENO);
    ::close(_saved);
    _saved = -1;
  }
  QTemporaryFile _file;
  int _saved = -1;
};

}  // namespace vantrell::test
