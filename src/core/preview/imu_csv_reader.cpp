#include "preview/imu_csv_reader.h"

#include "preview/imu_line_reader.h"
#include "preview/imu_text.h"
#include "util/errors.h"

#include <QString>
#include <QStringList>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

using namespace Qt::StringLiterals;

namespace vantrell::sensor_internal {
namespace {

constexpr int kColumnCount = 7;
constexpr const char16_t* kColumnNames[kColumnCount] = {u"timestamp", u"acc_x",  u"acc_y", u"acc_z",
                                                        u"gyro_x",    u"gyro_y", u"gyro_z"};

[[noreturn]] void failNotUtf8() {
  throw FormatError(uiText("vantrell::ImuCsvReader", "The IMU file is not valid UTF-8 text"));
}

// Dart-compatible trim of a header name (same white space set as the data fields).
QString trimmedName(const QString& name) {
  const QByteArray utf8 = name.toUtf8();
  const std::string_view trimmed = trimUnicodeSpace(std::string_view(utf8.constData(), utf8.size()));
  return QString::fromUtf8(trimmed.data(), static_cast<qsizetype>(trimmed.size()));
}

// Which field of a data line feeds which of the seven values.
struct ColumnLayout {
  std::vector<signed char> slotOfField;  // field index -> value slot, or -1
  int lastField = 0;                     // the highest field index needed
};

ColumnLayout parseHeader(std::string_view line) {
  QString header = QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size()));
  if (header.startsWith(QChar(0xFEFF))) header.remove(0, 1);
  const QStringList names = header.split(u',');

  std::array<qsizetype, kColumnCount> fieldOfSlot;
  fieldOfSlot.fill(-1);
  for (qsizetype field = 0; field < names.size(); ++field) {
    const QString name = trimmedName(names.at(field)).toLower();
    for (int slot = 0; slot < kColumnCount; ++slot) {
      if (fieldOfSlot[slot] < 0 && name == QStringView(kColumnNames[slot])) fieldOfSlot[slot] = field;
    }
  }

  ColumnLayout layout;
  for (int slot = 0; slot < kColumnCount; ++slot) {
    if (fieldOfSlot[slot] < 0) throw FormatError(uiText("vantrell::ImuCsvReader", "Unsupported IMU columns"));
    layout.lastField = std::max(layout.lastField, static_cast<int>(fieldOfSlot[slot]));
  }
  layout.slotOfField.assign(static_cast<std::size_t>(layout.lastField) + 1, -1);
  for (int slot = 0; slot < kColumnCount; ++slot)
    layout.slotOfField[static_cast<std::size_t>(fieldOfSlot[slot])] = static_cast<signed char>(slot);
  return layout;
}

// One of the seven fields of a data line. Plain numbers (ASCII blanks around an
// optional sign, digits, fraction and exponent) are recognised while looking for
// the field's end; anything else keeps its raw bytes for the general rules.
struct Field {
  std::string_view text;  // the number without blanks, or the raw field when !plain
  bool plain = false;
  bool exponent = false;
  int integerDigits = 0;
  int fractionDigits = 0;
};

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

bool isBlank(char c) {
  return c == ' ' || c == '\t';
}

// Scans the field starting at `p`; returns where it ends (at its ',' or the line's end).
const char* scanField(const char* p, const char* end, Field& field) {
  const char* const start = p;
  while (p < end && isBlank(*p)) ++p;
  const char* const number = p;
  if (p < end && (*p == '+' || *p == '-')) ++p;
  const char* digits = p;
  while (p < end && isDigit(*p)) ++p;
  field.integerDigits = static_cast<int>(p - digits);
  field.fractionDigits = 0;
  if (p < end && *p == '.') {
    digits = ++p;
    while (p < end && isDigit(*p)) ++p;
    field.fractionDigits = static_cast<int>(p - digits);
  }
  bool ok = field.integerDigits + field.fractionDigits > 0;
  field.exponent = false;
  if (ok && p < end && (*p == 'e' || *p == 'E')) {
    ++p;
    if (p < end && (*p == '+' || *p == '-')) ++p;
    digits = p;
    while (p < end && isDigit(*p)) ++p;
    ok = p > digits;
    field.exponent = true;
  }
  const char* const numberEnd = p;
  while (p < end && isBlank(*p)) ++p;
  if (ok && (p == end || *p == ',')) {
    field.plain = true;
    field.text = std::string_view(number, static_cast<std::size_t>(numberEnd - number));
    return p;
  }
  const void* comma = std::memchr(p, ',', static_cast<std::size_t>(end - p));
  const char* const fieldEnd = comma ? static_cast<const char*>(comma) : end;
  field.plain = false;
  field.text = std::string_view(start, static_cast<std::size_t>(fieldEnd - start));
  return fieldEnd;
}

// The seven fields of a data line; false when a needed field is missing.
bool splitFields(std::string_view line, const ColumnLayout& layout, std::array<Field, kColumnCount>& fields) {
  const char* p = line.data();
  const char* const end = p + line.size();
  for (int index = 0;; ++index) {
    const signed char slot = layout.slotOfField[static_cast<std::size_t>(index)];
    if (slot >= 0) {
      p = scanField(p, end, fields[static_cast<std::size_t>(slot)]);
    } else {
      const void* comma = std::memchr(p, ',', static_cast<std::size_t>(end - p));
      p = comma ? static_cast<const char*>(comma) : end;
    }
    if (index == layout.lastField) return true;
    if (p == end) return false;
    ++p;
  }
}

std::optional<double> fieldValue(const Field& field) {
  if (!field.plain) return parseDecimalReal(trimUnicodeSpace(field.text));
  if (!field.exponent && field.fractionDigits == 0 && field.integerDigits <= 19) {
    // Whole numbers (timestamps) are common: exact in 64 bits, then one rounding.
    const bool negative = field.text.front() == '-';
    const std::size_t first = negative || field.text.front() == '+' ? 1 : 0;
    std::uint64_t value = 0;
    for (const char c : field.text.substr(first, static_cast<std::size_t>(field.integerDigits)))
      value = value * 10 + static_cast<std::uint64_t>(c - '0');
    const double magnitude = static_cast<double>(value);
    return negative ? -magnitude : magnitude;
  }
  return parseDecimalReal(field.text);
}

bool isFiniteField(const Field& field) {
  // Without an exponent only a number of over 308 integer digits can overflow.
  if (field.plain && !field.exponent && field.integerDigits <= 300) return true;
  return fieldValue(field).has_value();
}

// Accepted samples, thinned to at most kMaxImuRows evenly spread rows.
class RowSampler {
 public:
  RowSampler() { _kept.reserve(kMaxImuRows + 1); }

  // Takes one data line; skipped lines leave no trace.
  void offer(const std::array<Field, kColumnCount>& fields) {
    const std::optional<double> timestamp = fieldValue(fields[0]);
    if (!timestamp) return;
    for (int i = 1; i < kColumnCount; ++i) {
      if (!isFiniteField(fields[i])) return;
    }
    if (_accepted > 0 && !(*timestamp > _last)) return;

    if (_accepted == 0) _origin = *timestamp;
    if (_accepted == 1) _firstInterval = *timestamp - _origin;
    _last = *timestamp;
    const qint64 number = _accepted++;
    if (number % _stride != 0) return;

    // Only kept lines pay for converting all their values.
    ImuRow row;
    row[0] = *timestamp;
    for (int i = 1; i < kColumnCount; ++i) row[i] = *fieldValue(fields[i]);
    _kept.push_back(row);
    if (_kept.size() > static_cast<std::size_t>(kMaxImuRows)) {
      std::size_t to = 0;
      for (std::size_t from = 0; from < _kept.size(); from += 2) _kept[to++] = _kept[from];
      _kept.resize(to);
      _stride *= 2;
    }
  }

  QList<ImuRow> finish(std::optional<double> overviewDuration, double* divisorOut) const {
    if (_kept.empty()) throw FormatError(uiText("vantrell::ImuCsvReader", "No valid IMU data"));
    const double divisor = imuTimestampDivisor(_last - _origin, _firstInterval, overviewDuration);
    if (divisorOut) *divisorOut = divisor;
    QList<ImuRow> rows;
    rows.reserve(static_cast<qsizetype>(_kept.size()));
    for (ImuRow row : _kept) {
      row[0] = (row[0] - _origin) / divisor;
      rows.append(row);
    }
    return rows;
  }

 private:
  std::vector<ImuRow> _kept;
  qint64 _accepted = 0;
  qint64 _stride = 1;
  double _origin = 0;
  double _last = 0;
  double _firstInterval = 0;
};

}  // namespace

double imuTimestampDivisor(double span, double firstInterval, std::optional<double> overviewDuration) {
  if (overviewDuration && *overviewDuration > 0 && span > 0) {
    // The unit whose span comes closest to the recorded duration; ties go to the larger one.
    double best = 1;
    double bestDistance = INFINITY;
    for (const double divisor : {1.0, 1e3, 1e6, 1e9}) {
      const double distance = std::fabs(std::log(span / divisor / *overviewDuration));
      if (distance <= bestDistance) {
        best = divisor;
        bestDistance = distance;
      }
    }
    return best;
  }
  if (firstInterval >= 100000) return 1e9;
  if (firstInterval >= 100) return 1e6;
  if (firstInterval >= 1) return 1e3;
  return 1;
}

QList<ImuRow> readImuTable(ByteSource& source, std::optional<double> overviewDuration, double* divisor) {
  if (source.size() > kMaxImuFileBytes)
    throw FormatError(uiText("vantrell::ImuCsvReader", "The IMU file is too large"));

  ImuLineReader lines(source);
  std::optional<ColumnLayout> layout;
  RowSampler sampler;
  std::array<Field, kColumnCount> fields;
  std::string_view line;
  bool ascii = true;
  while (lines.next(line, ascii)) {
    // Line breaks are ASCII and never inside a UTF-8 sequence, so checking line
    // by line is the same as checking the whole stream.
    if (!ascii && !isValidUtf8(line)) failNotUtf8();
    if (!layout) {
      layout = parseHeader(line);
      continue;
    }
    // A blank line has a single field, and every layout needs at least seven.
    if (splitFields(line, *layout, fields)) sampler.offer(fields);
  }
  return sampler.finish(overviewDuration, divisor);
}

}  // namespace vantrell::sensor_internal
