/*
 * Keeps uploads, their files and their parts, with rows in SQLite and bytes under the data
 * directory. A part arrives either directly through putPart, or through putStorageObject followed
 * by acknowledge, which moves the stored object into the part tree. complete checks the held parts
 * against the declared size and, when a digest is known, joins them into one file; otherwise
 * joining waits until assembledSha256 needs the bytes. commit then requires completed originals
 * and can compare digests. Assembly is serialized by one process-wide mutex, and bytes are renamed
 * into place before the rows that describe them are written.
 */
#include "upload_store.h"

#include "crypto_util.h"
#include "service.h"

#include <openssl/evp.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <memory>
#include <mutex>

namespace fs = std::filesystem;

namespace vantrell::devservice {

namespace {

// Safe to run against an existing database, since each table is created only if absent. part_size
// stays NULL until initPartSize fixes it, and the composite primary keys are what let INSERT OR
// REPLACE overwrite a part that is sent again. AUTOINCREMENT also makes SQLite keep the
// sqlite_sequence table the constructor writes to.
const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS uploads (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  user_id INTEGER NOT NULL,
  session_id TEXT NOT NULL,
  status TEXT NOT NULL DEFAULT 'uploading',
  create_body TEXT NOT NULL,
  commit_body TEXT,
  validate_data INTEGER
);
CREATE TABLE IF NOT EXISTS upload_files (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  upload_id INTEGER NOT NULL REFERENCES uploads(id),
  position INTEGER NOT NULL,
  kind TEXT NOT NULL,
  role TEXT NOT NULL,
  filename TEXT NOT NULL,
  size_bytes INTEGER NOT NULL,
  sha256 TEXT NOT NULL,
  mime TEXT NOT NULL,
  part_size INTEGER,
  complete INTEGER NOT NULL DEFAULT 0,
  finalizing INTEGER NOT NULL DEFAULT 0,
  complete_sha256 TEXT,
  assembled_sha256 TEXT,
  complete_bodies TEXT NOT NULL DEFAULT '[]'
);
CREATE TABLE IF NOT EXISTS upload_parts (
  file_id INTEGER NOT NULL,
  part INTEGER NOT NULL,
  size INTEGER NOT NULL,
  etag TEXT NOT NULL,
  PRIMARY KEY (file_id, part)
);
CREATE TABLE IF NOT EXISTS upload_keys (
  user_id INTEGER NOT NULL,
  key TEXT NOT NULL,
  upload_id INTEGER NOT NULL,
  fingerprint TEXT NOT NULL,
  PRIMARY KEY (user_id, key)
);
CREATE TABLE IF NOT EXISTS storage_objects (
  upload_id INTEGER NOT NULL,
  file_id INTEGER NOT NULL,
  part INTEGER NOT NULL,
  size INTEGER NOT NULL,
  etag TEXT NOT NULL,
  PRIMARY KEY (upload_id, file_id, part)
);
)sql";

// The order here is the column numbering readFile relies on; change both together.
constexpr const char* kFileColumns =
    "id, upload_id, kind, role, filename, size_bytes, sha256, mime, part_size, complete, finalizing, "
    "assembled_sha256";

// Expects a statement already stepped onto a row selected with kFileColumns. The part size and the
// assembled digest stay empty when their columns are NULL.
StoredFile readFile(const Statement& st) {
  StoredFile file;
  file.id = st.int64(0);
  file.uploadId = st.int64(1);
  file.kind = st.text(2);
  file.role = st.text(3);
  file.filename = st.text(4);
  file.sizeBytes = st.int64(5);
  file.sha256 = st.text(6);
  file.mime = st.text(7);
  file.partSize = st.optInt64(8);
  file.complete = st.int64(9) != 0;
  file.finalizing = st.int64(10) != 0;
  file.assembledSha256 = st.optText(11);
  return file;
}

// Lowercase, high nibble first: the byte 0xaf gives "af". Digests and ETags are compared as plain
// strings, so the letter case matters.
std::string hexOf(const unsigned char* data, unsigned int size) {
  static const char* kDigits = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (unsigned int i = 0; i < size; ++i) {
    out += kDigits[data[i] >> 4];
    out += kDigits[data[i] & 0x0f];
  }
  return out;
}

std::string digestHex(const EVP_MD* md, const std::string& bytes) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int size = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &size, md, nullptr) != 1) {
    throw std::runtime_error("digest failed");
  }
  return hexOf(digest.data(), size);
}

// Keeps whatever a client sent showable: an absent value becomes JSON null, and text that is not
// JSON becomes a JSON string instead of an exception.
Json parsedOrText(const std::optional<std::string>& raw) {
  if (!raw) return nullptr;
  Json parsed = Json::parse(*raw, nullptr, false);
  return parsed.is_discarded() ? Json(*raw) : parsed;
}

}  // namespace

// Hashes in blocks of 1 MiB, so memory use does not grow with the file. Throws when the file
// cannot be opened.
std::string fileSha256Hex(const fs::path& path) {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  EVP_DigestInit_ex(md.get(), EVP_sha256(), nullptr);
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::vector<char> buffer(1 << 20);
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    // The last read usually comes up short and sets the fail state, yet still delivers bytes;
    // gcount tells how many to hash before the loop ends.
    if (in.gcount() > 0) EVP_DigestUpdate(md.get(), buffer.data(), static_cast<std::size_t>(in.gcount()));
  }
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int size = 0;
  EVP_DigestFinal_ex(md.get(), digest.data(), &size);
  return hexOf(digest.data(), size);
}

// Joins parts 1 to count in order, asking partAt for each path. A count of 0 leaves an empty
// target, which is how an empty file is assembled. A failure may leave a partial target, so
// callers pass a temporary path and rename it afterwards.
void concatenate(const fs::path& target, std::int64_t count,
                 const std::function<fs::path(std::int64_t)>& partAt) {
  // O_TRUNC discards what an earlier failed attempt left under the same temporary name.
  const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) throw std::runtime_error("cannot create " + target.string());
  for (std::int64_t number = 1; number <= count; ++number) {
    const fs::path source = partAt(number);
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
      ::close(out);
      throw std::runtime_error("cannot read " + source.string());
    }
    for (;;) {
      // Null offsets make the kernel advance both descriptors' own positions, so repeated calls
      // continue where the last one stopped and the next part lands right behind this one. One
      // call may copy less than the 1 GiB asked for; only 0 means the source is finished.
      const ssize_t copied = ::copy_file_range(in, nullptr, out, nullptr, std::size_t(1) << 30, 0);
      if (copied == 0) break;
      if (copied < 0) {
        ::close(in);
        ::close(out);
        throw std::runtime_error("cannot copy " + source.string());
      }
    }
    ::close(in);
  }
  // close can be the first call to report a delayed write error, so its result decides whether the
  // target counts as written.
  if (::close(out) != 0) throw std::runtime_error("cannot write " + target.string());
}

// The inverse of storageModeFromName; plain leaves the switch and takes the final return.
std::string storageModeName(StorageMode mode) {
  switch (mode) {
    case StorageMode::tls:
      return "tls";
    case StorageMode::none:
      return "none";
    case StorageMode::plain:
      break;
  }
  return "plain";
}

// Matches exactly, including case; an unknown name gives nullopt, leaving the caller to decide how
// to refuse it.
std::optional<StorageMode> storageModeFromName(const std::string& name) {
  if (name == "plain") return StorageMode::plain;
  if (name == "tls") return StorageMode::tls;
  if (name == "none") return StorageMode::none;
  return std::nullopt;
}

// Each getter and setter takes the mutex for one value only, so settings may change between two
// calls; code that needs a value to stay the same must read it once and keep it.
std::int64_t UploadSettings::partSize() const {
  std::lock_guard lock(m_mutex);
  return m_partSize;
}

StorageMode UploadSettings::storage() const {
  std::lock_guard lock(m_mutex);
  return m_storage;
}

int UploadSettings::presignTtlSeconds() const {
  std::lock_guard lock(m_mutex);
  return m_presignTtlSeconds;
}

void UploadSettings::setPartSize(std::int64_t bytes) {
  std::lock_guard lock(m_mutex);
  m_partSize = bytes;
}

void UploadSettings::setStorage(StorageMode mode) {
  std::lock_guard lock(m_mutex);
  m_storage = mode;
}

void UploadSettings::setPresignTtlSeconds(int seconds) {
  std::lock_guard lock(m_mutex);
  m_presignTtlSeconds = seconds;
}

// The short form of a file, which dump extends with digests and parts.
Json StoredFile::record() const {
  return Json{{"id", id},
              {"filename", filename},
              {"role", role},
              {"kind", kind},
              {"size_bytes", sizeBytes},
              {"complete", complete},
              {"finalizing", finalizing}};
}

std::string sha256Hex(const std::string& bytes) {
  return digestHex(EVP_sha256(), bytes);
}

// Gives the same hex form as the ETag putStorageObject computes while streaming, for bytes already
// in memory.
std::string md5Hex(const std::string& bytes) {
  return digestHex(EVP_md5(), bytes);
}

// Writes beside the target and renames over it, so a reader finds either the old content or the
// new, not a half-written file. The random suffix keeps two writers of the same path out of each
// other's temporary file.
void writeFileAtomically(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  const fs::path temp = path.string() + ".tmp-" + randomHex(6);
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + temp.string());
  }
  fs::rename(temp, path);
}

// Prepares the tables and the id sequence. SQLite adds a sequence row for a table on its first
// insert, so a missing row means no file was ever added; seeding 1000 makes the first file id
// 1001. On later starts the row exists and numbering carries on.
UploadStore::UploadStore(ServiceContext& ctx) : m_ctx(ctx) {
  Connection conn = ctx.db.lock();
  conn.exec(kSchema);
  // File ids start far from upload ids, so that a client mixing them up fails.
  if (!conn.query("SELECT 1 FROM sqlite_sequence WHERE name = 'upload_files'").step()) {
    conn.exec("INSERT INTO sqlite_sequence (name, seq) VALUES ('upload_files', 1000)");
  }
}

// Each file has a directory of its own for parts, and assembly removes that whole directory
// afterwards; nothing else may be kept in it.
fs::path UploadStore::partPath(std::int64_t uploadId, std::int64_t fileId, std::int64_t part) const {
  return m_ctx.dataDir / "uploads" / std::to_string(uploadId) / std::to_string(fileId) /
         ("part-" + std::to_string(part));
}

// A separate tree from partPath, so an object put into storage does not count as a part until
// acknowledge moves it.
fs::path UploadStore::storagePath(std::int64_t uploadId, std::int64_t fileId, std::int64_t part) const {
  return m_ctx.dataDir / "storage" / std::to_string(uploadId) / std::to_string(fileId) / std::to_string(part);
}

fs::path UploadStore::assembledPath(std::int64_t uploadId, std::int64_t fileId) const {
  return m_ctx.dataDir / "files" / std::to_string(uploadId) / std::to_string(fileId);
}

namespace {

// What a repeated create must agree on to name the same upload: the session
// and its files. Titles, durations and digests may be worked out anew by a
// client that restarted, so they do not count.
std::string createFingerprint(const Json& body) {
  // An array keeps the order of the files, so the same files listed differently give another
  // fingerprint. The label id counts too, next to the session id and each file's name and size.
  Json files = Json::array();
  for (const Json& file : body.at("files"))
    files.push_back(Json::array({file.at("filename"), file.at("size_bytes")}));
  return sha256Hex(Json::array({body.at("session_id"), body.at("label_id"), files}).dump());
}

}  // namespace

// Inserts the upload, its files and the optional key in one transaction. A repeat with the same
// user, key and fingerprint returns the first upload's id with the flag set to true and inserts
// nothing. Without a key, each call makes a new upload. The body must already hold the fields read
// here, because at() throws on a missing one.
UploadStore::Created UploadStore::create(std::int64_t userId, const Json& body, const std::string& rawBody,
                                         const std::optional<std::string>& idempotencyKey) {
  Connection conn = m_ctx.db.lock();
  Transaction tx(conn);
  const std::string fingerprint = idempotencyKey ? createFingerprint(body) : std::string();
  if (idempotencyKey) {
    Statement seen =
        conn.query("SELECT upload_id, fingerprint FROM upload_keys WHERE user_id = ? AND key = ?", userId,
                   *idempotencyKey);
    if (seen.step()) {
      // The same key with different content is refused, since answering with the old upload would
      // send the client's files to the wrong place.
      if (seen.text(1) != fingerprint) throw HttpError(422, std::string("Idempotency-Key 已用于另一个上传"));
      return Created{seen.int64(0), true};
    }
  }
  conn.query("INSERT INTO uploads (user_id, session_id, create_body) VALUES (?, ?, ?)", userId,
             body.at("session_id").get<std::string>(), rawBody)
      .run();
  // Read before the file inserts below, which change the last insert id.
  const std::int64_t uploadId = conn.lastInsertId();
  // Originals count from 1, leaving 0 to derived files.
  std::int64_t position = 1;
  for (const Json& file : body.at("files")) {
    conn.query(
            "INSERT INTO upload_files (upload_id, position, kind, role, filename, size_bytes, sha256, mime) "
            "VALUES (?, ?, 'original', ?, ?, ?, ?, ?)",
            uploadId, position++, file.at("role").get<std::string>(), file.at("filename").get<std::string>(),
            file.at("size_bytes").get<std::int64_t>(), file.at("sha256").get<std::string>(),
            file.at("mime").get<std::string>())
        .run();
  }
  if (idempotencyKey) {
    conn.query("INSERT INTO upload_keys (user_id, key, upload_id, fingerprint) VALUES (?, ?, ?, ?)", userId,
               *idempotencyKey, uploadId, fingerprint)
        .run();
  }
  // The key becomes visible together with the upload it names, so a retry cannot find one without
  // the other.
  tx.commit();
  return Created{uploadId, false};
}

std::optional<StoredUpload> UploadStore::upload(std::int64_t uploadId) {
  Connection conn = m_ctx.db.lock();
  Statement st = conn.query("SELECT id, user_id, session_id, status FROM uploads WHERE id = ?", uploadId);
  if (!st.step()) return std::nullopt;
  return StoredUpload{st.int64(0), st.int64(1), st.text(2), st.text(3)};
}

// An upload of another user gets the same 404 as a missing one, so the answer does not reveal that
// the id exists.
StoredUpload UploadStore::requireUpload(std::int64_t uploadId, std::int64_t userId) {
  std::optional<StoredUpload> found = upload(uploadId);
  if (!found || found->userId != userId) throw HttpError(404, std::string("上传不存在"));
  return *found;
}

// Derived files share position 0 and so come first; the id settles their order among themselves.
std::vector<StoredFile> UploadStore::files(std::int64_t uploadId) {
  Connection conn = m_ctx.db.lock();
  Statement st = conn.query(
      std::string("SELECT ") + kFileColumns + " FROM upload_files WHERE upload_id = ? ORDER BY position, id",
      uploadId);
  std::vector<StoredFile> list;
  while (st.step()) list.push_back(readFile(st));
  return list;
}

std::optional<StoredFile> UploadStore::fileById(std::int64_t fileId) {
  Connection conn = m_ctx.db.lock();
  Statement st =
      conn.query(std::string("SELECT ") + kFileColumns + " FROM upload_files WHERE id = ?", fileId);
  if (!st.step()) return std::nullopt;
  return readFile(st);
}

// An empty result has two causes: the file is not in this upload, or its part size has not been
// fixed yet.
std::optional<std::int64_t> fixedPartSize(ServiceContext& ctx, std::int64_t uploadId, std::int64_t fileId) {
  Connection conn = ctx.db.lock();
  Statement st =
      conn.query("SELECT part_size FROM upload_files WHERE id = ? AND upload_id = ?", fileId, uploadId);
  if (!st.step()) return std::nullopt;
  return st.optInt64(0);
}

// The file must belong to the upload in the request, otherwise it counts as missing. Derived files
// exist but take no parts, hence 409 rather than 404.
StoredFile UploadStore::requireFile(std::int64_t uploadId, std::int64_t fileId) {
  std::optional<StoredFile> file = fileById(fileId);
  if (!file || file->uploadId != uploadId) throw HttpError(404, std::string("文件不存在"));
  if (file->kind != "original") throw HttpError(409, std::string("派生文件不能上传"));
  return *file;
}

std::vector<StoredPart> UploadStore::parts(std::int64_t fileId) {
  Connection conn = m_ctx.db.lock();
  Statement st =
      conn.query("SELECT part, size, etag FROM upload_parts WHERE file_id = ? ORDER BY part", fileId);
  std::vector<StoredPart> list;
  while (st.step()) list.push_back(StoredPart{st.int64(0), st.int64(1), st.text(2)});
  return list;
}

// Empty means the part is not held, which differs from a held part of size 0.
std::optional<std::int64_t> UploadStore::heldPartSize(std::int64_t fileId, std::int64_t part) {
  Connection conn = m_ctx.db.lock();
  Statement st = conn.query("SELECT size FROM upload_parts WHERE file_id = ? AND part = ?", fileId, part);
  if (!st.step()) return std::nullopt;
  return st.int64(0);
}

// The first call wins. If a file was initialized with 8 and the configured size is now 16, the
// update matches no row and 8 is returned. Parts already cut to the old size therefore still fit
// the count and sizes that complete works out.
std::int64_t UploadStore::initPartSize(std::int64_t fileId, std::int64_t configured) {
  Connection conn = m_ctx.db.lock();
  conn.query("UPDATE upload_files SET part_size = ? WHERE id = ? AND part_size IS NULL", configured, fileId)
      .run();
  Statement st = conn.query("SELECT part_size FROM upload_files WHERE id = ?", fileId);
  if (!st.step()) throw HttpError(404, std::string("文件不存在"));
  return st.int64(0);
}

void UploadStore::putPart(const StoredFile& file, std::int64_t part, const std::string& bytes,
                          const std::string& etag) {
  // The bytes go to disk before the row, so a failed write does not record a part that is not
  // there. Sending the part again replaces both.
  writeFileAtomically(partPath(file.uploadId, file.id, part), bytes);
  Connection conn = m_ctx.db.lock();
  conn.query("INSERT OR REPLACE INTO upload_parts (file_id, part, size, etag) VALUES (?, ?, ?, ?)", file.id,
             part, static_cast<std::int64_t>(bytes.size()), etag)
      .run();
}

// Streams one object to disk while hashing it, so the body is not held in memory. The object
// replaces an earlier one for the same part only once it has arrived in full. The database is used
// only after the body has been read, so a slow sender does not hold it up.
UploadStore::StoredObject UploadStore::putStorageObject(std::int64_t uploadId, std::int64_t fileId,
                                                        std::int64_t part, std::int64_t maxSize,
                                                        const ChunkSource& read) {
  const fs::path path = storagePath(uploadId, fileId, part);
  fs::create_directories(path.parent_path());
  const fs::path temp = path.string() + ".tmp-" + randomHex(6);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md5(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  EVP_DigestInit_ex(md5.get(), EVP_md5(), nullptr);
  StoredObject object;
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    bool tooLarge = false;
    const bool complete = read([&](const char* data, std::size_t size) {
      // Tested before the chunk is written, so the temporary file stays within the limit: with
      // maxSize 10 and 8 bytes stored, a chunk of 3 makes 11 and stops the transfer. Exactly 10 is
      // accepted.
      if (object.size + static_cast<std::int64_t>(size) > maxSize) {
        tooLarge = true;
        return false;
      }
      EVP_DigestUpdate(md5.get(), data, size);
      out.write(data, static_cast<std::streamsize>(size));
      object.size += static_cast<std::int64_t>(size);
      return static_cast<bool>(out);
    });
    // The source stops both when the callback refuses a chunk and when the body ends early;
    // tooLarge tells the two apart and picks 413 or 400.
    if (!complete || !out) {
      out.close();
      std::error_code ignored;
      // The error code overload keeps a failed removal from replacing the HttpError thrown next.
      fs::remove(temp, ignored);
      if (tooLarge) throw HttpError(413, std::string(kPartTooLargeText));
      throw HttpError(400, std::string("IncompleteBody"));
    }
  }
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int digestSize = 0;
  EVP_DigestFinal_ex(md5.get(), digest.data(), &digestSize);
  // The ETag is the MD5 of the content in hex, and the client has to repeat it to acknowledge.
  object.etag = hexOf(digest.data(), digestSize);
  fs::rename(temp, path);
  Connection conn = m_ctx.db.lock();
  conn.query(
          "INSERT OR REPLACE INTO storage_objects (upload_id, file_id, part, size, etag) VALUES (?, ?, ?, ?, "
          "?)",
          uploadId, fileId, part, object.size, object.etag)
      .run();
  return object;
}

// Turns a stored object into a held part: checks the ETag and size, moves the file, then swaps the
// rows. The object's row is gone afterwards, which is why a repeated call is answered from
// upload_parts instead.
void UploadStore::acknowledge(const StoredFile& file, std::int64_t part, const std::string& etag) {
  std::string stored;
  std::int64_t size = 0;
  {
    Connection conn = m_ctx.db.lock();
    Statement st =
        conn.query("SELECT size, etag FROM storage_objects WHERE upload_id = ? AND file_id = ? AND part = ?",
                   file.uploadId, file.id, part);
    if (!st.step()) {
      // Acknowledged before: answering again keeps a retried ack harmless.
      Statement held =
          conn.query("SELECT etag FROM upload_parts WHERE file_id = ? AND part = ?", file.id, part);
      if (held.step() && held.text(0) == etag) return;
      throw HttpError(400, std::string("分片尚未上传到存储"));
    }
    size = st.int64(0);
    stored = st.text(1);
  }
  if (stored != etag) throw HttpError(400, std::string("ETag 不匹配"));
  // Checked only once a part size is fixed. A shorter part passes here, and complete decides later
  // whether its size is right for its position.
  if (file.partSize && size > *file.partSize) throw HttpError(400, std::string("分片超过分片大小"));
  const fs::path from = storagePath(file.uploadId, file.id, part);
  const fs::path to = partPath(file.uploadId, file.id, part);
  fs::create_directories(to.parent_path());
  // A rename moves the bytes without copying them, which needs both trees on one filesystem; both
  // lie under the data directory.
  fs::rename(from, to);
  Connection conn = m_ctx.db.lock();
  // Both changes commit together, so the part is not listed as held and as waiting in storage at
  // once.
  Transaction tx(conn);
  conn.query("INSERT OR REPLACE INTO upload_parts (file_id, part, size, etag) VALUES (?, ?, ?, ?)", file.id,
             part, size, etag)
      .run();
  conn.query("DELETE FROM storage_objects WHERE upload_id = ? AND file_id = ? AND part = ?", file.uploadId,
             file.id, part)
      .run();
  tx.commit();
}

namespace {

// One assembly at a time: it reads and removes the part files. Recursive: a
// completion asks for the digest of a file it may assemble on the way.
std::recursive_mutex& assemblyMutex() {
  // A function-local static is created on first use and shared by all stores in the process.
  static std::recursive_mutex mutex;
  return mutex;
}

// Rounds up: 20 bytes in parts of 8 give (20 + 7) / 8 = 3. An empty file has no parts. The part
// size must be positive.
std::int64_t partCount(const StoredFile& file, std::int64_t partSize) {
  return file.sizeBytes == 0 ? 0 : (file.sizeBytes + partSize - 1) / partSize;
}

}  // namespace

// Joins the parts if that has not been done yet. The parts must all be present, because
// concatenate throws on the first one it cannot open.
void UploadStore::ensureAssembled(const StoredFile& file) {
  std::lock_guard lock(assemblyMutex());
  const fs::path target = assembledPath(file.uploadId, file.id);
  // The target appears only through a rename after a full copy, so its existence is enough to show
  // the work is done.
  if (fs::exists(target)) return;
  const std::int64_t partSize = file.partSize.value_or(UploadSettings::kDefaultPartSize);
  fs::create_directories(target.parent_path());
  const fs::path temp = target.string() + ".tmp";
  concatenate(temp, partCount(file, partSize),
              [&](std::int64_t number) { return partPath(file.uploadId, file.id, number); });
  fs::rename(temp, target);
  std::error_code ignored;
  // Parts go only after the joined file is in place. A failed cleanup is ignored, as it merely
  // leaves files that are no longer needed. The rows in upload_parts remain.
  fs::remove_all(partPath(file.uploadId, file.id, 1).parent_path(), ignored);
}

// Finishes a file whose parts have been sent. The lock is held throughout, so a second completion
// of the same file waits and then takes the already-complete path. An empty sha256 means the
// client sent no digest.
Json UploadStore::complete(const StoredFile& given, const std::string& sha256, const std::string& rawBody) {
  std::lock_guard lock(assemblyMutex());
  {
    Connection conn = m_ctx.db.lock();
    Statement st = conn.query("SELECT complete_bodies FROM upload_files WHERE id = ?", given.id);
    Json bodies = st.step() ? Json::parse(st.text(0), nullptr, false) : Json::array();
    if (!bodies.is_array()) bodies = Json::array();
    // Recorded before any check, so refused attempts show up in dump as well.
    bodies.push_back(parsedOrText(rawBody));
    conn.query("UPDATE upload_files SET complete_bodies = ? WHERE id = ?", bodies.dump(), given.id).run();
  }
  // Read again under the lock, because the caller's copy may predate a completion that has just
  // finished. The row must exist.
  const StoredFile file = *fileById(given.id);
  if (file.complete) {
    // A repeated completion succeeds unless it brings a digest that does not match. This may
    // assemble the file and so take the mutex again on the same thread.
    if (!sha256.empty() && sha256 != assembledSha256(file))
      throw HttpError(400, "SHA-256 校验失败：" + file.filename);
    return Json{{"id", file.id}, {"complete", true}};
  }

  const std::int64_t partSize = file.partSize.value_or(UploadSettings::kDefaultPartSize);
  // An empty file needs no parts and may be completed without a part size; anything larger must
  // have been initialized.
  if (!file.partSize && file.sizeBytes > 0) throw HttpError(409, std::string("文件未初始化"));
  const std::int64_t count = partCount(file, partSize);
  const std::vector<StoredPart> held = parts(file.id);
  Json missing = Json::array();
  for (std::int64_t number = 1; number <= count; ++number) {
    // All parts but the last must be full. For 20 bytes in parts of 8, parts 1 and 2 need 8 and
    // part 3 needs 20 - 16 = 4. A part of the wrong size is reported as missing, so the client
    // sends it again.
    const std::int64_t expected = number < count ? partSize : file.sizeBytes - partSize * (count - 1);
    const auto it =
        std::find_if(held.begin(), held.end(), [&](const StoredPart& p) { return p.part == number; });
    if (it == held.end() || it->size != expected) missing.push_back(number);
  }
  // Parts numbered past the end are refused too, and then the missing_parts list may be empty.
  const bool extra =
      std::any_of(held.begin(), held.end(), [&](const StoredPart& p) { return p.part > count; });
  if (!missing.empty() || extra) {
    throw HttpError(400, Json{{"message", "分片不完整：" + file.filename}, {"missing_parts", missing}});
  }

  // Without a digest to check, completion only records the parts, as an object
  // store completing a multipart upload would; the bytes are put together when
  // first needed (a digest asked for later, a validating commit).
  if (sha256.empty() && file.sha256.empty()) {
    Connection conn = m_ctx.db.lock();
    conn.query("UPDATE upload_files SET complete = 1, finalizing = 0, complete_sha256 = NULL WHERE id = ?",
               file.id)
        .run();
    return Json{{"id", file.id}, {"complete", true}};
  }

  // Parts are concatenated in the kernel; the digest checks the result.
  const fs::path target = assembledPath(file.uploadId, file.id);
  fs::create_directories(target.parent_path());
  const fs::path temp = target.string() + ".tmp";
  concatenate(temp, count, [&](std::int64_t number) { return partPath(file.uploadId, file.id, number); });
  std::optional<std::string> digest;
  if (!sha256.empty() || !file.sha256.empty()) {
    digest = fileSha256Hex(temp);
    // The digest from this request and the one declared at creation must each match when given.
    // The check runs on the temporary file, and the parts are still there, so a client can replace
    // a bad part and complete again.
    if ((!sha256.empty() && sha256 != *digest) || (!file.sha256.empty() && file.sha256 != *digest)) {
      std::error_code ignored;
      fs::remove(temp, ignored);
      throw HttpError(400, "SHA-256 校验失败：" + file.filename);
    }
  }
  fs::rename(temp, target);
  {
    Connection conn = m_ctx.db.lock();
    // complete_sha256 holds only what this request claimed, NULL if nothing, while
    // assembled_sha256 holds what was computed and spares later calls the hashing.
    conn.query(
            "UPDATE upload_files SET complete = 1, finalizing = 0, complete_sha256 = ?, assembled_sha256 = ? "
            "WHERE id = ?",
            sha256.empty() ? std::optional<std::string>() : std::optional<std::string>(sha256), digest,
            file.id)
        .run();
  }
  std::error_code ignored;
  fs::remove_all(partPath(file.uploadId, file.id, 1).parent_path(), ignored);
  return Json{{"id", file.id}, {"complete", true}};
}

// Returns the digest in the given record if it has one; otherwise assembles the file, hashes it
// and stores the result. The record itself is not updated, so reusing the same copy hashes again.
std::string UploadStore::assembledSha256(const StoredFile& file) {
  if (file.assembledSha256) return *file.assembledSha256;
  ensureAssembled(file);
  const std::string digest = fileSha256Hex(assembledPath(file.uploadId, file.id));
  Connection conn = m_ctx.db.lock();
  conn.query("UPDATE upload_files SET assembled_sha256 = ? WHERE id = ?", digest, file.id).run();
  return digest;
}

// Marks the upload committed once each original is complete. With validateData the content must
// match its expected digest as well; without it no file content is read. The first file that fails
// ends the call and leaves the status as it was.
void UploadStore::commit(std::int64_t uploadId, bool validateData, const std::string& rawBody) {
  {
    Connection conn = m_ctx.db.lock();
    // Stored ahead of the checks, so the body of a refused commit can still be seen in dump.
    conn.query("UPDATE uploads SET commit_body = ? WHERE id = ?", rawBody, uploadId).run();
  }
  for (const StoredFile& file : files(uploadId)) {
    // Derived files do not hold up a commit, whether complete or not.
    if (file.kind != "original") continue;
    if (!file.complete) throw HttpError(400, "仍有文件未完成上传：" + file.filename);
    if (!validateData) continue;
    std::optional<std::string> expected;
    {
      Connection conn = m_ctx.db.lock();
      Statement st = conn.query("SELECT complete_sha256 FROM upload_files WHERE id = ?", file.id);
      if (st.step()) expected = st.optText(0);
    }
    // The digest sent on completion takes precedence over the one declared at creation. With
    // neither, expected is empty and validation fails before any hashing.
    if (!expected) expected = file.sha256;
    if (expected->empty() || *expected != assembledSha256(file))
      throw HttpError(400, "数据校验失败：" + file.filename);
  }
  Connection conn = m_ctx.db.lock();
  conn.query("UPDATE uploads SET status = 'committed', validate_data = ? WHERE id = ?", validateData ? 1 : 0,
             uploadId)
      .run();
}

// Adds a row with no bytes behind it. The kind 'derived' is what makes requireFile refuse it and
// commit pass over it.
std::int64_t UploadStore::addDerivedFile(std::int64_t uploadId, const std::string& filename, bool complete) {
  Connection conn = m_ctx.db.lock();
  if (!conn.query("SELECT 1 FROM uploads WHERE id = ?", uploadId).step()) {
    throw HttpError(404, std::string("上传不存在"));
  }
  // Position 0: listed before the originals, where a careless match would pick it.
  conn.query(
          "INSERT INTO upload_files (upload_id, position, kind, role, filename, size_bytes, sha256, mime, "
          "complete) "
          "VALUES (?, 0, 'derived', 'derived', ?, 0, '', 'application/octet-stream', ?)",
          uploadId, filename, complete ? 1 : 0)
      .run();
  return conn.lastInsertId();
}

void UploadStore::setFinalizing(std::int64_t fileId, bool finalizing) {
  Connection conn = m_ctx.db.lock();
  conn.query("UPDATE upload_files SET finalizing = ? WHERE id = ?", finalizing ? 1 : 0, fileId).run();
  // SQLite counts a matched row even if the value stays the same, so 0 means the file does not
  // exist and setting the flag twice is fine.
  if (conn.changes() == 0) throw HttpError(404, std::string("文件不存在"));
}

// Gathers all that is known about an upload into one JSON object. It is not purely a read: a
// completed original without a stored digest is assembled and hashed here, which removes its part
// files.
Json UploadStore::dump(std::int64_t uploadId) {
  Json result;
  {
    Connection conn = m_ctx.db.lock();
    Statement st = conn.query(
        "SELECT id, user_id, session_id, status, create_body, commit_body, validate_data FROM uploads WHERE "
        "id = ?",
        uploadId);
    if (!st.step()) throw HttpError(404, std::string("上传不存在"));
    // commit_body and validate_data are null until a commit has written them; a refused commit
    // fills only the first.
    result = Json{{"id", st.int64(0)},
                  {"user_id", st.int64(1)},
                  {"session_id", st.text(2)},
                  {"status", st.text(3)},
                  {"create_body", parsedOrText(st.text(4))},
                  {"commit_body", parsedOrText(st.optText(5))},
                  {"validate_data", st.isNull(6) ? Json(nullptr) : Json(st.int64(6) != 0)}};
    Statement key = conn.query("SELECT key FROM upload_keys WHERE upload_id = ?", uploadId);
    result["idempotency_key"] = key.step() ? Json(key.text(0)) : Json(nullptr);
  }
  Json files = Json::array();
  for (const StoredFile& file : this->files(uploadId)) {
    Json entry = file.record();
    entry["sha256"] = file.sha256;
    entry["part_size"] = file.partSize ? Json(*file.partSize) : Json(nullptr);
    Json parts = Json::array();
    for (const StoredPart& part : this->parts(file.id))
      parts.push_back(Json{{"part", part.part}, {"size", part.size}});
    entry["parts"] = parts;
    // Only completed originals have bytes to hash; derived files and unfinished ones get null.
    const bool assembled = file.complete && file.kind == "original";
    entry["assembled_sha256"] = assembled ? Json(assembledSha256(file)) : Json(nullptr);
    // Opened after the calls above, which take connections of their own, and ended with each pass
    // of the loop.
    Connection conn = m_ctx.db.lock();
    Statement st = conn.query("SELECT complete_bodies FROM upload_files WHERE id = ?", file.id);
    entry["complete_bodies"] = st.step() ? Json::parse(st.text(0), nullptr, false) : Json::array();
    files.push_back(entry);
  }
  result["files"] = files;
  return result;
}

}  // namespace vantrell::devservice
