#pragma once

// What job preparation learns about a session folder before it is queued: the
// device that recorded it (resolved on the service by serial number), whether
// the folder is complete for that device, and the label tree a job is filed under.

#include "capture/scan.h"
#include "service/api_exception.h"
#include "util/json.h"
#include "util/ui_text.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace vantrell {

// The outcome of resolving a folder's device; built once, never changed.
struct DevicePreview {
  bool ready = false;  // device found, bound to a collector, nothing missing
  std::optional<QString> serialNumber;
  std::optional<QString> name;  // the device model name from the service
  std::optional<QString> kit;   // the kit the folder was checked as
  QStringList requiredRoles;
  std::optional<Json> dataFormat;  // the device's template, always an object
  std::optional<QString> collectorName;
  // Why the folder is not ready, or a notice; shown in the language in force then.
  std::optional<UiText> message;
  // Why the service gave no usable device (unknown serial, no collector, ...):
  // what the user is offered is decided by this, never by the message.
  std::optional<ApiErrorKind> deviceProblem;
  QStringList files;      // names of the assets found
  qint64 totalBytes = 0;  // their size together
  QStringList missing;    // missing roles, or template problems
};

// One node of the three-level label tree (level 1 roots, level 2 below a
// level-1 label, level 3 below a level-2 label).
struct SelectableLabel {
  qint64 id = 0;
  QString title;
  QString name;  // shown in pickers
  qint64 level = 0;
  std::optional<qint64> parentId;

  // Throws Json::type_error when the element is not an object with a whole
  // number id and level, text title and name, and a whole number or null parent_id.
  static SelectableLabel fromJson(const Json& json);
};

// The members of a service device object that job preparation reads.
struct DeviceRecord {
  std::optional<QString> serialNumber;
  std::optional<QString> name;
  std::optional<QString> kit;
  std::optional<QStringList> requiredRoles;  // as sent, elements turned into text
  std::optional<Json> dataFormat;            // an object when present
  bool hasCollector = false;                 // collector_id present and not null
  std::optional<QString> collectorName;

  // Throws Json::type_error for a member of the wrong type (a kit that is not
  // text, a data_format that is not an object, ...); absent and null members
  // are simply absent.
  static DeviceRecord fromJson(const Json& device);
};

// The preview of a folder whose device was found: `scan` is the folder scanned
// with the device's template when it has one. `lookedUpSerial` stands in for a
// device without serial_number.
DevicePreview previewForDevice(const DeviceRecord& device, const QString& lookedUpSerial,
                               const FolderScan& scan);

// The file names of the assets, in scan order.
QStringList assetFileNames(const QList<LocalAsset>& assets);

}  // namespace vantrell
