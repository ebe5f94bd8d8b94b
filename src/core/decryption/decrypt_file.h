#pragma once

#include <QByteArray>
#include <QString>

#include <filesystem>
#include <functional>
#include <optional>

namespace vantrell {
class NativeAesGcm;
}

namespace vantrell::detail {

// One file of a decrypted export, handed to its own worker thread.
struct DecryptFileTask {
  std::filesystem::path source;
  QString relativePath;                // for messages
  std::filesystem::path outputFolder;  // the export's temporary output folder
  std::filesystem::path outputName;    // relative to outputFolder
  std::optional<QByteArray> iv;        // absent: copied unchanged
  QByteArray key;                      // a private copy of the content key (unused with a given cipher)
  // The progress port: source bytes just processed.
  std::function<void(qint64)> reportBytes;
};

// Decrypts (or copies) the task's file into the output folder, as a file only
// its owner may read (created 0600; the export opens it up when it publishes).
// Missing parent folders are created, private too. Throws FormatError with the
// export's messages that name the file, or std::filesystem::filesystem_error.
// The task's key copy is wiped in every outcome.
void runDecryptFile(DecryptFileTask& task);
// The same with `cipher` (which holds the content key) instead of a cipher made
// from the task's key; may be null for a file that is copied unchanged.
void runDecryptFile(DecryptFileTask& task, NativeAesGcm* cipher);

}  // namespace vantrell::detail
