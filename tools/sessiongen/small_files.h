#pragma once

#include "folder_writer.h"
#include "options.h"
#include "session_plan.h"

namespace vantrell::sessiongen {

// Per-frame timestamp table of one video part: frame index and capture time on
// the sensor clock (ns), with the small jitter of a real camera.
void writePtsTable(const PlannedFile& file, const Options& options, const SessionFacts& facts,
                   FileSink& sink);

// Stand-in for a video: an MP4 "ftyp" box followed by seeded filler, exactly
// --video-bytes long (only filler when that is too short for the box).
void writePlaceholderVideo(const PlannedFile& file, const Options& options, FileSink& sink);

// What desktop systems leave behind in a copied folder.
void writeDsStore(FileSink& sink);
void writeAppleDouble(FileSink& sink);

// One small ASCII point-cloud frame.
void writeLidarFrame(const PlannedFile& file, const Options& options, FileSink& sink);

}  // namespace vantrell::sessiongen
