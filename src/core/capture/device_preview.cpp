/*
 * Turns the service's JSON for labels and devices into checked records and judges a scanned folder
 * against its device. The fromJson functions go through the small readers below, which throw a
 * type error naming the member at fault. previewForDevice then settles which kit or template
 * applies, collects what is missing, and derives the message and the ready flag from that. It
 * keeps no state between calls, so the same device and scan give the same preview.
 */
#include "capture/device_preview.h"

#include "capture/completeness.h"
#include "capture/format_template.h"
#include "capture/roles.h"
#include "util/ui_text.h"

#include <QSet>

#include <cstdint>
#include <limits>

using namespace Qt::StringLiterals;

namespace vantrell {

namespace {

[[noreturn]] void throwTypeError(const std::string& what, const Json& value) {
  throw Json::type_error::create(302, what, &value);
}

// nullptr for an absent or null member.
const Json* member(const Json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return nullptr;
  return &*it;
}

std::optional<QString> optionalText(const Json& object, const char* key, const char* what) {
  const Json* value = member(object, key);
  if (!value) return std::nullopt;
  if (!value->is_string()) throwTypeError(std::string(what) + " member " + key + " is not a text", *value);
  return qstr(value->get<std::string>());
}

QString requiredText(const Json& object, const char* key, const char* what) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string())
    throwTypeError(std::string(what) + " member " + key + " is not a text",
                   it == object.end() ? object : *it);
  return qstr(it->get<std::string>());
}

// Rejects fractions, even 3.0, and unsigned values above the qint64 maximum: 9223372036854775808
// would turn negative in the conversion below.
qint64 wholeNumber(const Json& value, const char* key, const char* what) {
  const bool fits =
      value.is_number_integer() &&
      (!value.is_number_unsigned() ||
       value.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<qint64>::max()));
  if (!fits) throwTypeError(std::string(what) + " member " + key + " is not a whole number", value);
  return value.get<qint64>();
}

qint64 requiredWholeNumber(const Json& object, const char* key, const char* what) {
  const auto it = object.find(key);
  if (it == object.end())
    throwTypeError(std::string(what) + " member " + key + " is not a whole number", object);
  return wholeNumber(*it, key, what);
}

bool hasChannelVideo(const QList<LocalAsset>& assets) {
  for (const LocalAsset& asset : assets)
    if (channelIndex(asset.role)) return true;
  return false;
}

QSet<QString> presentRoles(const QList<LocalAsset>& assets) {
  QSet<QString> roles;
  for (const LocalAsset& asset : assets) roles.insert(asset.role);
  return roles;
}

// Joins the names of a list in the language in force.
QString listSeparator() {
  return trText("vantrell::DevicePreview", ", ");
}

// The first reason wins: without a collector the text says nothing of missing roles, though the
// caller still keeps them in preview.missing. nullopt means there is nothing to hold the folder
// back.
std::optional<UiText> notReadyMessage(const DeviceRecord& device, const QStringList& missing,
                                      bool quadOnStereo) {
  if (!device.hasCollector) {
    return uiText("vantrell::DevicePreview",
                  "Device has no collector. Bind it to your account before uploading.");
  }
  if (!missing.isEmpty() && quadOnStereo) {
    return uiText("vantrell::DevicePreview",
                  "Device catalog is stereo but files are quad; checked as quad. Missing: %1")
        .arg(missing.join(listSeparator()));
  }
  if (!missing.isEmpty())
    return uiText("vantrell::DevicePreview", "Incomplete kit: %1").arg(missing.join(listSeparator()));
  return std::nullopt;
}

}  // namespace

SelectableLabel SelectableLabel::fromJson(const Json& json) {
  static constexpr const char* kWhat = "label";
  if (!json.is_object()) throwTypeError("label is not an object", json);
  SelectableLabel label;
  label.id = requiredWholeNumber(json, "id", kWhat);
  label.title = requiredText(json, "title", kWhat);
  label.name = requiredText(json, "name", kWhat);
  label.level = requiredWholeNumber(json, "level", kWhat);
  // A null parent_id reads like an absent one and leaves parentId unset; the level is not compared
  // with it.
  if (const Json* parent = member(json, "parent_id"))
    label.parentId = wholeNumber(*parent, "parent_id", kWhat);
  return label;
}

DeviceRecord DeviceRecord::fromJson(const Json& device) {
  static constexpr const char* kWhat = "device";
  if (!device.is_object()) throwTypeError("device is not an object", device);
  DeviceRecord record;
  record.serialNumber = optionalText(device, "serial_number", kWhat);
  record.name = optionalText(device, "name", kWhat);
  record.kit = optionalText(device, "kit", kWhat);
  // Called for its check alone: a device_type that is not a text still rejects the device.
  optionalText(device, "device_type", kWhat);  // checked, not used
  if (const Json* roles = member(device, "required_roles")) {
    if (!roles->is_array()) throwTypeError("device member required_roles is not an array", *roles);
    QStringList list;
    // Elements of other types are turned into text instead of being rejected, and the order is
    // kept because missing roles are reported in it.
    for (const Json& role : *roles) list.append(jsonDisplayText(role));
    record.requiredRoles = std::move(list);
  }
  if (const Json* format = member(device, "data_format")) {
    if (!format->is_object()) throwTypeError("device member data_format is not an object", *format);
    record.dataFormat = *format;
  }
  // Presence is all that counts here, so the id may have any type.
  record.hasCollector = member(device, "collector_id") != nullptr;
  record.collectorName = optionalText(device, "collector_name", kWhat);
  return record;
}

DevicePreview previewForDevice(const DeviceRecord& device, const QString& lookedUpSerial,
                               const FolderScan& scan) {
  DevicePreview preview;
  preview.serialNumber = device.serialNumber.value_or(lookedUpSerial);
  // With no assets there is nothing to check, so the preview leaves early: ready stays false,
  // missing stays empty, and the serial is the one looked up, even if the device record carries
  // its own.
  if (scan.assets.isEmpty()) {
    preview.serialNumber = lookedUpSerial;
    preview.message = uiText("vantrell::DevicePreview", "No capture files");
    return preview;
  }

  // A rig catalogued as stereo that delivered channel videos is a quad rig with
  // a wrong catalogue entry: check what it actually recorded.
  std::optional<QString> kit = device.kit;
  std::optional<QStringList> required;
  // An empty list from the service counts as no list. Passed on as it is, it would require nothing
  // and let an incomplete folder through; unset, it leaves the choice to the kit.
  if (device.requiredRoles && !device.requiredRoles->isEmpty()) required = device.requiredRoles;
  // A device with a template is never switched, since the template decides what is complete.
  const bool quadOnStereo = !device.dataFormat && kit == u"stereo" && hasChannelVideo(scan.assets);
  if (quadOnStereo) {
    kit = u"quad"_s;
    // Replaces the device's own role list as well, which would otherwise still win over the kit in
    // missingFor. A stereo entry whose folder holds video_ch0 to video_ch3, imu and audio is thus
    // reported as missing calibration and meta, not video_left and video_right.
    required = quadKitRoles();
  }

  preview.missing = device.dataFormat ? templateProblems(scan.assets, *device.dataFormat)
                                      : vantrell::missingFor(scan.assets, required, kit);

  std::optional<UiText> message = notReadyMessage(device, preview.missing, quadOnStereo);
  // Reached when the collector is bound and nothing is missing, so this text is a notice and the
  // folder is still ready.
  if (!message && quadOnStereo) {
    message = uiText("vantrell::DevicePreview",
                     "Files complete as quad. Device catalog is still stereo — update the device model.");
  }
  preview.message = std::move(message);
  if (!device.hasCollector) preview.deviceProblem = ApiErrorKind::deviceWithoutCollector;

  // Taken from the facts and not from the message, because a ready folder can carry a notice.
  preview.ready = device.hasCollector && preview.missing.isEmpty();
  preview.name = device.name;
  preview.kit = kit;
  // Follows the same order of choice as missingFor, but leaves out the encryption_key that
  // encrypted files add there. It is filled in for devices with a template too, although their
  // check did not use it.
  preview.requiredRoles = required ? *required : rolesForKit(kit, presentRoles(scan.assets));
  preview.dataFormat = device.dataFormat;
  preview.collectorName = device.collectorName;
  preview.files = assetFileNames(scan.assets);
  for (const LocalAsset& asset : scan.assets) preview.totalBytes += asset.sizeBytes;
  return preview;
}

QStringList assetFileNames(const QList<LocalAsset>& assets) {
  QStringList names;
  names.reserve(assets.size());
  for (const LocalAsset& asset : assets) names.append(asset.filename);
  return names;
}

}  // namespace vantrell
