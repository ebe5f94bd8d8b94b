#pragma once

#include "core/capture/session_folder.h"
#include "model/models.h"
#include "service/api.h"
#include "support/devservice.h"
#include "upload/uploader.h"

#include <QMap>

#include <chrono>
#include <functional>
#include <memory>

namespace vantrell::test {

// Parts are small so that every size case fits in a few hundred KiB.
inline constexpr qint64 kPart = 64 * 1024;

// A client environment whose back-off and Retry-After waits last 1 ms.
std::shared_ptr<ApiEnvironment> fastEnvironment(const QString& baseUrl);

QString sha256Hex(const QByteArray& bytes);

// A complete stereo session folder of deterministic random bytes:
//   audio.wav         5000 bytes
//   camera_left.mp4   2 parts exactly
//   camera_right.mp4  3 parts + 1000 bytes
//   imu.csv           empty
//   meta.json         duration 12 s, serial SN-UP-1
struct UploadFolder {
  explicit UploadFolder(quint32 seed = 1, const QString& name = QStringLiteral("session"));

  QString path() const { return folder.path(); }
  // Replaces (or adds) a file.
  void put(const QString& name, const QByteArray& content);
  void remove(const QString& name);

  SessionFolder folder;
  QMap<QString, QByteArray> contents;
};

// A job for the folder as job preparation makes it (assets scanned now unless
// `withFiles` is false, label 7, stereo required roles).
std::shared_ptr<UploadJob> makeJob(const UploadFolder& folder, bool validate = false, bool withFiles = true);

// The reference service with a signed-in session client (part size kPart).
struct UploadLive {
  explicit UploadLive(std::chrono::milliseconds timeout = std::chrono::seconds(20));

  std::shared_ptr<VantrellApi> makeClient(std::chrono::milliseconds timeout) const;
  // Runs the upload to its end on the event loop; rethrows its failure.
  void run(const std::shared_ptr<UploadJob>& job, std::function<void()> onChange = {},
           UploadTuning tuning = UploadTuning());
  // The service's record of the job's file `filename`.
  Json remoteFile(const UploadJob& job, const QString& filename) const {
    return remoteFileOn(service, job, filename);
  }
  // Every file of the job assembled on the service with the local bytes.
  void expectAssembled(const UploadJob& job, const UploadFolder& folder) const {
    expectAssembledOn(service, job, folder);
  }
  static Json remoteFileOn(const DevService& service, const UploadJob& job, const QString& filename);
  static void expectAssembledOn(const DevService& service, const UploadJob& job, const UploadFolder& folder);

  DevService service;
  std::shared_ptr<ApiEnvironment> env;
  QString token;
  std::shared_ptr<VantrellApi> client;
};

const LocalAsset& assetNamed(const UploadJob& job, const QString& filename);

}  // namespace vantrell::test
