/*
 * Serves uploads whose files are sent in numbered parts: create the upload, initialise a file,
 * send its parts, complete the file, commit the upload. The handlers check the caller, the path
 * ids and the body, and leave the state to UploadStore. Part bytes arrive either through putPart
 * or at a storage URL that partUrl hands out, after which the client reports the ETag through
 * ackPart. One Uploads object with the store, settings, byte counters and storage listeners is
 * shared by all these routes. The routes under /__dev let tests read and change that state.
 */
#include "routes.h"

#include "accounts.h"
#include "http_util.h"
#include "service.h"
#include "storage_listener.h"
#include "upload_store.h"

#include <algorithm>
#include <memory>
#include <regex>
#include <set>

namespace vantrell::devservice {

namespace {

// Part numbers run from 1 to this value, the same range as in S3 multipart uploads.
constexpr std::int64_t kMaxPartNumber = 10000;
// S3's limit; larger parts are a client asking for trouble.
constexpr std::int64_t kMaxPartSize = 5LL * 1024 * 1024 * 1024;

// Everything the upload routes share; held by every route so it lives as long
// as the server, and stops the storage listeners when the server goes away.
struct Uploads {
  // The order of the members matters. storage takes references to store and counters, so both must
  // be declared before it. Being last, it is also destroyed first, which joins the listener
  // threads before the objects they use are gone.
  explicit Uploads(ServiceContext& ctx) : store(ctx), storage(ctx, store, counters) {}
  UploadStore store;
  UploadSettings settings;
  PartByteCounters counters;
  StorageListeners storage;
};

using Handler = std::function<void(Uploads&, const httplib::Request&, httplib::Response&)>;

// The index counts the groups of the route pattern from 1. The patterns let only digits through,
// so what fails here is a number too large for 64 bits: 99999999999999999999 makes stoll throw and
// becomes a 404, like an id that doesn't exist.
std::int64_t pathNumber(const httplib::Request& req, std::size_t index) {
  try {
    return std::stoll(req.matches[index].str());
  } catch (const std::exception&) {
    throw HttpError(404, std::string("资源不存在"));
  }
}

// Makes an optional integer mandatory: where optionalInt reports no value, this answers 422 and
// names the key.
std::int64_t requireInt(const Json& body, std::string_view key) {
  const std::optional<std::int64_t> value = optionalInt(body, key);
  if (!value) throw HttpError(422, "请求参数无效：" + std::string(key));
  return *value;
}

// Only lower-case digits pass, so a digest written in capitals is refused.
bool isSha256Hex(const std::string& text) {
  static const std::regex kHex("[0-9a-f]{64}");
  return std::regex_match(text, kHex);
}

// The create request checked member by member.
void checkCreateBody(const Json& body) {
  // Where a result below is cast to void, the call is made for its check alone. Nothing is
  // converted or filled in here; createUpload passes the same body on to the store.
  if (trimmed(requireString(body, "session_id")).empty())
    throw HttpError(400, std::string("缺少采集会话编号"));
  if (requireInt(body, "label_id") <= 0) throw HttpError(400, std::string("标签无效"));
  (void)optionalInt(body, "format_template_id");
  (void)requireString(body, "title");
  (void)requireString(body, "serial_number");
  if (requireInt(body, "duration_sec") < 0) throw HttpError(422, std::string("请求参数无效：duration_sec"));
  const auto files = body.find("files");
  if (files == body.end() || !files->is_array()) throw HttpError(422, std::string("请求参数无效：files"));
  if (files->empty()) throw HttpError(400, std::string("上传至少需要一个文件"));
  // Catches two files of the same name within one request. Names are compared exactly, so a.bin
  // and A.bin count as different files.
  std::set<std::string> names;
  for (const Json& file : *files) {
    if (!file.is_object()) throw HttpError(422, std::string("请求参数无效：files"));
    (void)requireString(file, "role");
    (void)requireString(file, "mime");
    const std::string filename = requireString(file, "filename");
    // Without a slash the name stays a single path component; dir/a.bin is refused.
    if (filename.empty() || filename.find('/') != std::string::npos) {
      throw HttpError(400, "文件名无效：" + filename);
    }
    if (!names.insert(filename).second) throw HttpError(400, "文件名重复：" + filename);
    // Zero is allowed, so an empty file can be part of an upload.
    if (requireInt(file, "size_bytes") < 0) throw HttpError(422, std::string("请求参数无效：size_bytes"));
    const std::string sha = requireString(file, "sha256");
    // An empty digest passes, as it does in completeFile; anything else must be a full SHA-256.
    if (!sha.empty() && !isSha256Hex(sha)) throw HttpError(422, std::string("请求参数无效：sha256"));
  }
}

Json recordsOf(const std::vector<StoredFile>& files) {
  Json list = Json::array();
  for (const StoredFile& file : files) list.push_back(file.record());
  return list;
}

// The upload of the path, owned by the caller, and its file.
struct Target {
  StoredUpload upload;
  StoredFile file;
};

// Checks from the outside in: the account, then the upload for that account, then the file within
// that upload. It relies on group 1 of the route being the upload and group 2 the file. The result
// is a snapshot; it doesn't follow changes that the handler makes afterwards.
Target requireTarget(Uploads& u, const httplib::Request& req) {
  const User user = requireUser(u.store.ctx(), req);
  Target target{u.store.requireUpload(pathNumber(req, 1), user.id), {}};
  target.file = u.store.requireFile(target.upload.id, pathNumber(req, 2));
  return target;
}

// Reads group 3 of the route. 0 and 10001 give 400, while a number that doesn't fit 64 bits has
// already become a 404 in pathNumber.
std::int64_t requirePartNumber(const httplib::Request& req) {
  const std::int64_t part = pathNumber(req, 3);
  if (part < 1 || part > kMaxPartNumber) throw HttpError(400, std::string("分片编号无效"));
  return part;
}

// Parts go only to files that were initialised and are not complete yet.
void requireWritable(const Target& target) {
  if (target.upload.status == "committed") throw HttpError(409, std::string("上传已提交"));
  // putPart dereferences partSize after this check and relies on it having a value.
  if (!target.file.partSize) throw HttpError(409, std::string("文件未初始化"));
  if (target.file.complete) throw HttpError(409, std::string("文件已完成"));
}

// The key of the Idempotency-Key header: a structured-field string ("...")
// or, as many clients send it, the bare token. nullopt without the header;
// HttpError 400 for an empty, overlong or malformed one.
std::optional<std::string> idempotencyKey(const httplib::Request& req) {
  if (!req.has_header("Idempotency-Key")) return std::nullopt;
  // With two such headers it would be unclear which key counts, so the request is refused.
  if (req.get_header_value_count("Idempotency-Key") != 1)
    throw HttpError(400, std::string("Idempotency-Key 无效"));
  std::string key = trimmed(req.get_header_value("Idempotency-Key"));
  // The quoted form is unescaped, so "abc" in quotes and a bare abc give the same key.
  if (key.size() >= 2 && key.front() == '"' && key.back() == '"') {
    std::string unquoted;
    // Runs from behind the opening quote to just before the closing one. A quote found in between
    // must have been escaped.
    for (std::size_t i = 1; i + 1 < key.size(); ++i) {
      if (key[i] == '"') throw HttpError(400, std::string("Idempotency-Key 无效"));
      if (key[i] == '\\') {
        // Moves on to the escaped character, which must be a quote or a backslash. If it turns out
        // to be the closing quote, the escape is unfinished: in "ab\" the backslash is at index 3,
        // i becomes 4, and 4 + 1 reaches the size of 5, so the key is refused.
        if (++i + 1 >= key.size() || (key[i] != '"' && key[i] != '\\'))
          throw HttpError(400, std::string("Idempotency-Key 无效"));
      }
      unquoted += key[i];
    }
    key = std::move(unquoted);
  } else if (key.find_first_of("\"\\") != std::string::npos) {
    // A key with a quote at one end only also lands here, as does a single quote character.
    throw HttpError(400, std::string("Idempotency-Key 无效"));
  }
  // Checked after unquoting, so the limit of 255 counts the key itself without quotes and escapes.
  // Spaces inside the key are allowed; control characters and bytes outside ASCII are not.
  const bool printable = std::all_of(key.begin(), key.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
  if (key.empty() || key.size() > 255 || !printable)
    throw HttpError(400, std::string("Idempotency-Key 无效"));
  return key;
}

// The header and the body are checked before create() is called, so a refused request creates
// nothing. The store gets the raw body text beside the parsed one, together with the key. The file
// records are read back from the store for a first and a repeated create alike.
void createUpload(Uploads& u, const httplib::Request& req, httplib::Response& res) {
  const User user = requireUser(u.store.ctx(), req);
  const std::optional<std::string> key = idempotencyKey(req);
  const Json body = parseJsonObject(req);
  checkCreateBody(body);
  const UploadStore::Created created = u.store.create(user.id, body, req.body, key);
  // A repeated create answers as the first one did, with the upload's state now.
  const std::string status = created.replayed ? u.store.upload(created.id)->status : "uploading";
  // Tells the client that this answer belongs to an earlier create and no new upload was made.
  if (created.replayed) res.set_header("Idempotent-Replayed", "true");
  sendJson(res,
           Json{{"id", created.id}, {"status", status}, {"files", recordsOf(u.store.files(created.id))}});
}

void uploadDetail(Uploads& u, const httplib::Request& req, httplib::Response& res) {
  const User user = requireUser(u.store.ctx(), req);
  const StoredUpload upload = u.store.requireUpload(pathNumber(req, 1), user.id);
  sendJson(res, Json{{"id", upload.id},
                     {"status", upload.status},
                     {"session_id", upload.sessionId},
                     {"files", recordsOf(u.store.files(upload.id))}});
}

// Also serves to resume: the parts in the answer are those already held, so the client needs to
// send only the others. For a complete file the list stays empty, and the client has to go by the
// complete flag.
void initFile(Uploads& u, const httplib::Request& req, httplib::Response& res) {
  const Target target = requireTarget(u, req);
  // The current setting is only what is offered to the store. The answer carries the size that
  // comes back, because the client must cut the file by the size kept for it, and putPart measures
  // bodies against that.
  const std::int64_t partSize = u.store.initPartSize(target.file.id, u.settings.partSize());
  Json parts = Json::array();
  if (!target.file.complete) {
    for (const StoredPart& part : u.store.parts(target.file.id)) {
      parts.push_back(Json{{"part", part.part}, {"size", part.size}});
    }
  }
  sendJson(res, Json{{"complete", target.file.complete},
                     {"finalizing", target.file.finalizing},
                     {"part_size", partSize},
                     {"parts", parts}});
}

void partUrl(Uploads& u, const httplib::Request& req, httplib::Response& res) {
  const Target target = requireTarget(u, req);
  const std::int64_t part = requirePartNumber(req);
  requireWritable(target);
  const StorageMode mode = u.settings.storage();
  // In this mode there is nothing to sign. The empty url tells the client so, and the PUT route
  // below takes the parts.
  if (mode == StorageMode::none) {
    sendJson(res, Json{{"part", part}, {"url", ""}});
    return;
  }
  Json answer =
      u.storage.presign(mode, target.upload.id, target.file.id, part, u.settings.presignTtlSeconds());
  // Added here so that both forms of the answer carry the part number.
  answer["part"] = part;
  sendJson(res, answer);
}

// Follows a PUT to a storage URL: the client passes on the ETag it received there. No part bytes
// go through this route.
void ackPart(Uploads& u, const httplib::Request& req, httplib::Response& res) {
  const Target target = requireTarget(u, req);
  const std::int64_t part = requirePartNumber(req);
  requireWritable(target);
  const std::string etag = requireString(parseJsonObject(req), "etag");
  u.store.acknowledge(target.file, part, etag);
  sendJson(res, Json{{"part", part}, {"etag", etag}});
}

void putPart(Uploads& u, const httplib::Request& req, httplib::Response& res) {
  const Target target = requireTarget(u, req);
  const std::int64_t part = requirePartNumber(req);
  requireWritable(target);
  // An exact comparison, so a content type with parameters after it is refused as well.
  if (req.get_header_value("Content-Type") != "application/octet-stream") {
    throw HttpError(415, std::string("Content-Type 必须为 application/octet-stream"));
  }
  if (req.body.empty()) throw HttpError(400, std::string("分片为空"));
  // Only the upper bound is checked. With a part size of 1000, a body of 1000 bytes passes and
  // 1001 is refused, while 400 passes, as the last part of a file is often shorter.
  if (static_cast<std::int64_t>(req.body.size()) > *target.file.partSize) {
    throw HttpError(400, std::string("分片超过分片大小"));
  }
  const auto size = static_cast<std::int64_t>(req.body.size());
  // Has to run before putPart: once the new part is stored, the held size would equal this one
  // each time. Sizes are compared, not contents.
  if (u.store.heldPartSize(target.file.id, part) == size) u.counters.redundant += size;
  const std::string etag = md5Hex(req.body);
  u.store.putPart(target.file, part, req.body, etag);
  // Counted only after the store has taken the part, so a part that failed to be stored adds
  // nothing here.
  u.counters.direct += size;
  sendJson(res, Json{{"part", part}, {"size", req.body.size()}, {"etag", etag}});
}

// Doesn't call requireWritable, so completing a file that is already complete also reaches the
// store, which decides on the answer.
void completeFile(Uploads& u, const httplib::Request& req, httplib::Response& res) {
  const Target target = requireTarget(u, req);
  const Json body = parseJsonObject(req);
  const std::string sha = optionalString(body, "sha256").value_or("");
  if (!sha.empty() && !isSha256Hex(sha)) throw HttpError(422, std::string("请求参数无效：sha256"));
  sendJson(res, u.store.complete(target.file, sha, req.body));
}

void commitUpload(Uploads& u, const httplib::Request& req, httplib::Response& res) {
  const User user = requireUser(u.store.ctx(), req);
  const StoredUpload upload = u.store.requireUpload(pathNumber(req, 1), user.id);
  const Json body = parseJsonObject(req);
  // There is no default for this flag: the client has to say whether it wants validation, and a
  // missing or non-boolean value is a 422.
  const auto flag = body.find("validate_data");
  if (flag == body.end() || !flag->is_boolean())
    throw HttpError(422, std::string("请求参数无效：validate_data"));
  u.store.commit(upload.id, flag->get<bool>(), req.body);
  sendJson(res, Json{{"id", upload.id}, {"status", "committed"}, {"validate_data", flag->get<bool>()}});
}

// Used for reading and for changing the settings, so the answer to a change shows the values now
// in force along with the two listener ports.
Json configJson(const Uploads& u) {
  return Json{{"part_size", u.settings.partSize()},
              {"storage", storageModeName(u.settings.storage())},
              {"presign_ttl_seconds", u.settings.presignTtlSeconds()},
              {"storage_port", u.storage.plainPort()},
              {"storage_tls_port", u.storage.tlsPort()}};
}

// Each member is optional, and one that is left out keeps its setting. They are checked and
// applied one after the other, in the order below.
void setConfig(Uploads& u, const httplib::Request& req, httplib::Response& res) {
  const Json body = parseJsonObject(req);
  if (const auto size = optionalInt(body, "part_size")) {
    if (*size < 1 || *size > kMaxPartSize) throw HttpError(422, std::string("请求参数无效：part_size"));
    u.settings.setPartSize(*size);
  }
  if (const auto name = optionalString(body, "storage")) {
    const auto mode = storageModeFromName(*name);
    if (!mode) throw HttpError(422, std::string("请求参数无效：storage"));
    u.settings.setStorage(*mode);
  }
  if (const auto ttl = optionalInt(body, "presign_ttl_seconds")) {
    u.settings.setPresignTtlSeconds(static_cast<int>(*ttl));
  }
  sendJson(res, configJson(u));
}

void addDerived(Uploads& u, const httplib::Request& req, httplib::Response& res) {
  const Json body = parseJsonObject(req);
  const auto complete = body.find("complete");
  // Only a literal true counts as complete; a missing member or one of another type counts as
  // false.
  const bool isComplete = complete != body.end() && complete->is_boolean() && complete->get<bool>();
  sendJson(
      res,
      Json{{"id", u.store.addDerivedFile(pathNumber(req, 1), requireString(body, "filename"), isComplete)}});
}

// The number in this path is a file id, not an upload id as in most other routes. Clients see the
// flag as finalizing in the answer of initFile.
void setFinalizing(Uploads& u, const httplib::Request& req, httplib::Response& res) {
  const Json body = parseJsonObject(req);
  const auto flag = body.find("finalizing");
  if (flag == body.end() || !flag->is_boolean())
    throw HttpError(422, std::string("请求参数无效：finalizing"));
  u.store.setFinalizing(pathNumber(req, 1), flag->get<bool>());
  sendJson(res, Json{{"finalizing", flag->get<bool>()}});
}

}  // namespace

void registerUploadRoutes(httplib::Server& server, ServiceContext& ctx) {
  // Constructing this also starts the storage listeners, so their ports are known before a route
  // can hand out a URL. If they cannot be set up, the constructor throws and no upload route is
  // added.
  auto uploads = std::make_shared<Uploads>(ctx);
  // The handler is a std::function, so the named functions and the lambdas further down both fit.
  // Each route holds its own reference to the shared object.
  const auto bind = [uploads](Handler handler) {
    return [uploads, handler](const httplib::Request& req, httplib::Response& res) {
      handler(*uploads, req, res);
    };
  };
  // The two groups are those requireTarget reads. A part group appended to this pattern becomes
  // group 3, where requirePartNumber looks for it.
  const std::string file = R"(/api/collect/uploads/(\d+)/files/(\d+))";
  server.Post(ctx.route("/api/collect/uploads"), bind(createUpload));
  server.Get(ctx.route(R"(/api/collect/uploads/(\d+)/detail)"), bind(uploadDetail));
  server.Post(ctx.route(file + "/init"), bind(initFile));
  // GET and PUT share this path: GET hands out the storage URL for a part, PUT takes its bytes
  // directly.
  server.Get(ctx.route(file + R"(/parts/(\d+))"), bind(partUrl));
  server.Put(ctx.route(file + R"(/parts/(\d+))"), bind(putPart));
  server.Post(ctx.route(file + R"(/parts/(\d+)/ack)"), bind(ackPart));
  server.Post(ctx.route(file + "/complete"), bind(completeFile));
  server.Post(ctx.route(R"(/api/collect/uploads/(\d+)/commit)"), bind(commitUpload));

  // Test controls.
  server.Get("/__dev/uploads/config", bind([](Uploads& u, const httplib::Request&, httplib::Response& res) {
               sendJson(res, configJson(u));
             }));
  server.Post("/__dev/uploads/config", bind(setConfig));
  server.Get("/__dev/uploads/bytes", bind([](Uploads& u, const httplib::Request&, httplib::Response& res) {
               // Each counter is read once into a local, so total is the sum of the two figures
               // shown even while parts are coming in.
               const std::int64_t storage = u.counters.storage;
               const std::int64_t direct = u.counters.direct;
               const std::int64_t redundant = u.counters.redundant;
               sendJson(res, Json{{"storage", storage},
                                  {"direct", direct},
                                  {"total", storage + direct},
                                  {"redundant", redundant}});
             }));
  server.Post("/__dev/uploads/bytes/reset",
              bind([](Uploads& u, const httplib::Request&, httplib::Response& res) {
                u.counters.reset();
                sendJson(res, Json{{"reset", true}});
              }));
  server.Get(R"(/__dev/uploads/(\d+))",
             bind([](Uploads& u, const httplib::Request& req, httplib::Response& res) {
               sendJson(res, u.store.dump(pathNumber(req, 1)));
             }));
  server.Post(R"(/__dev/uploads/(\d+)/derived)", bind(addDerived));
  server.Post(R"(/__dev/uploads/files/(\d+)/finalizing)", bind(setFinalizing));
}

}  // namespace vantrell::devservice
