#pragma once

#include "folder_writer.h"
#include "options.h"
#include "session_plan.h"

#include <vector>

namespace vantrell::sessiongen {

// meta.json: device block with the serial, recording block with the duration,
// stream details and the list of files the rig wrote.
void writeMetaJson(const Options& options, const SessionFacts& facts, const std::vector<PlannedFile>& plan,
                   FileSink& sink);

// Task overview, as "key: value" lines or as one JSON object (device_sn, duration_s, ...).
void writeOverviewText(const Options& options, const SessionFacts& facts, FileSink& sink);
void writeOverviewJson(const Options& options, const SessionFacts& facts, FileSink& sink);

// Calibration: JSON (quad) or camera and IMU YAML (stereo).
void writeCalibrationJson(const PlannedFile& file, const Options& options, const SessionFacts& facts,
                          FileSink& sink);
void writeCameraCalibrationYaml(const PlannedFile& file, const Options& options, const SessionFacts& facts,
                                FileSink& sink);
void writeImuCalibrationYaml(const Options& options, const SessionFacts& facts, FileSink& sink);

}  // namespace vantrell::sessiongen
