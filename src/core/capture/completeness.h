#pragma once

#include "model/models.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace vantrell {

// Kit rules: the roles a stereo or quad kit must deliver, in reporting order.
QStringList quadKitRoles();
QStringList stereoKitRoles();

// The kit role list inferred from the roles present: quad when any counting role
// is a channel video, else stereo. Auxiliary roles (timestamp tables, ...) never count.
QStringList requiredRolesFor(const QSet<QString>& presentRoles);

// "quad" and "stereo" give their lists; any other kit (or none) is inferred.
QStringList rolesForKit(const std::optional<QString>& kit, const QSet<QString>& presentRoles);

// The required roles no asset has, in required order. Without an explicit list
// the kit (or the inferred kit) decides; encrypted block files (".enc") also
// require the session's "encryption_key".
QStringList missingFor(const QList<LocalAsset>& assets,
                       const std::optional<QStringList>& requiredRoles = std::nullopt,
                       const std::optional<QString>& kit = std::nullopt);

}  // namespace vantrell
