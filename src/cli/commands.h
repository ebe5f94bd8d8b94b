#pragma once

#include "console.h"

#include <qcoro/qcorotask.h>
#include <QList>
#include <QString>
#include <QStringList>

namespace vantrell::cli {

// One subcommand: its name, its one-line summary and its entry point. Entry
// points get the arguments after the subcommand's name and return the exit code;
// they throw UsageError or CliFailure (or any core error) to fail.
struct Command {
  QString name;
  QString (*summary)(bool zh);
  QString (*help)(bool zh);
  QCoro::Task<int> (*run)(const Console& console, QStringList arguments);
};

const QList<Command>& commands();
const Command* findCommand(const QString& name);

QCoro::Task<int> runScan(const Console& console, QStringList arguments);
QCoro::Task<int> runExport(const Console& console, QStringList arguments);
QCoro::Task<int> runPreviewServe(const Console& console, QStringList arguments);
QCoro::Task<int> runSensors(const Console& console, QStringList arguments);
QCoro::Task<int> runLogin(const Console& console, QStringList arguments);
QCoro::Task<int> runLogout(const Console& console, QStringList arguments);
QCoro::Task<int> runWhoami(const Console& console, QStringList arguments);
QCoro::Task<int> runUpload(const Console& console, QStringList arguments);
QCoro::Task<int> runJobs(const Console& console, QStringList arguments);
QCoro::Task<int> runWatch(const Console& console, QStringList arguments);

// The --help texts; the JSON shapes they document are a stable interface.
QString mainHelp(bool zh);
QString scanSummary(bool zh);
QString scanHelp(bool zh);
QString exportSummary(bool zh);
QString exportHelp(bool zh);
QString previewServeSummary(bool zh);
QString previewServeHelp(bool zh);
QString sensorsSummary(bool zh);
QString sensorsHelp(bool zh);
// help_station.cpp: through the translation system.
QString loginSummary(bool zh);
QString loginHelp(bool zh);
QString logoutSummary(bool zh);
QString logoutHelp(bool zh);
QString whoamiSummary(bool zh);
QString whoamiHelp(bool zh);
QString uploadSummary(bool zh);
QString uploadHelp(bool zh);
QString jobsSummary(bool zh);
QString jobsHelp(bool zh);
QString watchSummary(bool zh);
QString watchHelp(bool zh);

}  // namespace vantrell::cli
