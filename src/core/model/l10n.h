#pragma once

#include <QString>

namespace vantrell {

// The progress formatters, in the language in force.
class L10n {
 public:
  static QString speed(double bytesPerSecond);
  // A size in the units the speeds use ("2.1 GB", "350.0 MB", "12 KB").
  static QString bytes(qint64 size);
  QString speedLine(double now, double average) const;
  QString filePercent(int n) const;
  QString fileIndex(int i, int total) const;
  QString totalPercent(int n) const;
  QString retryOtp(int seconds) const;
  // The line of a job that waits for the service to be reachable again.
  QString waitingForService(int seconds) const;
};

}  // namespace vantrell
