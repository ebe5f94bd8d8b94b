#pragma once

#include <QString>

#include <array>

namespace vantrell {

enum class VersionStatus { unchecked, checking, allowed, upgradeRequired, unavailable };

// The service's minimum supported version of this program.
struct UploaderVersionPolicy {
  QString minimumVersion;

  // major.minor.patch without leading zeros, optionally "+build";
  // throws FormatError("Invalid uploader version").
  static std::array<int, 3> _parts(const QString& version);
  // True when this program's version is at least minimumVersion.
  bool allows() const;
  bool allows(const QString& appVersion) const;
};

// This program's version.
QString appVersion();

}  // namespace vantrell
