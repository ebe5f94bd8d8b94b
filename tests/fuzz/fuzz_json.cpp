// JSON entry points: the parser every file, answer and stored record goes
// through, then what reads the result as a data format template, a meta or
// overview object and a stored upload job. Every input either parses within the
// depth limit and survives those readers (failing only with their own errors),
// or is refused with a reason.
#include "capture/format_template.h"
#include "capture/meta_hints.h"
#include "model/models.h"
#include "util/errors.h"
#include "util/json.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace vantrell;

namespace {

[[noreturn]] void finding(const char* what) {
  std::fprintf(stderr, "json: %s\n", what);
  std::abort();
}

int depthOf(const Json& value) {
  int deepest = 0;
  if (value.is_array() || value.is_object())
    for (const Json& element : value) deepest = std::max(deepest, depthOf(element));
  return value.is_array() || value.is_object() ? deepest + 1 : 0;
}

void readAsTemplate(const Json& value) {
  LocalAsset video;
  video.filename = QStringLiteral("ch1_video.mp4");
  video.role = QStringLiteral("video_ch1");
  LocalAsset key;
  key.filename = QStringLiteral("batch.key");
  key.role = QStringLiteral("attachment");
  try {
    (void)templateRole(video.filename, value);
    (void)templateProblems({video, key}, value);
  } catch (const nlohmann::json::exception&) {
    // A template of the wrong shape is refused with the library's type error.
  } catch (const FormatError&) {
    // Rules of two roles for one file.
  }
}

void readAsMeta(const Json& value) {
  if (!value.is_object()) return;
  (void)serialFromMetaMap(value);
  (void)durationFromMetaMap(value);
}

void readAsJob(const Json& value) {
  UploadJob job;
  try {
    job = UploadJob::fromJson(value);
  } catch (const FormatError& error) {
    if (error.message().isEmpty()) finding("job refused without a reason");
    return;
  }
  // What was read is written back and reads the same again.
  const Json written = job.toJson();
  const UploadJob again = UploadJob::fromJson(written);
  if (again.toJson() != written) finding("job does not survive a round trip");
  if (job.idempotencyKey.isEmpty()) finding("job without an idempotency key");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray text(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  JsonParseError error;
  const std::optional<Json> value = parseJson(text, &error);
  if (!value) {
    if (error.message.isEmpty()) finding("refused without a reason");
    if (error.offset < 0 || error.offset > static_cast<qint64>(size))
      finding("reason points outside the text");
    return 0;
  }
  if (depthOf(*value) > kMaxJsonDepth) finding("nested deeper than the limit");
  // Our own output must read back as the same value.
  const std::optional<Json> again = parseJson(jsonText(*value).toUtf8());
  if (!again) finding("written text does not parse");
  // Compared as text: a number may change form on the way (1e400 is written as null).
  if (jsonText(*again) != jsonText(*value)) finding("written text reads back differently");
  readAsTemplate(*value);
  readAsMeta(*value);
  readAsJob(*value);
  return 0;
}
