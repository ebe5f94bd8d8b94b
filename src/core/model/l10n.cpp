#include "model/l10n.h"

#include "util/ui_text.h"

#include <array>
#include <charconv>
#include <cmath>
#include <string>

using namespace Qt::StringLiterals;

namespace vantrell {

namespace {

// Rounds a finite, non-negative value to `decimals` places, halves up. The rounding
// works on the shortest decimal text that reads back as the same double, so a value
// written as 1.05 counts as a half even though its binary form is slightly off.
QString roundHalfUp(double value, int decimals) {
  // Large enough for the fixed form of any finite double (309 integer digits, or
  // 324 fraction digits for the smallest subnormal).
  std::array<char, 512> buffer{};
  const auto [end, error] =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed);
  if (error != std::errc()) return QString::number(value, 'f', decimals);

  const std::string text(buffer.data(), end);
  const auto point = text.find('.');
  std::string digits = text.substr(0, point);
  std::string fraction = point == std::string::npos ? std::string() : text.substr(point + 1);
  fraction.resize(static_cast<std::size_t>(decimals) + 1, '0');
  digits += fraction.substr(0, static_cast<std::size_t>(decimals));

  if (fraction[static_cast<std::size_t>(decimals)] >= '5') {
    auto it = digits.rbegin();
    for (; it != digits.rend() && *it == '9'; ++it) *it = '0';
    if (it == digits.rend())
      digits.insert(digits.begin(), '1');
    else
      ++*it;
  }
  if (decimals > 0) digits.insert(digits.size() - static_cast<std::size_t>(decimals), 1, '.');
  return QString::fromLatin1(digits.data(), static_cast<qsizetype>(digits.size()));
}

}  // namespace

QString L10n::speed(double bytesPerSecond) {
  // Infinity (bytes over a zero interval) has no useful display either.
  if (!(bytesPerSecond > 0) || !std::isfinite(bytesPerSecond)) return u"—"_s;
  if (bytesPerSecond >= 1048576) return roundHalfUp(bytesPerSecond / 1048576, 1) + u" MB/s"_s;
  if (bytesPerSecond >= 1024) return roundHalfUp(bytesPerSecond / 1024, 0) + u" KB/s"_s;
  return roundHalfUp(bytesPerSecond, 0) + u" B/s"_s;
}

QString L10n::bytes(qint64 size) {
  const double value = double(std::max<qint64>(size, 0));
  if (value >= 1073741824.0) return roundHalfUp(value / 1073741824.0, 1) + u" GB"_s;
  if (value >= 1048576) return roundHalfUp(value / 1048576, 1) + u" MB"_s;
  if (value >= 1024) return roundHalfUp(value / 1024, 0) + u" KB"_s;
  return roundHalfUp(value, 0) + u" B"_s;
}

QString L10n::speedLine(double now, double average) const {
  return trText("vantrell::L10n", "Now %1  ·  Avg %2").arg(speed(now), speed(average));
}

QString L10n::filePercent(int n) const {
  return trText("vantrell::L10n", "%1% of file").arg(n);
}

QString L10n::fileIndex(int i, int total) const {
  return trText("vantrell::L10n", "File %1 of %2").arg(i).arg(total);
}

QString L10n::totalPercent(int n) const {
  return trText("vantrell::L10n", "%1% overall").arg(n);
}

QString L10n::retryOtp(int seconds) const {
  return trText("vantrell::L10n", "Resend in %ns", nullptr, seconds);
}

QString L10n::waitingForService(int seconds) const {
  return trText("vantrell::L10n", "Waiting for the service · retrying in %n s", nullptr, seconds);
}

}  // namespace vantrell
