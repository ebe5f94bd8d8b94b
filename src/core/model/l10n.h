#pragma once

#include <QString>

namespace vantrell {

// The language flag and the bilingual progress formatters.
class L10n {
 public:
  explicit L10n(bool zh) : zh(zh) {}

  bool zh;

  // Picks the Chinese or the English text.
  QString pick(const QString& chinese, const QString& english) const { return zh ? chinese : english; }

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
