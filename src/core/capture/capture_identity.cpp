/*
 * Reads a capture's identity from its folder path and its device's serial number. A serial that
 * passes the SE4 test is matched against the service's model list, and a name comes back when
 * exactly one entry fits.
 */
#include "capture/capture_identity.h"

#include "capture/folder_listing.h"
#include "util/errors.h"

using namespace Qt::StringLiterals;

namespace vantrell {
namespace {

// Lower case, only [a-z0-9]: "Aper Ego-4" and "ego4" read alike. Absent values
// read as "null", as the service's model list prints them.
QString normalisedModelText(const Json& model, const char* key) {
  const auto it = model.find(key);
  const QString text = (it == model.end() || it->is_null()) ? u"null"_s : jsonDisplayText(*it);
  QString normalised;
  // Dropping all but letters and digits makes "Ego-4" and "EGO 4" both "ego4".
  for (const QChar c : text.toLower()) {
    if ((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9')) normalised.append(c);
  }
  return normalised;
}

}  // namespace

QString captureSessionId(const QString& folder) {
  if (folder.isEmpty()) throw FormatError(uiText("vantrell::CaptureIdentity", "Choose a capture folder"));
  return capture_internal::lastPathComponent(folder);
}

bool isEgo4Serial(const QString& serial) {
  // Found anywhere in the serial, in either case: "xse4-01" passes.
  return serial.trimmed().toUpper().contains(u"SE4");
}

std::optional<QString> modelForSerial(const QString& serial, const Json& models) {
  if (!isEgo4Serial(serial) || !models.is_array()) return std::nullopt;
  const Json* found = nullptr;
  for (const Json& model : models) {
    if (!model.is_object()) continue;
    if (jsonString(model, "kit") != u"quad"_s) continue;
    const QString clientModel = normalisedModelText(model, "client_model");
    const QString name = normalisedModelText(model, "name");
    if (clientModel != u"ego4" && name != u"ego4" && name != u"e309") continue;
    // A second fit gives no name instead of the first one's, so the order of the list never
    // decides.
    if (found) return std::nullopt;  // ambiguous
    found = &model;
  }
  if (!found) return std::nullopt;
  // An entry can fit by client_model alone, so its name may still be absent or null.
  const auto name = found->find("name");
  if (name == found->end() || name->is_null()) return std::nullopt;
  return jsonDisplayText(*name);
}

}  // namespace vantrell
