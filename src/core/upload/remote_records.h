#pragma once

// The service's upload answers, checked for shape. A malformed answer raises
// FormatError with a message that names what is wrong.

#include "util/json.h"

#include <QList>
#include <QMap>
#include <QString>

#include <optional>

namespace vantrell {

// One element of `files` in the create and detail answers.
struct RemoteFileRecord {
  std::optional<qint64> id;  // null in the answer gives none
  QString filename;
  QString kind;
  bool complete = false;  // only JSON true counts
};

// The `files` member of a create or detail answer (absent or null: none).
QList<RemoteFileRecord> remoteFileRecords(const Json& answer);

// The first record with exactly this file name that is not of kind "derived"
// (server-made files never stand for local ones); nullptr when there is none.
const RemoteFileRecord* _matchFile(const QList<RemoteFileRecord>& records, const QString& filename);

// The whole-number `id` of a create answer.
qint64 createdUploadId(const Json& answer);

// The answer of a file init.
struct InitAnswer {
  static constexpr qint64 kDefaultPartSize = 33554432;  // 32 MiB
  static constexpr qint64 kMaxPartSize = 5LL * 1024 * 1024 * 1024;

  bool complete = false;
  bool finalizing = false;
  QMap<qint64, qint64> parts;  // part number -> size held by the service
  qint64 partSize = kDefaultPartSize;

  static InitAnswer fromJson(const Json& answer);
};

// Where one part goes: a presigned URL with its headers, or nowhere (empty url).
struct PartTarget {
  QString url;
  Json headers = Json::object();

  static PartTarget fromJson(const Json& answer);
};

}  // namespace vantrell
