#pragma once

// The request of device registration and its transfer conflict.

#include "util/json.h"

#include <QString>

#include <optional>

namespace vantrell {

class ApiException;

// Another collector holds the device: the 409 "device_bound_to_other" answer.
struct DeviceTransferConflict {
  qint64 bindingId = 0;
  qint64 collectorId = 0;
  std::optional<QString> collectorName;
  std::optional<QString> serialNumber;
  std::optional<QString> deviceName;

  // The conflict an error carries: a conflict (409), detail code
  // "device_bound_to_other" and whole-number binding_id and collector_id.
  // nullopt for every other error (show its message instead).
  static std::optional<DeviceTransferConflict> from(const ApiException& error);
};

// The body of createDevice.
struct DeviceRegistration {
  QString name;
  QString serialNumber;
  std::optional<QString> vendor;  // only for a new model
  std::optional<QString> kit;     // only for a new model
  std::optional<DeviceTransferConflict> confirmedTransfer;

  // name, serial_number, device_type "orbbec_ego", then vendor and kit when
  // given, then confirm_transfer, expected_binding_id, expected_collector_id
  // when a transfer was confirmed.
  Json toJson() const;
};

}  // namespace vantrell
