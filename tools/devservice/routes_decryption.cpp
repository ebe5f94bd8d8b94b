// Decryption permission and keys: per device a private key, per account and
// device a permission to preview and one to export.
#include "routes.h"

#include "accounts.h"
#include "demo_device_key.h"
#include "device_keys.h"
#include "http_util.h"
#include "service.h"

namespace vantrell::devservice {

namespace {

// Serials compare without regard to ASCII case in both tables, so "ab12" and "AB12" name one
// device. Permissions have no foreign key to the keys, so one can be stored before its device has
// a key. The column allowed is the export permission.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS decryption_device_keys (
  serial TEXT PRIMARY KEY COLLATE NOCASE,
  private_key_pem TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS decryption_permissions (
  user_id INTEGER NOT NULL,
  serial TEXT NOT NULL COLLATE NOCASE,
  preview_allowed INTEGER NOT NULL,
  allowed INTEGER NOT NULL,
  PRIMARY KEY (user_id, serial)
);
)sql";

// The seed: the demo collector may preview and export the demo device; nobody else may.
constexpr std::int64_t kDemoUserId = 1;

// The serial is the spelling in the table, which may differ in case from the one requested.
struct DeviceKey {
  std::string serial;  // as recorded
  std::string privateKeyPem;
};

// Both default to false, so an account without a row for the device may do nothing. The two are
// independent: export does not imply preview.
struct Permission {
  bool preview = false;
  bool exportAllowed = false;
};

// The serial is the primary key, so there is at most one row and a single step is enough.
std::optional<DeviceKey> findDeviceKey(Connection& conn, const std::string& serial) {
  Statement st =
      conn.query("SELECT serial, private_key_pem FROM decryption_device_keys WHERE serial = ?", serial);
  if (!st.step()) return std::nullopt;
  return DeviceKey{st.text(0), st.text(1)};
}

Permission permissionOf(Connection& conn, std::int64_t userId, const std::string& serial) {
  Statement st = conn.query(
      "SELECT preview_allowed, allowed FROM decryption_permissions WHERE user_id = ? AND serial = ?", userId,
      serial);
  if (!st.step()) return {};
  return Permission{st.int64(0) != 0, st.int64(1) != 0};
}

// The trimmed "sn" of the request; one that is blank after trimming is refused with 400.
std::string requestedSerial(const Json& body) {
  const std::string serial = trimmed(requireString(body, "sn"));
  if (serial.empty()) throw HttpError(400, std::string("请填写设备 SN"));
  return serial;
}

// The device with its key, or 404.
DeviceKey requireDeviceKey(Connection& conn, const std::string& serial) {
  std::optional<DeviceKey> device = findDeviceKey(conn, serial);
  if (!device) throw HttpError(404, std::string("设备不存在或未配置设备密钥"));
  return *device;
}

void permission(ServiceContext& ctx, const httplib::Request& req, httplib::Response& res) {
  const User user = requireUser(ctx, req);
  const std::string serial = requestedSerial(parseJsonObject(req));
  Connection conn = ctx.db.lock();
  const std::optional<DeviceKey> device = findDeviceKey(conn, serial);
  // An unknown device (or one without a key) is answered, not refused: nothing
  // is allowed and no serial is confirmed.
  if (!device) {
    sendJson(res, Json{{"sn", ""}, {"preview_allowed", false}, {"allowed", false}});
    return;
  }
  const Permission granted = permissionOf(conn, user.id, device->serial);
  // Answers with the recorded spelling: a request for "ab12" returns "AB12" if the key was
  // registered that way.
  sendJson(
      res,
      Json{{"sn", device->serial}, {"preview_allowed", granted.preview}, {"allowed", granted.exportAllowed}});
}

// Unwraps the task key in the client's envelope with the device's private key, which itself stays
// in the service. Refusals come in order: 404 for a device without a key, 403 without preview
// permission, 400 when the envelope does not open with this key.
void previewKey(ServiceContext& ctx, const httplib::Request& req, httplib::Response& res) {
  const User user = requireUser(ctx, req);
  const Json body = parseJsonObject(req);
  const std::string serial = requestedSerial(body);
  const std::string envelope = trimmed(requireString(body, "envelope_base64"));
  // Declared outside the block so the key outlives the connection; unwrapping below then runs
  // without holding one.
  DeviceKey device;
  {
    Connection conn = ctx.db.lock();
    device = requireDeviceKey(conn, serial);
    if (!permissionOf(conn, user.id, device.serial).preview)
      throw HttpError(403, std::string("当前账号无此设备的预览权限"));
  }
  const std::optional<std::string> key = unwrapEnvelope(device.privateKeyPem, envelope);
  if (!key) throw HttpError(400, std::string("任务密钥解封失败，请核对设备及 batch.key"));
  sendJson(res, Json{{"sn", device.serial}, {"algorithm", "AES-128-GCM"}, {"key_base64", *key}});
}

// Hands out the device's private key itself, so it asks for the export permission; preview
// permission alone gets 403.
void privateKey(ServiceContext& ctx, const httplib::Request& req, httplib::Response& res) {
  const User user = requireUser(ctx, req);
  const std::string serial = requestedSerial(parseJsonObject(req));
  Connection conn = ctx.db.lock();
  const DeviceKey device = requireDeviceKey(conn, serial);
  if (!permissionOf(conn, user.id, device.serial).exportAllowed)
    throw HttpError(403, std::string("当前账号无此设备的解密导出权限"));
  // Not JSON: the key itself, as PEM text.
  res.status = 200;
  res.set_content(device.privateKeyPem, "application/x-pem-file; charset=utf-8");
}

// Control endpoints for tests and demos (outside the base path).
void registerControls(httplib::Server& server, ServiceContext& ctx) {
  server.Post("/__dev/device-keys", [&ctx](const httplib::Request& req, httplib::Response& res) {
    const Json body = parseJsonObject(req);
    const std::string serial = trimmed(requireString(body, "serial"));
    const std::string pem = requireString(body, "private_key_pem");
    if (serial.empty()) throw HttpError(422, std::string("请求参数无效：serial"));
    // Checked before storing, because previewKey and privateKey later use the stored text as it
    // is.
    if (!isDevicePrivateKey(pem)) throw HttpError(422, std::string("请求参数无效：private_key_pem"));
    Connection conn = ctx.db.lock();
    // A conflict replaces the key but keeps the recorded serial: posting "AB12" and then "ab12"
    // leaves one row, "AB12", with the second key.
    conn.query(
            "INSERT INTO decryption_device_keys (serial, private_key_pem) VALUES (?, ?) "
            "ON CONFLICT(serial) DO UPDATE SET private_key_pem = excluded.private_key_pem",
            serial, pem)
        .run();
    // Looked up again to return the recorded spelling; the row was just written, so the lookup
    // finds it.
    sendJson(res, Json{{"serial", findDeviceKey(conn, serial)->serial}});
  });

  // The PEM of a registered device key, so that demo folders can be made with it.
  server.Get("/__dev/device-keys", [&ctx](const httplib::Request& req, httplib::Response& res) {
    Connection conn = ctx.db.lock();
    const std::optional<DeviceKey> device = findDeviceKey(conn, trimmed(req.get_param_value("serial")));
    if (!device) throw HttpError(404, std::string("设备不存在或未配置设备密钥"));
    res.set_content(device->privateKeyPem, "application/x-pem-file; charset=utf-8");
  });

  server.Post("/__dev/decryption-permissions", [&ctx](const httplib::Request& req, httplib::Response& res) {
    const Json body = parseJsonObject(req);
    const std::string username = trimmed(requireString(body, "username"));
    const std::string serial = trimmed(requireString(body, "serial"));
    // Both flags are required and must be JSON booleans: a missing flag, 1 or "true" answers 422.
    // A call therefore sets both permissions and cannot leave one unchanged by omission.
    const auto flag = [&body](const char* key) {
      const auto it = body.find(key);
      if (it == body.end() || !it->is_boolean()) throw HttpError(422, "请求参数无效：" + std::string(key));
      return it->get<bool>();
    };
    const bool preview = flag("preview_allowed");
    const bool exportAllowed = flag("allowed");
    if (serial.empty()) throw HttpError(422, std::string("请求参数无效：serial"));
    Connection conn = ctx.db.lock();
    const std::optional<User> user = findUserByLogin(conn, username);
    if (!user) throw HttpError(404, std::string("用户不存在"));
    // One row per user and serial, overwritten on repeat. Whether the serial has a key is not
    // checked; until it has one, permission() still answers false for both.
    conn.query(
            "INSERT INTO decryption_permissions (user_id, serial, preview_allowed, allowed) VALUES (?, ?, ?, "
            "?) "
            "ON CONFLICT(user_id, serial) DO UPDATE SET preview_allowed = excluded.preview_allowed, "
            "allowed = excluded.allowed",
            user->id, serial, preview ? 1 : 0, exportAllowed ? 1 : 0)
        .run();
    // The serial is echoed as sent, not in the recorded spelling that permission() returns.
    sendJson(res, Json{{"username", user->username},
                       {"serial", serial},
                       {"preview_allowed", preview},
                       {"allowed", exportAllowed}});
  });
}

}  // namespace

// Creates the tables and seeds the demo device before adding the routes, since the handlers query
// those tables without creating them.
void registerDecryptionRoutes(httplib::Server& server, ServiceContext& ctx) {
  {
    Connection conn = ctx.db.lock();
    conn.exec(kSchema);
    // OR IGNORE leaves an existing row alone, so a key replaced through /__dev/device-keys is not
    // reset to the demo key when this runs again on the same database.
    conn.query("INSERT OR IGNORE INTO decryption_device_keys (serial, private_key_pem) VALUES (?, ?)",
               kDemoDeviceSerial, kDemoDevicePrivateKeyPem)
        .run();
    // Likewise keeps a permission that was changed or withdrawn through the control endpoint; the
    // 1, 1 applies when no row exists yet.
    conn.query(
            "INSERT OR IGNORE INTO decryption_permissions (user_id, serial, preview_allowed, allowed) "
            "VALUES (?, ?, 1, 1)",
            kDemoUserId, kDemoDeviceSerial)
        .run();
  }
  // Adapts the handler functions to httplib's callback and keeps a reference to ctx, which must
  // outlive the server.
  const auto bind = [&ctx](void (*handler)(ServiceContext&, const httplib::Request&, httplib::Response&)) {
    return [&ctx, handler](const httplib::Request& req, httplib::Response& res) { handler(ctx, req, res); };
  };
  server.Post(ctx.route("/api/customer-decryption/app-permission"), bind(permission));
  server.Post(ctx.route("/api/customer-decryption/app-preview-key"), bind(previewKey));
  server.Post(ctx.route("/api/customer-decryption/app-private-key"), bind(privateKey));
  registerControls(server, ctx);
}

}  // namespace vantrell::devservice
