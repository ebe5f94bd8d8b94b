/*
 * Holds the one table that ties each subcommand's name to its summary, help and entry point. The
 * main help lists the table in this order and findCommand searches it, so a new row is enough for
 * both.
 */
#include "commands.h"

using namespace Qt::StringLiterals;

namespace vantrell::cli {

const QList<Command>& commands() {
  // Built on the first call and never changed, so pointers from findCommand stay valid.
  static const QList<Command> list{
      {u"scan"_s, &scanSummary, &scanHelp, &runScan},
      {u"export"_s, &exportSummary, &exportHelp, &runExport},
      {u"preview-serve"_s, &previewServeSummary, &previewServeHelp, &runPreviewServe},
      {u"sensors"_s, &sensorsSummary, &sensorsHelp, &runSensors},
      {u"login"_s, &loginSummary, &loginHelp, &runLogin},
      {u"logout"_s, &logoutSummary, &logoutHelp, &runLogout},
      {u"whoami"_s, &whoamiSummary, &whoamiHelp, &runWhoami},
      {u"upload"_s, &uploadSummary, &uploadHelp, &runUpload},
      {u"jobs"_s, &jobsSummary, &jobsHelp, &runJobs},
      {u"watch"_s, &watchSummary, &watchHelp, &runWatch},
  };
  return list;
}

// The match is exact and case-sensitive; an unknown name gives nullptr.
const Command* findCommand(const QString& name) {
  for (const Command& command : commands())
    if (command.name == name) return &command;
  return nullptr;
}

}  // namespace vantrell::cli
