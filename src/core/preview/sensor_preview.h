#pragma once

#include "preview/imu_csv_reader.h"
#include "util/ui_text.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace vantrell {

// The IMU rows and the audio envelope of a session folder, ready for the charts.
// Built once by the loader; read-only afterwards.
class SensorPreviewData {
 public:
  SensorPreviewData() = default;
  SensorPreviewData(QList<ImuRow> imuRows, QList<double> audioPeaks, double audioSeconds,
                    std::optional<UiText> imuMessage, std::optional<UiText> audioMessage);

  // At most 4096 rows in time order: seconds since the first sample, acc x/y/z, gyro x/y/z.
  const QList<ImuRow>& imuRows() const { return _imuRows; }
  // At most 1600 peaks in 0…1, in time order.
  const QList<double>& audioPeaks() const { return _audioPeaks; }
  // Frames / sample rate; 0 when no audio header was accepted.
  double audioSeconds() const { return _audioSeconds; }
  // Why imuRows() is empty, in the language in force now; none when the rows
  // loaded or there is no IMU file.
  std::optional<QString> imuMessage() const;
  // Why audioPeaks() is empty, in the language in force now; none when the
  // audio loaded or there is no audio file.
  std::optional<QString> audioMessage() const;
  // The divisor that turned raw IMU timestamps into seconds (1, 1e3, 1e6 or 1e9);
  // none when no rows loaded.
  std::optional<double> imuTimestampDivisor() const { return _imuTimestampDivisor; }
  void setImuTimestampDivisor(std::optional<double> divisor) { _imuTimestampDivisor = divisor; }

 private:
  QList<ImuRow> _imuRows;
  QList<double> _audioPeaks;
  double _audioSeconds = 0;
  std::optional<UiText> _imuMessage;
  std::optional<UiText> _audioMessage;
  std::optional<double> _imuTimestampDivisor;
};

// Loads the folder's IMU table and audio envelope on a worker thread and delivers
// them on the calling thread. Fails only when the folder cannot be listed or the
// audio file cannot be opened; a problem with one source is that source's message.
QCoro::Task<SensorPreviewData> loadSensorPreview(QString folder);

namespace sensor_internal {

// The loading itself, synchronous (loadSensorPreview runs it on its worker).
// Throws std::filesystem::filesystem_error when the folder cannot be listed and
// std::system_error when the audio file cannot be opened.
SensorPreviewData _load(const QString& folder);

}  // namespace sensor_internal

}  // namespace vantrell
