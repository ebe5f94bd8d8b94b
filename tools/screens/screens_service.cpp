/*
 * Runs the two helper programs the scenes depend on. ScreensService starts a long-lived child,
 * reads its standard output until the ready line yields the base URL, and stops it on destruction.
 * generateSession runs a short-lived child to its end and takes the session path from the first
 * line it prints. Failures in either surface as std::runtime_error.
 */
#include "screens_service.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QRegularExpression>

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace vantrell::screens {

ScreensService::ScreensService(const QString& binary) : _process(std::make_unique<QProcess>()) {
  if (!_data.isValid()) throw std::runtime_error("cannot create a data folder for the reference service");
  _process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
  _process->start(binary, {u"--port"_s, u"0"_s, u"--data"_s, _data.path()});
  if (!_process->waitForStarted(5000))
    throw std::runtime_error("cannot start " + binary.toStdString() + ": " +
                             _process->errorString().toStdString());

  // Without the multiline option ^ matches only at the very start of the gathered output, so the
  // ready line has to be the first thing on standard output.
  static const QRegularExpression ready(u"^VANTRELL_DEVSERVICE_READY port=\\d+ base=(\\S+)"_s);
  QByteArray output;
  QDeadlineTimer deadline(10000);
  while (!deadline.hasExpired() && _process->state() == QProcess::Running) {
    if (!_process->waitForReadyRead(int(deadline.remainingTime()))) continue;
    output += _process->readAllStandardOutput();
    const auto match = ready.match(QString::fromUtf8(output));
    if (match.hasMatch()) {
      _baseUrl = match.captured(1);
      return;
    }
  }
  throw std::runtime_error("the reference service did not report ready");
}

ScreensService::~ScreensService() {
  // The child is waited for here because _data, destroyed after this body, removes the folder it
  // works in.
  if (_process->state() == QProcess::NotRunning) return;
  _process->terminate();
  if (!_process->waitForFinished(5000)) {
    _process->kill();
    _process->waitForFinished(2000);
  }
}

QString generateSession(const QString& binary, const QString& outDir, const QStringList& arguments) {
  QProcess process;
  process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  // The folder goes in second place: {a, b, c} runs as a, outDir, b, c.
  process.start(binary, arguments.mid(0, 1) + QStringList{outDir} + arguments.mid(1));
  if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
      process.exitCode() != 0)
    throw std::runtime_error("vantrell-sessiongen failed: " + arguments.join(u' ').toStdString());
  const QString path = QString::fromUtf8(process.readAllStandardOutput()).section(u'\n', 0, 0).trimmed();
  if (path.isEmpty()) throw std::runtime_error("vantrell-sessiongen printed no folder");
  return path;
}

}  // namespace vantrell::screens
