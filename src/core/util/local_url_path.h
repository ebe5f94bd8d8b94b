#pragma once

// Local file URLs handed over by the desktop (drops, portal folder pickers)
// carry a path's bytes percent-encoded. QUrl::toLocalFile() decodes them as
// UTF-8, so a name that is not UTF-8 would turn into U+FFFD and name nothing
// (or a look-alike); these keep the bytes and give a core path for them (see
// util/native_path.h).

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

class QMimeData;

namespace vantrell {

// The bytes of the path a local file URL stands for; nullopt for any other URL.
std::optional<QByteArray> nativePathOfLocalUrl(const QUrl& url);

// The core path of a local file URL: a UTF-8 path exactly as toLocalFile()
// gives it, any other existing path through corePathFromNative. nullopt for a
// URL that is not a local file, or a path that is not UTF-8 and cannot be opened.
std::optional<QString> corePathFromLocalUrl(const QUrl& url);

// Core paths for URLs dropped on the window, in order; URLs that are not local
// files are left out. A file whose folder is not UTF-8 is given as that folder,
// since an alias of the file itself has no folder that names it.
QStringList droppedCorePaths(const QList<QUrl>& urls);
// The same for the URLs of dropped data (none without data).
QStringList droppedCorePaths(const QMimeData* mime);

}  // namespace vantrell
