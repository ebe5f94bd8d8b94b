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
  QString (*summary)();
  QString (*help)();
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
QString mainHelp();
QString scanSummary();
QString scanHelp();
QString exportSummary();
QString exportHelp();
QString previewServeSummary();
QString previewServeHelp();
QString sensorsSummary();
QString sensorsHelp();
// help_station.cpp
QString loginSummary();
QString loginHelp();
QString logoutSummary();
QString logoutHelp();
QString whoamiSummary();
QString whoamiHelp();
QString uploadSummary();
QString uploadHelp();
QString jobsSummary();
QString jobsHelp();
QString watchSummary();
QString watchHelp();

}  // namespace vantrell::cli
