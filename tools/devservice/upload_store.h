#pragma once

#include "db.h"
#include "http_util.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vantrell::devservice {

struct ServiceContext;

// Which storage listener the part-URL endpoint hands out.
enum class StorageMode { plain, tls, none };

std::string storageModeName(StorageMode mode);
std::optional<StorageMode> storageModeFromName(const std::string& name);

// Upload settings that tests change while the service runs.
class UploadSettings {
 public:
  static constexpr std::int64_t kDefaultPartSize = 32LL * 1024 * 1024;

  std::int64_t partSize() const;
  StorageMode storage() const;
  int presignTtlSeconds() const;
  void setPartSize(std::int64_t bytes);
  void setStorage(StorageMode mode);
  void setPresignTtlSeconds(int seconds);

 private:
  mutable std::mutex m_mutex;
  std::int64_t m_partSize = kDefaultPartSize;
  StorageMode m_storage = StorageMode::plain;
  int m_presignTtlSeconds = 900;
};

// Bytes of part bodies that reached a handler, by the way they came in.
struct PartByteCounters {
  std::atomic<std::int64_t> storage{0};
  std::atomic<std::int64_t> direct{0};
  // Bytes of parts that the service already held with that size: a resumed
  // client must never send those again.
  std::atomic<std::int64_t> redundant{0};
  void reset() {
    storage = 0;
    direct = 0;
    redundant = 0;
  }
};

// One file of an upload as the service keeps it.
struct StoredFile {
  std::int64_t id = 0;
  std::int64_t uploadId = 0;
  std::string kind;  // "original" or "derived"
  std::string role;
  std::string filename;
  std::int64_t sizeBytes = 0;
  std::string sha256;  // from the create request; may be empty
  std::string mime;
  std::optional<std::int64_t> partSize;  // fixed at the first init
  bool complete = false;
  bool finalizing = false;
  std::optional<std::string> assembledSha256;

  // The record the service answers in create and detail responses.
  Json record() const;
};

struct StoredUpload {
  std::int64_t id = 0;
  std::int64_t userId = 0;
  std::string sessionId;
  std::string status;  // "uploading" or "committed"
};

struct StoredPart {
  std::int64_t part = 0;
  std::int64_t size = 0;
  std::string etag;
};

// Uploads, files and parts: rows in SQLite, bytes in the data folder
// (parts under uploads/<upload>/<file>/, assembled files under files/<upload>/,
// presigned objects under storage/ until they are acknowledged).
class UploadStore {
 public:
  explicit UploadStore(ServiceContext& ctx);

  ServiceContext& ctx() { return m_ctx; }

  // Creates the upload and its files from a checked create request. With an
  // idempotency key the account has used before, nothing is created: the
  // answer names the upload made for it then (`replayed`). The same key with
  // another session or other files is HttpError 422.
  struct Created {
    std::int64_t id = 0;
    bool replayed = false;
  };
  Created create(std::int64_t userId, const Json& body, const std::string& rawBody,
                 const std::optional<std::string>& idempotencyKey = std::nullopt);
  std::optional<StoredUpload> upload(std::int64_t uploadId);
  // The upload owned by `userId`, or HttpError 404.
  StoredUpload requireUpload(std::int64_t uploadId, std::int64_t userId);
  std::vector<StoredFile> files(std::int64_t uploadId);
  // The file of the upload, or HttpError 404.
  StoredFile requireFile(std::int64_t uploadId, std::int64_t fileId);
  std::optional<StoredFile> fileById(std::int64_t fileId);
  std::vector<StoredPart> parts(std::int64_t fileId);
  std::optional<std::int64_t> heldPartSize(std::int64_t fileId, std::int64_t part);

  // Fixes the file's part size on its first init and returns it.
  std::int64_t initPartSize(std::int64_t fileId, std::int64_t configured);
  // Stores a part's bytes (replacing an earlier copy) and records it.
  void putPart(const StoredFile& file, std::int64_t part, const std::string& bytes, const std::string& etag);
  // Moves an acknowledged storage object into the parts; HttpError 400 when it
  // is missing or its ETag differs.
  void acknowledge(const StoredFile& file, std::int64_t part, const std::string& etag);
  // Assembles the parts into the file, checks size and digests and marks it
  // complete; HttpError 400 on gaps, size or digest mismatch.
  Json complete(const StoredFile& file, const std::string& sha256, const std::string& rawBody);
  void commit(std::int64_t uploadId, bool validateData, const std::string& rawBody);

  // Presigned storage objects, keyed by upload/file/part, streamed to disk:
  // `read` hands every chunk of the body to its sink (which answers false to
  // stop) and answers whether the whole body arrived. A body past `maxSize`
  // (one sent without its length) is HttpError 413.
  using ChunkSink = std::function<bool(const char*, std::size_t)>;
  using ChunkSource = std::function<bool(const ChunkSink&)>;
  struct StoredObject {
    std::string etag;
    std::int64_t size = 0;
  };
  StoredObject putStorageObject(std::int64_t uploadId, std::int64_t fileId, std::int64_t part,
                                std::int64_t maxSize, const ChunkSource& read);
  // The digest of an assembled file, computed once when first needed.
  std::string assembledSha256(const StoredFile& file);

  // Test controls.
  std::int64_t addDerivedFile(std::int64_t uploadId, const std::string& filename, bool complete);
  void setFinalizing(std::int64_t fileId, bool finalizing);
  // Everything known about an upload: requests as received, parts, digests.
  Json dump(std::int64_t uploadId);

 private:
  std::filesystem::path partPath(std::int64_t uploadId, std::int64_t fileId, std::int64_t part) const;
  std::filesystem::path storagePath(std::int64_t uploadId, std::int64_t fileId, std::int64_t part) const;
  std::filesystem::path assembledPath(std::int64_t uploadId, std::int64_t fileId) const;
  // Concatenates a completed file's parts when nobody has needed its bytes yet.
  void ensureAssembled(const StoredFile& file);

  ServiceContext& m_ctx;
};

// Storage's refusal of a part larger than its file's part size.
inline constexpr const char* kPartTooLargeText = "EntityTooLarge: the part is larger than its part size";

// The part size fixed at the file's first init; nullopt for a file that is
// unknown, of another upload or not initialised yet.
std::optional<std::int64_t> fixedPartSize(ServiceContext& ctx, std::int64_t uploadId, std::int64_t fileId);

// Lower-case hex digests.
std::string sha256Hex(const std::string& bytes);
std::string md5Hex(const std::string& bytes);
std::string fileSha256Hex(const std::filesystem::path& path);
// Concatenates parts 1..count (paths from `partAt`) into `target`.
void concatenate(const std::filesystem::path& target, std::int64_t count,
                 const std::function<std::filesystem::path(std::int64_t)>& partAt);
// Writes bytes to a temporary sibling and renames it into place.
void writeFileAtomically(const std::filesystem::path& path, const std::string& bytes);

}  // namespace vantrell::devservice
