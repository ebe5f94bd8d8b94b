#pragma once

#include <QString>

#include <optional>

namespace vantrell {

// The role vocabulary of a capture session: what each file of a session folder is.
// Roles are lowercase names such as "video_left", "video_ch0", "imu", "meta".

// The built-in role of a file name (matched lower-cased), or nullopt when the file
// is not a known capture file.
std::optional<QString> roleForFilename(const QString& filename);

// The MIME type sent for a file of this role and name.
QString mimeForRole(const QString& role, const QString& filename);

// What the scan needs of a file name: its built-in role and the MIME type sent
// for it, the answers of roleForFilename and mimeForRole at the cost of one.
struct FileClass {
  QString role;
  QString mime;
};
std::optional<FileClass> classifyFilename(const QString& filename);

// The channel number of a channel video role ("video_ch2" -> 2); nullopt for every
// other role, channel timestamp tables included.
std::optional<int> channelIndex(const QString& role);

// Timestamp tables, proxies and posters accompany a stream; they never decide the kit.
bool isAuxiliaryRole(const QString& role);

}  // namespace vantrell
