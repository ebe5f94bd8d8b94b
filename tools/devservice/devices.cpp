/*
 * Keeps the device tables in SQLite and builds the JSON object that describes one device.
 * ensureDeviceSchema must run before the lookups; after that a serial leads to an id, and the id
 * to the device with its model, template and active binding. Each function works on the caller's
 * Connection, which already holds the database mutex. That mutex is not recursive, so locking the
 * Db again in here would deadlock.
 */
#include "devices.h"

namespace vantrell::devservice {

namespace {

// IF NOT EXISTS leaves an existing table as it is, so a column changed here does not reach a
// database that already has the table. The partial unique index allows one active binding per
// device and any number of inactive ones; an old binding must be deactivated before a new active
// one is inserted. The users and organizations tables are referenced but not created here.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS device_models (
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL UNIQUE COLLATE NOCASE,
  kit TEXT NOT NULL,
  client_model TEXT,
  vendor TEXT NOT NULL DEFAULT ''
);
CREATE TABLE IF NOT EXISTS format_templates (
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL,
  config TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS devices (
  id INTEGER PRIMARY KEY,
  serial_number TEXT NOT NULL UNIQUE COLLATE NOCASE,
  model_id INTEGER NOT NULL REFERENCES device_models(id),
  device_type TEXT NOT NULL DEFAULT 'orbbec_ego',
  organization_id INTEGER REFERENCES organizations(id),
  template_id INTEGER REFERENCES format_templates(id),
  required_roles TEXT
);
CREATE TABLE IF NOT EXISTS device_bindings (
  id INTEGER PRIMARY KEY,
  device_id INTEGER NOT NULL REFERENCES devices(id),
  collector_id INTEGER NOT NULL REFERENCES users(id),
  is_default INTEGER NOT NULL DEFAULT 0,
  active INTEGER NOT NULL DEFAULT 1
);
CREATE UNIQUE INDEX IF NOT EXISTS device_bindings_one_active ON device_bindings(device_id) WHERE active = 1;
CREATE TABLE IF NOT EXISTS labels (
  id INTEGER PRIMARY KEY,
  title TEXT NOT NULL,
  name TEXT NOT NULL,
  level INTEGER NOT NULL,
  parent_id INTEGER REFERENCES labels(id),
  sort_order INTEGER NOT NULL DEFAULT 0
);
)sql";

// The stereo rig's folder as a template: videos by side, one IMU and audio
// file, meta and overview files; timestamp tables pass as extra files.
constexpr const char* kStereoTemplate = R"json({
  "allow_extra_files": true,
  "rules": [
    {"role": "video_left", "patterns": ["*left*.mp4"], "required": true},
    {"role": "video_right", "patterns": ["*right*.mp4"], "required": true},
    {"role": "imu", "patterns": ["imu*.csv"], "required": true, "max_count": 1},
    {"role": "audio", "patterns": ["audio*.wav"], "required": true, "max_count": 1},
    {"role": "meta", "patterns": ["meta.json", "*task_overview.json", "*task_overview.txt"], "required": true},
    {"role": "calibration", "patterns": ["calibration*.yaml"], "min_count": 2}
  ]
})json";

// Fixed ids let the rows refer to each other and make a repeated run harmless: a row whose id or
// unique value is taken is skipped, so edited rows stay and deleted ones return. Labels form a
// tree through parent_id, with title spelling out the whole path: 100 lies under 10, which lies
// under 1.
constexpr const char* kSeed = R"sql(
INSERT OR IGNORE INTO device_models (id, name, kit, client_model, vendor) VALUES
  (1, 'Aper Ego 2', 'stereo', 'Ego 2', 'Aper'),
  (2, 'Aper Ego 4', 'quad', 'Ego 4', 'Aper'),
  (3, 'Orbbec Gemini S', 'stereo', NULL, 'Orbbec');
INSERT OR IGNORE INTO devices (id, serial_number, model_id, organization_id, template_id, required_roles) VALUES
  (1, 'VS24A0137', 1, 1, NULL, '["video_left","video_right","imu","audio","meta"]'),
  (2, 'VQ24B0042', 2, 1, NULL, NULL),
  (3, 'VS24T0300', 1, 1, 1, NULL),
  (4, 'VS24A0555', 1, 2, NULL, NULL),
  (5, 'VS24A0999', 3, 1, NULL, NULL);
INSERT OR IGNORE INTO device_bindings (id, device_id, collector_id, is_default, active) VALUES
  (1, 1, 1, 1, 1),
  (2, 2, 1, 0, 1),
  (3, 3, 1, 0, 1),
  (4, 4, 3, 1, 1);
INSERT OR IGNORE INTO labels (id, title, name, level, parent_id, sort_order) VALUES
  (1, '家务', '家务', 1, NULL, 1),
  (2, '户外', '户外', 1, NULL, 2),
  (10, '家务 / 厨房', '厨房', 2, 1, 1),
  (11, '家务 / 清洁', '清洁', 2, 1, 2),
  (20, '户外 / 步行', '步行', 2, 2, 1),
  (100, '家务 / 厨房 / 切菜', '切菜', 3, 10, 1),
  (101, '家务 / 厨房 / 洗碗', '洗碗', 3, 10, 2),
  (200, '户外 / 步行 / 过马路', '过马路', 3, 20, 1);
)sql";

}  // namespace

// The template goes in between schema and seed because seeded device 3 refers to template 1.
// Parsing and dumping the literal stores it compactly and throws at once if it is malformed. An
// existing row 1 is kept, so editing the literal does not update it.
void ensureDeviceSchema(Connection& conn) {
  conn.exec(kSchema);
  conn.query("INSERT OR IGNORE INTO format_templates (id, name, config) VALUES (1, ?, ?)", "双目现场模板 v2",
             Json::parse(kStereoTemplate).dump())
      .run();
  conn.exec(kSeed);
}

std::optional<std::int64_t> findDeviceBySerial(Connection& conn, const std::string& serial) {
  // The column's NOCASE collation makes the comparison ignore ASCII letter case: " vs24a0137 "
  // finds device 1.
  Statement st = conn.query("SELECT id FROM devices WHERE serial_number = ?", trimmed(serial));
  if (!st.step()) return std::nullopt;
  return st.int64(0);
}

// One step is enough, as the partial unique index rules out a second active row. The inner join
// also gives nullopt when the collector has no users row.
std::optional<Binding> activeBinding(Connection& conn, std::int64_t deviceId) {
  Statement st = conn.query(
      "SELECT b.id, b.collector_id, u.display_name FROM device_bindings b JOIN users u ON u.id = "
      "b.collector_id "
      "WHERE b.device_id = ? AND b.active = 1",
      deviceId);
  if (!st.step()) return std::nullopt;
  return Binding{st.int64(0), st.int64(1), st.text(2)};
}

// The getters below go by position in this SELECT, so a column added in the middle shifts them
// all. The template is left-joined because an inner join would turn every device without one into
// a 404.
Json deviceJson(Connection& conn, std::int64_t deviceId) {
  Statement st = conn.query(
      "SELECT d.id, d.serial_number, m.name, m.kit, m.client_model, m.vendor, d.device_type, "
      "d.organization_id, "
      "d.required_roles, t.id, t.name, t.config "
      "FROM devices d JOIN device_models m ON m.id = d.model_id "
      "LEFT JOIN format_templates t ON t.id = d.template_id WHERE d.id = ?",
      deviceId);
  if (!st.step()) throw HttpError(404, std::string("设备未登记"));
  // Nullable members start as null so that clients always find the key, and filling them later
  // keeps their place in the ordered JSON. required_roles and data_format are left out entirely
  // when unset.
  Json device{{"id", st.int64(0)},         {"serial_number", st.text(1)}, {"name", st.text(2)},
              {"kit", st.text(3)},         {"client_model", nullptr},     {"vendor", st.text(5)},
              {"device_type", st.text(6)}, {"organization_id", nullptr},  {"collector_id", nullptr},
              {"collector_name", nullptr}, {"binding_id", nullptr}};
  if (auto clientModel = st.optText(4)) device["client_model"] = *clientModel;
  if (auto organization = st.optInt64(7)) device["organization_id"] = *organization;
  // Stored as JSON text; parsing it puts a real array in the answer instead of a quoted string.
  if (auto roles = st.optText(8)) device["required_roles"] = Json::parse(*roles);
  if (auto templateId = st.optInt64(9)) {
    device["data_format"] =
        Json{{"template_id", *templateId}, {"name", st.text(10)}, {"config", Json::parse(st.text(11))}};
  }
  // For seeded device 3 this gives collector 1 and binding 3; device 5 has no binding and keeps
  // the nulls.
  if (const auto binding = activeBinding(conn, deviceId)) {
    device["collector_id"] = binding->collectorId;
    device["collector_name"] = binding->collectorName;
    device["binding_id"] = binding->id;
  }
  return device;
}

}  // namespace vantrell::devservice
