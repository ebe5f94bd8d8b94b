/*
 * Looks up and lists devices, lists models and labels, and registers serials and binds them to
 * accounts. A handler checks the account first and only then takes the connection from
 * ctx.db.lock(), which it keeps until it returns. A refusal leaves as an HttpError that carries
 * the status and the message. createDevice is the only handler here that writes: it finds or adds
 * the model, finds or adds the device, and settles who holds it, all in one transaction.
 * registerDeviceRoutes makes sure the schema exists before it adds the routes.
 */
#include "routes.h"

#include "accounts.h"
#include "devices.h"
#include "http_util.h"
#include "service.h"

#include <algorithm>
#include <array>
#include <regex>

namespace vantrell::devservice {

namespace {

// Roles that createDevice accepts; other roles get a 403. An org_admin or a collector is in this
// list but not in the next, so they can register only devices whose model is already in the
// catalogue.
constexpr std::array<std::string_view, 4> kRegisteringRoles = {"system_admin", "admin", "org_admin",
                                                               "collector"};
constexpr std::array<std::string_view, 2> kModelAddingRoles = {"system_admin", "admin"};

// N is deduced, so the four-entry and the two-entry list share one check. The role must match
// exactly, letter case included.
template <std::size_t N>
bool hasRole(const User& user, const std::array<std::string_view, N>& roles) {
  return std::find(roles.begin(), roles.end(), user.role) != roles.end();
}

// A blank serial is refused with 400 before the database is locked; a serial that isn't registered
// gives 404, so a client can tell the two apart.
void lookupDevice(ServiceContext& ctx, const httplib::Request& req, httplib::Response& res) {
  requireUser(ctx, req);
  const std::string serial = trimmed(req.get_param_value("serial"));
  if (serial.empty()) throw HttpError(400, std::string("请填写序列号"));
  Connection conn = ctx.db.lock();
  const auto id = findDeviceBySerial(conn, serial);
  if (!id) throw HttpError(404, std::string("设备未登记"));
  sendJson(res, deviceJson(conn, *id));
}

// The devices of the account's organization, those not assigned to any, and
// those bound to the account.
void listDevices(ServiceContext& ctx, const httplib::Request& req, httplib::Response& res) {
  const User user = requireUser(ctx, req);
  Connection conn = ctx.db.lock();
  // EXISTS instead of a join keeps a device to one row however many bindings match. A device of
  // another organization still shows up while the account holds an active binding to it.
  Statement st = conn.query(
      "SELECT d.id FROM devices d WHERE d.organization_id IS NULL OR d.organization_id = ? "
      "OR EXISTS (SELECT 1 FROM device_bindings b WHERE b.device_id = d.id AND b.active = 1 "
      "AND b.collector_id = ?) ORDER BY d.id",
      user.organizationId, user.id);
  // The ids are gathered first, so this statement has been stepped to its end before deviceJson
  // runs further queries on the same connection.
  std::vector<std::int64_t> ids;
  while (st.step()) ids.push_back(st.int64(0));
  Json list = Json::array();
  for (const std::int64_t id : ids) list.push_back(deviceJson(conn, id));
  sendJson(res, list);
}

void deviceNames(ServiceContext& ctx, const httplib::Request& req, httplib::Response& res) {
  requireUser(ctx, req);
  Connection conn = ctx.db.lock();
  Statement st = conn.prepare("SELECT id, name, kit, client_model, vendor FROM device_models ORDER BY id");
  Json list = Json::array();
  while (st.step()) {
    // client_model starts as null and is replaced only when the column has a value, so the key is
    // present in each entry.
    Json model{{"id", st.int64(0)},
               {"name", st.text(1)},
               {"kit", st.text(2)},
               {"client_model", nullptr},
               {"vendor", st.text(4)}};
    if (auto clientModel = st.optText(3)) model["client_model"] = *clientModel;
    list.push_back(std::move(model));
  }
  sendJson(res, list);
}

void myDevices(ServiceContext& ctx, const httplib::Request& req, httplib::Response& res) {
  const User user = requireUser(ctx, req);
  Connection conn = ctx.db.lock();
  // The default device comes first, then the others in the order of their binding ids. Only active
  // bindings count, so a device that was transferred away drops out of the former holder's list.
  Statement st = conn.query(
      "SELECT d.id, d.serial_number, m.name, m.kit, m.vendor, b.is_default, b.id FROM device_bindings b "
      "JOIN devices d ON d.id = b.device_id JOIN device_models m ON m.id = d.model_id "
      "WHERE b.collector_id = ? AND b.active = 1 ORDER BY b.is_default DESC, b.id",
      user.id);
  Json devices = Json::array();
  while (st.step()) {
    devices.push_back(Json{{"id", st.int64(0)},
                           {"serial_number", st.text(1)},
                           {"name", st.text(2)},
                           {"kit", st.text(3)},
                           {"vendor", st.text(4)},
                           {"is_default", st.int64(5) != 0},
                           {"binding_id", st.int64(6)}});
  }
  // The list sits inside an object here, while listDevices sends a bare array; clients depend on
  // the difference.
  sendJson(res, Json{{"devices", devices}});
}

// A missing key and an explicit null both give nullopt, which leaves the default to the caller. A
// value of another type, such as the string "true", is a 422 and is not read as false.
std::optional<bool> optionalBool(const Json& body, std::string_view key) {
  const auto it = body.find(key);
  if (it == body.end() || it->is_null()) return std::nullopt;
  if (!it->is_boolean()) throw HttpError(422, "请求参数无效：" + std::string(key));
  return it->get<bool>();
}

// The model a registration names: by name or client model (letter case
// ignored), else a new one for administrators.
std::int64_t modelFor(Connection& conn, const User& user, const std::string& name, const Json& body) {
  // The COLLATE NOCASE written here belongs to the client_model comparison; name is compared by
  // its column's own collation. When several models match, the lowest id wins, so the same name
  // keeps leading to the same model.
  Statement found = conn.query(
      "SELECT id FROM device_models WHERE name = ? OR client_model = ? COLLATE NOCASE ORDER BY id LIMIT 1",
      name, name);
  if (found.step()) return found.int64(0);
  // From here on the name is unknown. For other roles that is an error, so a mistyped name from a
  // collector does not become a catalogue entry.
  if (!hasRole(user, kModelAddingRoles)) throw HttpError(400, "未知设备型号：" + name);
  const std::string vendor = trimmed(optionalString(body, "vendor").value_or(""));
  const std::string kit = optionalString(body, "kit").value_or("");
  if (vendor.empty()) throw HttpError(400, std::string("新增型号需填写厂商"));
  // A missing kit was turned into an empty string above, so it fails this check just as a wrong
  // value does.
  if (kit != "stereo" && kit != "quad") throw HttpError(400, std::string("请选择套件（双目/四目）"));
  conn.query("INSERT INTO device_models (name, kit, vendor) VALUES (?, ?, ?)", name, kit, vendor).run();
  return conn.lastInsertId();
}

// Builds the detail of the 409 answer. Its binding_id and collector_id are the values the client
// has to send back as expected_binding_id and expected_collector_id to confirm the transfer.
Json transferConflict(Connection& conn, std::int64_t deviceId, const Binding& binding) {
  const Json device = deviceJson(conn, deviceId);
  return Json{{"code", "device_bound_to_other"},
              {"message", "设备已绑定给其他采集员：" + binding.collectorName},
              {"binding_id", binding.id},
              {"collector_id", binding.collectorId},
              {"collector_name", binding.collectorName},
              {"serial_number", device["serial_number"]},
              {"device_name", device["name"]}};
}

// The first active binding of a collector becomes the default: with none so far the new row gets
// is_default 1, and a second device gets 0. The device's former binding must be inactive by now,
// since nothing here checks it. Query and insert are two steps, so call this inside the
// transaction.
void bindToCollector(Connection& conn, std::int64_t deviceId, std::int64_t userId) {
  const bool hasDefault =
      conn.query("SELECT 1 FROM device_bindings WHERE collector_id = ? AND active = 1 AND is_default = 1",
                 userId)
          .step();
  conn.query("INSERT INTO device_bindings (device_id, collector_id, is_default, active) VALUES (?, ?, ?, 1)",
             deviceId, userId, hasDefault ? 0 : 1)
      .run();
}

// Registers a serial and binds it to the account. A device that another
// collector holds is moved only when the request confirms exactly the binding
// that the 409 answer showed.
void createDevice(ServiceContext& ctx, const httplib::Request& req, httplib::Response& res) {
  const User user = requireUser(ctx, req);
  if (!hasRole(user, kRegisteringRoles)) throw HttpError(403, std::string("只有采集员能登记设备"));
  const Json body = parseJsonObject(req);
  const std::string name = trimmed(requireString(body, "name"));
  const std::string serial = trimmed(requireString(body, "serial_number"));
  const std::string deviceType = optionalString(body, "device_type").value_or("orbbec_ego");
  // All optional members are read before the database is locked, so a malformed body fails without
  // holding up other requests.
  const bool confirm = optionalBool(body, "confirm_transfer").value_or(false);
  const auto expectedBinding = optionalInt(body, "expected_binding_id");
  const auto expectedCollector = optionalInt(body, "expected_collector_id");
  if (name.empty()) throw HttpError(400, std::string("请填写设备型号"));
  if (serial.empty()) throw HttpError(400, std::string("请填写序列号"));
  // Static, so the pattern is compiled once. regex_match has to cover the whole serial: 64
  // characters pass, while 65 or an inner space do not.
  static const std::regex kSerial(R"([A-Za-z0-9_-]{1,64})");
  if (!std::regex_match(serial, kSerial)) throw HttpError(400, std::string("序列号格式不正确"));

  Connection conn = ctx.db.lock();
  // The model, device, organization and binding changes share this transaction. A throw further
  // down, such as the 409, leaves before tx.commit(), even though the organization update may
  // already have run.
  Transaction tx(conn);
  int status = 200;
  std::optional<std::int64_t> deviceId = findDeviceBySerial(conn, serial);
  if (!deviceId) {
    const std::int64_t modelId = modelFor(conn, user, name, body);
    conn.query(
            "INSERT INTO devices (serial_number, model_id, device_type, organization_id) VALUES (?, ?, ?, ?)",
            serial, modelId, deviceType, user.organizationId)
        .run();
    deviceId = conn.lastInsertId();
    status = 201;
  } else {
    // A registered device keeps its catalogue model, whatever name was sent.
    conn.query("UPDATE devices SET organization_id = ? WHERE id = ? AND organization_id IS NULL",
               user.organizationId, *deviceId)
        .run();
  }

  // Three cases follow. If nobody holds the device, it is bound to the caller. If the caller
  // already holds it, the bindings stay as they are, so a repeated registration simply answers
  // 200. If somebody else holds it, the transfer must be confirmed.
  const std::optional<Binding> current = activeBinding(conn, *deviceId);
  if (current && current->collectorId != user.id) {
    // Both ids must match the binding as it is now. Someone who was shown binding 7 of collector 3
    // confirms with 7 and 3; if the device has since moved on under binding 9, the answer is a new
    // 409 with the new holder. An expected id that was left out is nullopt and equals no id.
    const bool confirmed =
        confirm && expectedBinding == current->id && expectedCollector == current->collectorId;
    if (!confirmed) throw HttpError(409, transferConflict(conn, *deviceId, *current));
    // The old row is kept but made inactive. Its default mark goes too; if it was the former
    // holder's default, the next device bound to them becomes the default.
    conn.query("UPDATE device_bindings SET active = 0, is_default = 0 WHERE id = ?", current->id).run();
  }
  if (!current || current->collectorId != user.id) bindToCollector(conn, *deviceId, user.id);
  // Rendered before the commit, so a failure here also keeps the changes from being committed.
  const Json device = deviceJson(conn, *deviceId);
  tx.commit();
  sendJson(res, device, status);
}

// Sorting by level first lets a client read the list in one pass from the lower level numbers up.
// Labels with the same parent follow sort_order, with the id settling ties.
void listLabels(ServiceContext& ctx, const httplib::Request& req, httplib::Response& res) {
  requireUser(ctx, req);
  Connection conn = ctx.db.lock();
  Statement st = conn.prepare(
      "SELECT id, title, name, level, parent_id FROM labels ORDER BY level, parent_id, sort_order, id");
  Json list = Json::array();
  while (st.step()) {
    Json label{{"id", st.int64(0)},
               {"title", st.text(1)},
               {"name", st.text(2)},
               {"level", st.int64(3)},
               {"parent_id", nullptr}};
    if (auto parent = st.optInt64(4)) label["parent_id"] = *parent;
    list.push_back(std::move(label));
  }
  sendJson(res, list);
}

}  // namespace

void registerDeviceRoutes(httplib::Server& server, ServiceContext& ctx) {
  {
    // The inner block releases the connection as soon as the schema is in place, before the
    // handlers need to lock it themselves.
    Connection conn = ctx.db.lock();
    ensureDeviceSchema(conn);
  }
  // Turns a handler into the two-argument callback the server expects. ctx is captured by
  // reference and must outlive the server; the function pointer is copied.
  const auto bind = [&ctx](void (*handler)(ServiceContext&, const httplib::Request&, httplib::Response&)) {
    return [&ctx, handler](const httplib::Request& req, httplib::Response& res) { handler(ctx, req, res); };
  };
  server.Get(ctx.route("/api/collect/devices/lookup"), bind(lookupDevice));
  server.Get(ctx.route("/api/collect/devices"), bind(listDevices));
  server.Post(ctx.route("/api/collect/devices"), bind(createDevice));
  server.Get(ctx.route("/api/collect/device-names"), bind(deviceNames));
  server.Get(ctx.route("/api/collect/me/devices"), bind(myDevices));
  server.Get(ctx.route("/api/collect/labels"), bind(listLabels));
}

}  // namespace vantrell::devservice
