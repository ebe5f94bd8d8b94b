#pragma once

#include "folder_writer.h"
#include "options.h"
#include "session_plan.h"

namespace vantrell::sessiongen {

// audio.wav: RIFF/WAVE with a "fmt " chunk (plus "fact" for float samples) and
// a "data" chunk in the chosen encoding; a 440 Hz tone or noise under a slowly
// swelling envelope, so a peak chart has a shape.
void writeWavAudio(const PlannedFile& file, const Options& options, FileSink& sink);

// Refuses (UsageError) audio options whose file would exceed the 4 GiB a RIFF
// size field can describe; called before anything is created.
void checkWavFits(const Options& options);

}  // namespace vantrell::sessiongen
