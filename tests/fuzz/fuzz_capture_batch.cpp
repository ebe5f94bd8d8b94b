// batch.key reader: every input either parses into a batch that serialises back
// to exactly the same bytes, or fails with one of the reader's own messages.
#include "decryption/capture_key.h"
#include "util/errors.h"

#include <QByteArray>
#include <QSet>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void finding(const char* what) {
  std::fprintf(stderr, "capture_batch: %s\n", what);
  std::abort();
}

bool knownMessage(const QString& message) {
  // No translator is installed here: messages read in their English source.
  static const QSet<QString> known = {
      QStringLiteral("batch.key is too large"),
      QStringLiteral("Unsupported batch.key format; only E309BKEY v1 is supported"),
      QStringLiteral("batch.key is truncated"),
      QStringLiteral("Invalid file record in batch.key"),
      QStringLiteral("Invalid file name, duplicate record or IV in batch.key"),
      QStringLiteral("batch.key has no file records"),
      QStringLiteral("Invalid UTF-8 byte sequence in batch.key"),
  };
  return known.contains(message);
}

// The reader accepts only exact layouts, so a parsed batch written out again must
// give back the input byte for byte; anything else means it read past, skipped or
// rewrote something.
void checkAccepted(const QByteArray& input, const vantrell::CaptureBatch& batch) {
  if (batch.wrappedKey.size() != 256) finding("wrapped key is not 256 bytes");
  if (batch.records.empty() || batch.records.size() > 10000) finding("record count out of range");
  if (batch.index.size() != qsizetype(batch.records.size())) finding("index and records disagree");

  QByteArray out = input.first(16) + batch.wrappedKey;
  QSet<QString> lowerNames;
  QSet<QByteArray> prefixes;
  for (const auto& record : batch.records) {
    const QByteArray name = record.name.toUtf8();
    if (name.isEmpty() || name.size() > 200) finding("name length out of range");
    if (record.iv.size() != 12) finding("IV is not 12 bytes");
    if (!record.name.toLower().endsWith(QStringLiteral(".enc")) || record.name.size() <= 4)
      finding("name without the .enc suffix accepted");
    for (const QChar c : record.name) {
      const char16_t u = c.unicode();
      if (u == u'/' || u == u'\\' || u == u':' || u < 0x20 || u == 0x7f)
        finding("forbidden character accepted");
    }
    if (lowerNames.contains(record.name.toLower())) finding("duplicate name accepted");
    if (prefixes.contains(record.iv.first(8))) finding("duplicate IV prefix accepted");
    lowerNames.insert(record.name.toLower());
    prefixes.insert(record.iv.first(8));
    const QByteArray* iv = batch.ivFor(record.name);
    if (!iv || *iv != record.iv) finding("ivFor disagrees with the register");

    out.append(char(name.size() >> 8)).append(char(name.size() & 0xff)).append(name).append(record.iv);
  }
  if (out != input) finding("parsed batch does not serialise back to the input");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > size_t(vantrell::kBatchKeyMaxBytes) + 1) return 0;
  const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
  try {
    const vantrell::CaptureBatch batch = vantrell::parseBatch(input);
    checkAccepted(input, batch);
  } catch (const vantrell::FormatError& error) {
    if (!knownMessage(error.message())) {
      std::fprintf(stderr, "capture_batch: unexpected message: %s\n", error.what());
      std::abort();
    }
  }
  return 0;
}
