/*
 * Decides which roles a capture folder lacks. An explicit role list comes first, then a known kit,
 * then a guess from the roles present; missingFor compares the result with the assets.
 */
#include "capture/completeness.h"

#include "capture/roles.h"

using namespace Qt::StringLiterals;

namespace vantrell {

QStringList quadKitRoles() {
  return {u"video_ch0"_s, u"video_ch1"_s, u"video_ch2"_s,   u"video_ch3"_s,
          u"imu"_s,       u"audio"_s,     u"calibration"_s, u"meta"_s};
}

QStringList stereoKitRoles() {
  return {u"video_left"_s, u"video_right"_s, u"imu"_s, u"audio"_s, u"meta"_s};
}

QStringList requiredRolesFor(const QSet<QString>& presentRoles) {
  for (const QString& role : presentRoles) {
    if (role.isEmpty() || isAuxiliaryRole(role)) continue;
    // One channel video is enough for quad, so a quad folder that lost three of its four videos is
    // not checked as stereo.
    if (channelIndex(role)) return quadKitRoles();
  }
  return stereoKitRoles();
}

QStringList rolesForKit(const std::optional<QString>& kit, const QSet<QString>& presentRoles) {
  // An empty optional equals neither text and falls through to the guess.
  if (kit == u"quad") return quadKitRoles();
  if (kit == u"stereo") return stereoKitRoles();
  return requiredRolesFor(presentRoles);
}

QStringList missingFor(const QList<LocalAsset>& assets, const std::optional<QStringList>& requiredRoles,
                       const std::optional<QString>& kit) {
  QSet<QString> present;
  bool encrypted = false;
  for (const LocalAsset& asset : assets) {
    present.insert(asset.role);
    if (asset.filename.endsWith(u".enc", Qt::CaseInsensitive)) encrypted = true;
  }

  // A list that is given but empty counts as explicit and requires no roles.
  QStringList required = requiredRoles ? *requiredRoles : rolesForKit(kit, present);
  const QString key = u"encryption_key"_s;
  // The contains test keeps a key role already listed from being reported twice.
  if (encrypted && !required.contains(key)) required.append(key);

  QStringList missing;
  for (const QString& role : required) {
    if (!present.contains(role)) missing.append(role);
  }
  return missing;
}

}  // namespace vantrell
