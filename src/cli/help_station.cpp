// The --help texts of the commands that sign in and upload. The JSON shapes
// documented here are a stable interface for scripts.
#include "commands.h"
#include "station.h"

namespace vantrell::cli {

namespace {

// Appended to the help of every command in this file. The raw string opens with a line break, and
// the text before it ends with one, so together they leave a blank line between the blocks.
QString sessionOptions() {
  return Station::tr(R"(
Session options:
  --server URL        the service address (the built-in one, or a loopback address)
  --token-file FILE   keep the session in FILE (mode 0600) where no credential
                      store answers; also VANTRELL_TOKEN_FILE
  --lang zh|en        language of the output
  -h, --help          this help
)");
}

// Used by upload alone, since 3 and 130 do not apply to the other commands here. The numbers
// repeat the constants in exit_codes.h as plain text, so the two must be kept in step.
QString exitCodes() {
  return Station::tr(R"(
Exit codes: 0 all uploaded, 3 some folders not ready, 1 failure, 2 usage error,
130 interrupted (jobs paused by Ctrl+C or from elsewhere; run the same command again to resume).
)");
}

}  // namespace

// Summaries are one line without a line break at the end: the main help puts each one after the
// command's name and adds the break itself.
QString loginSummary() {
  return Station::tr("sign in with a password or an SMS code");
}

// Raw strings are printed as they stand, so spaces and line breaks inside are part of the layout.
// Qt looks up a translation by its source text; even a small edit here needs the translated entry
// updated too.
QString loginHelp() {
  return Station::tr(R"(Usage: vantrell login [--account NAME [--password-stdin] | --phone NUMBER]

Signs in and keeps the session where the window keeps it (the desktop's
credential store), or in --token-file FILE. The password is read from the
terminal without echo, or from standard input; never from an argument.
With --phone a code is sent by SMS and then read the same way.

  --account NAME      account name or phone, signed in with the password
  --password-stdin    read the password from standard input (one line)
  --phone NUMBER      sign in with a verification code sent to NUMBER
)") + sessionOptions() +
         Station::tr("\nExit codes: 0 signed in, 1 failure, 2 usage error.\n");
}

QString logoutSummary() {
  return Station::tr("sign out and forget the kept session");
}

// Ends its own part with a line break because sessionOptions brings only the one for the blank
// line.
QString logoutHelp() {
  return Station::tr("Usage: vantrell logout\n\nSigns out and removes the kept session.\n") +
         sessionOptions();
}

QString whoamiSummary() {
  return Station::tr("show the signed-in account");
}

// The exit code is told in the text itself, as sessionOptions says nothing about exit codes.
QString whoamiHelp() {
  return Station::tr(R"(Usage: vantrell whoami [--json]

Shows the account of the kept session. Exit code 1 when not signed in.

JSON (--json): {"signed_in": true, "server": "...", "username": "...",
  "name": "...", "phone": "...", "role": "...", "organization": "..."}
)") + sessionOptions();
}

QString uploadSummary() {
  return Station::tr("check session folders and upload the ready ones");
}

// The text starts right behind the opening bracket so that the output has no empty first line. The
// events listed here are also what the watch help points to, so a change in them changes the
// meaning of both texts.
QString uploadHelp() {
  return Station::tr(R"(Usage: vantrell upload DIR... --label PATH [--session-id ID] [--serial SN]
                      [--json] [--progress auto|bar|lines|none]

Checks each folder as New job does (complete, device registered and bound to a
collector, a level 2 or 3 label) and uploads the ready ones through the
account's queue, two at a time. A folder that is not ready is named with the
reason. A folder already in the queue continues where it stopped: nothing is
sent again. Ctrl+C pauses the jobs cleanly; the same command resumes them.
When the window (or another vantrell) runs the queue, the jobs are handed to it.

  --label PATH        a label path such as 家务/厨房/切菜, or a label id
  --session-id ID     the session id (one DIR only; default: the folder's name)
  --serial SN         the device serial (default: the one found in the folder)
  --json              one JSON event per line on stdout (below)
  --progress STYLE    auto (a bar on a terminal, lines otherwise), bar, lines, none

JSON events: {"event": "queued"|"handed_over"|"already_uploaded"|"not_ready"|
  "failed", "folder", "job_id", "reason", "missing": [...]};
  {"event": "progress", "job_id", "status", "bytes_done", "bytes_total", "percent"};
  {"event": "done", "job_id", "session_id", "status": "submitted"|"failed"|"paused",
  "error"}; last {"event": "summary", "folders", "not_ready", "failed", "interrupted"}.
)") + sessionOptions() +
         exitCodes();
}

QString jobsSummary() {
  return Station::tr("list the queue, or pause, resume, retry or remove a job");
}

// Brings its own exit code line instead of exitCodes(), whose entries for folders not ready and
// interrupted uploads have no meaning for a queue action. The line starts with a break to stand
// apart from the session options.
QString jobsHelp() {
  return Station::tr(R"(Usage: vantrell jobs [--json]
       vantrell jobs pause|resume|retry|remove ID

Lists the account's upload queue, the same queue the window shows. An action
on a job is applied by whichever program runs the queue.

JSON (--json): {"jobs": [{"id", "status", "session_id", "label", "serial",
  "folder", "bytes_done", "bytes_total", "upload_id", "error"}]}
)") + sessionOptions() +
         Station::tr("\nExit codes: 0 success, 1 failure, 2 usage error.\n");
}

QString watchSummary() {
  return Station::tr("upload every session folder that appears in a folder");
}

// The defaults 30 and 5 are written out here and again in runWatch as the fallbacks of --settle
// and --interval; change them together. runWatch also refuses values outside 1 to 86400. Its
// --serial is handed on for each folder it queues, so it suits a DIR fed by a single device. The
// progress styles are the same four that the upload help explains.
QString watchHelp() {
  return Station::tr(R"(Usage: vantrell watch DIR --label PATH [--serial SN] [--settle SECONDS]
                     [--interval SECONDS] [--json] [--progress STYLE]

Queues every session folder that appears in DIR once it is complete and its
files have not changed for the settle time, and uploads it. A folder is
queued once, never twice. A folder that is not ready is named once and
checked again when it changes. Runs until Ctrl+C or SIGTERM; unfinished
uploads resume at the next start.

  --label PATH        a label path such as 家务/厨房/切菜, or a label id
  --serial SN         the device serial for every folder
  --settle SECONDS    how long the files must stay unchanged (default 30)
  --interval SECONDS  how often DIR is looked at (default 5)
  --json              JSON events as for upload, and {"event": "watching"}
)") + sessionOptions();
}

}  // namespace vantrell::cli
