/*
 * Reads a device conflict out of a failed request and writes the JSON body that registers a
 * device; the ids found in the conflict go back in that body once a transfer is confirmed.
 */
#include "flows/device_registration.h"

#include "service/api_exception.h"

namespace vantrell {

std::optional<DeviceTransferConflict> DeviceTransferConflict::from(const ApiException& error) {
  if (error.kind != ApiErrorKind::conflict || !error.detail || !error.detail->is_object())
    return std::nullopt;
  const Json& detail = *error.detail;
  if (jsonString(detail, "code") != QStringLiteral("device_bound_to_other")) return std::nullopt;
  const auto bindingId = jsonInt(detail, "binding_id");
  const auto collectorId = jsonInt(detail, "collector_id");
  // Both ids are required because toJson() sends them back as the expected state. The names and
  // the serial may be missing.
  if (!bindingId || !collectorId) return std::nullopt;
  DeviceTransferConflict conflict;
  conflict.bindingId = *bindingId;
  conflict.collectorId = *collectorId;
  conflict.collectorName = jsonString(detail, "collector_name");
  conflict.serialNumber = jsonString(detail, "serial_number");
  conflict.deviceName = jsonString(detail, "device_name");
  return conflict;
}

Json DeviceRegistration::toJson() const {
  Json body = Json::object();
  body["name"] = ustr(name);
  body["serial_number"] = ustr(serialNumber);
  body["device_type"] = "orbbec_ego";
  // A missing vendor or kit leaves its key out of the body instead of sending null.
  if (vendor) body["vendor"] = ustr(*vendor);
  if (kit) body["kit"] = ustr(*kit);
  if (confirmedTransfer) {
    body["confirm_transfer"] = true;
    body["expected_binding_id"] = confirmedTransfer->bindingId;
    body["expected_collector_id"] = confirmedTransfer->collectorId;
  }
  return body;
}

}  // namespace vantrell
