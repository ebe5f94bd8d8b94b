#pragma once

#include <QString>

#include <vector>

namespace vantrell::sessiongen {

struct VideoJob {
  QString outputPath;
  double seconds = 1;
  int fps = 30;
  int cameraIndex = 0;  // tints the picture so channels look different
  int part = 1;         // moves a marker so parts look different
};

// Encodes every job to a small H.264 MP4 with ffmpeg (several at once), each run
// as a child process with an argument list. Throws GenError when ffmpeg is
// missing or any run fails.
void encodeVideos(const std::vector<VideoJob>& jobs);

}  // namespace vantrell::sessiongen
