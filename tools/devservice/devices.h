#pragma once

#include "db.h"
#include "http_util.h"

#include <cstdint>
#include <optional>
#include <string>

namespace vantrell::devservice {

// Creates the device, model, template, binding and label tables and adds the
// seed rows that are missing.
void ensureDeviceSchema(Connection& conn);

// The device id for a serial (trimmed; letter case ignored), or nullopt.
std::optional<std::int64_t> findDeviceBySerial(Connection& conn, const std::string& serial);

// The service's device object: id, serial_number, name, kit, client_model,
// vendor, device_type, organization_id, collector_id, collector_name,
// binding_id, and required_roles and data_format when the device has them.
Json deviceJson(Connection& conn, std::int64_t deviceId);

// The active binding of a device.
struct Binding {
  std::int64_t id = 0;
  std::int64_t collectorId = 0;
  std::string collectorName;
};
std::optional<Binding> activeBinding(Connection& conn, std::int64_t deviceId);

}  // namespace vantrell::devservice
