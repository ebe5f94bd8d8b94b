/*
 * Turns the service's JSON answers into typed records for the upload code. A member that the
 * upload depends on raises FormatError when its type or range is wrong, while optional ones that
 * are missing or null leave the record's initial value. The parsers share the small helpers at the
 * top, so null and missing mean the same wherever member() does the lookup.
 */
#include "upload/remote_records.h"

#include "util/errors.h"

#include <limits>

using namespace Qt::StringLiterals;

namespace vantrell {

namespace {

// Must never return: callers dereference pointers and optionals right after a failed check that
// ends here.
[[noreturn]] void malformed(const QString& what) {
  throw FormatError(u"Invalid service answer: "_s + what);
}

// The member when present and not null, else nullptr.
const Json* member(const Json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return nullptr;
  return &*it;
}

// Only a JSON true counts; a 1 or the text "true" reads as false, without an error.
bool isTrue(const Json& object, const char* key) {
  const Json* value = member(object, key);
  return value && value->is_boolean() && value->get<bool>();
}

// Nothing is converted: 5.0 and the text "5" both give no number.
std::optional<qint64> wholeNumber(const Json& value) {
  if (value.is_number_integer()) {
    // Unsigned values also count as integers, and one above the qint64 maximum would not survive
    // the conversion below.
    if (value.is_number_unsigned() && value.get<quint64>() > quint64(std::numeric_limits<qint64>::max()))
      return std::nullopt;
    return value.get<qint64>();
  }
  return std::nullopt;
}

}  // namespace

// One bad record rejects the whole answer, whereas an upload without "files" simply has no
// records.
QList<RemoteFileRecord> remoteFileRecords(const Json& answer) {
  if (!answer.is_object()) malformed(u"the upload is not an object"_s);
  QList<RemoteFileRecord> records;
  const Json* files = member(answer, "files");
  if (!files) return records;
  if (!files->is_array()) malformed(u"\"files\" is not a list"_s);
  for (const Json& element : *files) {
    if (!element.is_object()) malformed(u"a file record is not an object"_s);
    RemoteFileRecord record;
    const Json* filename = member(element, "filename");
    if (!filename || !filename->is_string()) malformed(u"a file record has no file name"_s);
    record.filename = qstr(filename->get<std::string>());
    if (const Json* id = member(element, "id")) {
      // The id may be absent, but one that is present has to be a whole number.
      record.id = wholeNumber(*id);
      if (!record.id) malformed(u"the id of file "_s + record.filename + u" is not a whole number"_s);
    }
    // A kind that is not a text is ignored rather than refused.
    if (const Json* kind = member(element, "kind"); kind && kind->is_string())
      record.kind = qstr(kind->get<std::string>());
    record.complete = isTrue(element, "complete");
    records.append(std::move(record));
  }
  return records;
}

// Returns the first match in list order, or nullptr. The pointer refers into `records`, so it is
// valid only while that list lives unchanged.
const RemoteFileRecord* _matchFile(const QList<RemoteFileRecord>& records, const QString& filename) {
  for (const RemoteFileRecord& record : records) {
    if (record.filename == filename && record.kind != u"derived"_s) return &record;
  }
  return nullptr;
}

qint64 createdUploadId(const Json& answer) {
  if (!answer.is_object()) malformed(u"the new upload is not an object"_s);
  const Json* id = member(answer, "id");
  const std::optional<qint64> value = id ? wholeNumber(*id) : std::nullopt;
  if (!value) malformed(u"the new upload has no whole-number id"_s);
  return *value;
}

InitAnswer InitAnswer::fromJson(const Json& answer) {
  if (!answer.is_object()) malformed(u"the file init is not an object"_s);
  InitAnswer init;
  init.complete = isTrue(answer, "complete");
  init.finalizing = isTrue(answer, "finalizing");
  if (const Json* size = member(answer, "part_size")) {
    const std::optional<qint64> value = wholeNumber(*size);
    // Zero, negative and oversized values are refused here, before the size can be used to cut a
    // file into parts.
    if (!value || *value <= 0 || *value > kMaxPartSize) malformed(u"\"part_size\" is not a usable size"_s);
    init.partSize = *value;
  }
  if (const Json* parts = member(answer, "parts")) {
    if (!parts->is_array()) malformed(u"\"parts\" is not a list"_s);
    for (const Json& element : *parts) {
      // Looked up without member(), but a null still fails, because wholeNumber() finds no number
      // in it.
      const std::optional<qint64> number =
          element.is_object() && element.contains("part") ? wholeNumber(element.at("part")) : std::nullopt;
      const std::optional<qint64> size =
          element.is_object() && element.contains("size") ? wholeNumber(element.at("size")) : std::nullopt;
      if (!number || !size) malformed(u"a held part has no whole-number \"part\" and \"size\""_s);
      // The check above has already thrown for an empty value, so the zeros given here are never
      // used.
      const qint64 key = number.value_or(0);
      init.parts.insert(key, size.value_or(0));
    }
  }
  return init;
}

PartTarget PartTarget::fromJson(const Json& answer) {
  PartTarget target;
  // A bare answer (204, or not an object) offers no URL: the part goes through the service.
  if (!answer.is_object()) return target;
  // A null or missing url leaves the target's url empty, which PartSender::send() takes as the
  // sign to use the service.
  if (const Json* url = member(answer, "url")) {
    if (!url->is_string()) malformed(u"the part \"url\" is not a text"_s);
    target.url = qstr(url->get<std::string>());
  }
  if (const Json* headers = member(answer, "headers")) {
    if (!headers->is_object()) malformed(u"the part \"headers\" are not an object"_s);
    // Kept as JSON, with the single values unchecked; only the outer object is verified here.
    target.headers = *headers;
  }
  return target;
}

}  // namespace vantrell
