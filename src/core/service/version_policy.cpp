/*
 * Decides whether a version is new enough by parsing it and the minimum into three integers and
 * comparing them; malformed text on either side throws instead of yielding false.
 */
#include "service/version_policy.h"

#include "util/errors.h"
#include "vantrell/build_config.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace vantrell {

// The pattern ends in \z because $ would also accept a trailing newline; a "+build" suffix is
// matched but dropped.
std::array<int, 3> UploaderVersionPolicy::_parts(const QString& version) {
  // [0-9] rather than \d: \d would also accept other scripts' digits.
  static const QRegularExpression pattern(
      u"^(0|[1-9][0-9]*)\\.(0|[1-9][0-9]*)\\.(0|[1-9][0-9]*)(\\+[0-9]+)?\\z"_s);
  const QRegularExpressionMatch match = pattern.match(version);
  if (!match.hasMatch()) throw FormatError(u"Invalid uploader version"_s);
  std::array<int, 3> parts{};
  for (int i = 0; i < 3; ++i) {
    bool ok = false;
    parts[static_cast<size_t>(i)] = match.captured(i + 1).toInt(&ok);
    if (!ok) throw FormatError(u"Invalid uploader version"_s);  // beyond int range
  }
  return parts;
}

bool UploaderVersionPolicy::allows() const {
  return allows(appVersion());
}

bool UploaderVersionPolicy::allows(const QString& version) const {
  // Arrays compare element by element as numbers, so 1.10.0 passes a minimum of 1.9.9, and 1.9.9+4
  // counts as equal to 1.9.9.
  return _parts(version) >= _parts(minimumVersion);
}

QString appVersion() {
  return QString::fromLatin1(build::kAppVersion);
}

}  // namespace vantrell
