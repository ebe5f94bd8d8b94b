#pragma once

#include "folder_writer.h"
#include "options.h"
#include "session_plan.h"

namespace vantrell::sessiongen {

// imu.csv: a header and one row per sample, timestamps in nanoseconds of the
// sensor clock, acceleration in m/s² and angular rate in rad/s (head motion
// around gravity plus sensor noise).
void writeImuCsv(const PlannedFile& file, const Options& options, const SessionFacts& facts, FileSink& sink);

}  // namespace vantrell::sessiongen
