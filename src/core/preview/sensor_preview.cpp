/*
 * Lists a folder's regular files, picks the first IMU table and the first audio file by name, and
 * gathers rows, peaks and messages into one SensorPreviewData. _load does this on a pool thread
 * and reads the overview files before the IMU table, whose reader takes the duration they supply.
 * Unreadable overview files are skipped and IMU trouble becomes a message, while a failed listing
 * or an audio file that cannot be opened fails the whole load. loadSensorPreview awaits the
 * outcome and rethrows such a failure to its caller.
 */
#include "preview/sensor_preview.h"

#include "preview/sensor_byte_source.h"
#include "preview/wav_peaks.h"
#include "util/errors.h"
#include "util/json.h"

#include <QFile>
#include <QRegularExpression>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <filesystem>
#include <memory>
#include <system_error>

using namespace Qt::StringLiterals;

namespace vantrell {

SensorPreviewData::SensorPreviewData(QList<ImuRow> imuRows, QList<double> audioPeaks, double audioSeconds,
                                     std::optional<UiText> imuMessage, std::optional<UiText> audioMessage)
    : _imuRows(std::move(imuRows)),
      _audioPeaks(std::move(audioPeaks)),
      _audioSeconds(audioSeconds),
      _imuMessage(std::move(imuMessage)),
      _audioMessage(std::move(audioMessage)) {}

// Made from the stored UiText at each call. No value means that loading set no message, which is
// also the case when the folder has no IMU file.
std::optional<QString> SensorPreviewData::imuMessage() const {
  if (!_imuMessage) return std::nullopt;
  return _imuMessage->toString();
}

std::optional<QString> SensorPreviewData::audioMessage() const {
  if (!_audioMessage) return std::nullopt;
  return _audioMessage->toString();
}

namespace sensor_internal {
namespace {

constexpr qint64 kMaxOverviewBytes = 1048576;

struct SensorFile {
  QString name;
  QByteArray nativePath;
  qint64 size = 0;
};

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

[[noreturn]] void throwListingError(const QString& folder, int error) {
  throw std::filesystem::filesystem_error("cannot list folder", std::filesystem::path(folder.toStdString()),
                                          std::error_code(error, std::generic_category()));
}

// The folder's own regular files, sorted by path. Symbolic links are left out even
// when they point at a file: the loader reads only what is really in the folder.
QList<SensorFile> listRegularFiles(const QString& folder) {
  const QByteArray nativeFolder = QFile::encodeName(folder);
  if (nativeFolder.isEmpty()) throwListingError(folder, ENOENT);
  std::unique_ptr<DIR, DirCloser> dir(::opendir(nativeFolder.constData()));
  if (!dir) throwListingError(folder, errno);
  const QByteArray nativePrefix = nativeFolder.endsWith('/') ? nativeFolder : nativeFolder + '/';

  QList<SensorFile> files;
  while (true) {
    // readdir returns null both at the end and on failure, and only errno tells them apart, so it
    // has to be cleared before each call.
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (!entry) {
      if (errno != 0) throwListingError(folder, errno);
      break;
    }
    struct stat info {};
    // Looks the entry up relative to the open directory, so the folder path is not resolved again.
    // An entry that has vanished since it was listed is skipped like one of the wrong type.
    if (::fstatat(::dirfd(dir.get()), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(info.st_mode))
      continue;
    files.append(SensorFile{QFile::decodeName(entry->d_name), nativePrefix + entry->d_name,
                            static_cast<qint64>(info.st_size)});
  }
  // Every path shares the folder prefix, so the names decide the order.
  std::sort(files.begin(), files.end(),
            [](const SensorFile& a, const SensorFile& b) { return a.name < b.name; });
  return files;
}

const QRegularExpression& imuName() {
  // Matches "imu.csv" and "left_IMU.CSV" but not "myimu.csv". Unlike $, \z does not accept a line
  // break after the extension.
  static const QRegularExpression re(u"(?:^|_)imu\\.csv\\z"_s, QRegularExpression::CaseInsensitiveOption);
  return re;
}

const QRegularExpression& audioName() {
  static const QRegularExpression re(u"(?:^|_)audio\\.wav\\z"_s, QRegularExpression::CaseInsensitiveOption);
  return re;
}

// Since the list is sorted, the lowest name wins when several match. The pointer refers into files
// and is valid only while that list lives unchanged.
const SensorFile* firstMatching(const QList<SensorFile>& files, const QRegularExpression& pattern) {
  for (const SensorFile& file : files) {
    if (pattern.match(file.name).hasMatch()) return &file;
  }
  return nullptr;
}

// The "duration_s" of one overview file: nullopt to skip the file, an empty
// inner value when it has no duration.
std::optional<std::optional<double>> overviewDuration(const SensorFile& file) {
  if (file.size > kMaxOverviewBytes) return std::nullopt;
  QByteArray content;
  try {
    FileByteSource source(file.nativePath);
    if (source.size() > kMaxOverviewBytes) return std::nullopt;
    // One byte more than the limit: if that byte gets filled, the file is too large, whatever size
    // was reported when it was opened.
    content.resize(kMaxOverviewBytes + 1);
    qint64 done = 0;
    // A read may return fewer bytes than asked for, so it is repeated until the buffer is full or
    // the end is reached.
    for (qint64 n;
         done < content.size() && (n = source.read(content.data() + done, content.size() - done)) > 0;)
      done += n;
    if (done > kMaxOverviewBytes) return std::nullopt;  // grew since it was listed
    content.truncate(done);
  } catch (const std::exception&) {
    return std::nullopt;  // unreadable overview files are skipped
  }
  const std::optional<Json> json = parseJson(content);
  if (!json || !json->is_object()) return std::nullopt;
  const auto member = json->find("duration_s");
  // A missing or null member still counts as an answer, "no duration", unlike a member of another
  // type, which makes the caller skip the file.
  if (member == json->end() || member->is_null()) return std::optional<double>();
  if (!member->is_number()) return std::nullopt;
  return std::optional<double>(member->get<double>());
}

QList<ImuRow> loadImu(const SensorFile& file, std::optional<double> duration, std::optional<UiText>& message,
                      std::optional<double>& divisor) {
  try {
    // Opened inside the try block, so an IMU file that cannot be opened yields the generic message
    // and the rest of the load goes on.
    FileByteSource source(file.nativePath);
    double chosen = 1;
    QList<ImuRow> rows = readImuTable(source, duration, &chosen);
    // Passed on only after the table was read; on failure the caller's divisor stays empty instead
    // of showing the initial 1.
    divisor = chosen;
    return rows;
  } catch (const FormatError& error) {
    message = error.text();
  } catch (const std::exception&) {
    message = uiText("vantrell::SensorPreview", "Cannot read the IMU data");
  }
  return {};
}

QList<double> loadAudio(const SensorFile& file, double& seconds, std::optional<UiText>& message) {
  // Opening is outside the failure rule below: a file that cannot be opened fails the load.
  FileByteSource source(file.nativePath);
  try {
    return readWavPeaks(source, seconds);
  } catch (const FormatError& error) {
    message = error.text();
  } catch (const std::exception&) {
    message = uiText("vantrell::SensorPreview", "Cannot read the audio");
  }
  return {};
}

}  // namespace

SensorPreviewData _load(const QString& folder) {
  const QList<SensorFile> files = listRegularFiles(folder);
  const SensorFile* imu = firstMatching(files, imuName());
  const SensorFile* audio = firstMatching(files, audioName());

  std::optional<double> duration;
  for (const SensorFile& file : files) {
    if (!file.name.toLower().endsWith(u"_task_overview.json"_s)) continue;
    // Files come in name order, so the highest name decides. An overview without a duration also
    // overwrites: 12.5 from the first file and none from the second leaves duration empty.
    if (const auto found = overviewDuration(file)) duration = *found;  // the last one read wins
  }

  QList<ImuRow> rows;
  std::optional<UiText> imuMessage;
  std::optional<double> divisor;
  // Without an IMU file the rows stay empty and no message is set; the audio below is treated the
  // same way.
  if (imu) rows = loadImu(*imu, duration, imuMessage, divisor);

  QList<double> peaks;
  double seconds = 0;
  std::optional<UiText> audioMessage;
  if (audio) peaks = loadAudio(*audio, seconds, audioMessage);

  SensorPreviewData data(std::move(rows), std::move(peaks), seconds, std::move(imuMessage),
                         std::move(audioMessage));
  data.setImuTimestampDivisor(divisor);
  return data;
}

}  // namespace sensor_internal

QCoro::Task<SensorPreviewData> loadSensorPreview(QString folder) {
  // The worker hands back its failure as a value: QFuture would wrap it.
  struct Outcome {
    SensorPreviewData data;
    std::exception_ptr error;
  };
  // The folder is captured by value because the task runs on another thread, while this coroutine
  // is suspended.
  QFuture<Outcome> future = QtConcurrent::run([folder]() {
    Outcome outcome;
    try {
      outcome.data = sensor_internal::_load(folder);
    } catch (...) {
      // Catches everything, so the future itself always finishes normally and the original
      // exception type survives the change of thread.
      outcome.error = std::current_exception();
    }
    return outcome;
  });
  Outcome outcome = co_await future;
  // Rethrown in the awaiting coroutine, so the caller can catch the listing or open error by its
  // own type.
  if (outcome.error) std::rethrow_exception(outcome.error);
  co_return std::move(outcome.data);
}

}  // namespace vantrell
