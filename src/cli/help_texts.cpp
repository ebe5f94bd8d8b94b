// The --help texts. The JSON shapes documented here are a stable interface for
// scripts: members are only ever added, never renamed or removed.
#include "commands.h"
#include "util/ui_text.h"

using namespace Qt::StringLiterals;

namespace vantrell::cli {

namespace {

// Options every command takes.
QString commonOptions() {
  // Starts with a line break, so it sets itself apart from whatever text ends just before it. The
  // compiler joins the adjacent literals into one string, which makes the whole block a single
  // entry to translate. Only the codes 0, 1 and 2 are named; a command with more of them, such as
  // scan with 3 or export with 130, tells them in its own part.
  return trText("vantrell::cli::HelpTexts",
                "\n"
                "Common options:\n"
                "  --lang zh|en   language of the output (English by default)\n"
                "  -h, --help     this help\n"
                "\n"
                "Exit codes: 0 success, 1 failure (one line on stderr), 2 usage error.\n");
}

}  // namespace

// Put together from fixed text around a list made from commands(), so a command added to that
// table shows up here without an edit. The result ends with a line break, like the other help
// texts, so it is printed with out() and not outLine().
QString mainHelp() {
  QString text = trText("vantrell::cli::HelpTexts",
                        "Usage: vantrell [--lang zh|en] <command> [arguments]\n"
                        "\n"
                        "Checks, decrypts and inspects capture session folders from a terminal or a\n"
                        "script, with the same core code as the uploader.\n"
                        "\n"
                        "Commands:\n");
  // The negative width pads the name on the right to 15 characters: "scan" gets 11 spaces and
  // "preview-serve" gets 2. A longer name is not cut, so one of 15 characters or more would run
  // into its summary. The summary is fetched at this moment, so it comes in the language in force
  // when the help is printed.
  for (const Command& command : commands())
    text += u"  %1%2\n"_s.arg(command.name, -15).arg(command.summary());
  text += trText("vantrell::cli::HelpTexts",
                 "\nHelp for one command: vantrell <command> --help\n  --version      print the version\n");
  text += commonOptions();
  return text;
}

// In the main help a summary starts after 17 characters, two spaces and the padded name, which
// leaves 63 on a terminal of 80 columns. Keep it within that to avoid a wrapped line.
QString scanSummary() {
  return trText("vantrell::cli::HelpTexts", "classify a folder's files and check completeness");
}

QString scanHelp() {
  // Only this part goes through trText. Being ordinary literals, its lines need their own \n and
  // escaped quotes; a line without the \n would run into the next one.
  const QString head =
      trText("vantrell::cli::HelpTexts",
             "Usage: vantrell scan DIR [--serial SN] [--template FILE.json] [--json]\n"
             "\n"
             "Scans a capture session folder the way the uploader does: each file's role,\n"
             "MIME type and size, the serial and duration hints, the inferred kit (stereo or\n"
             "quad) and the missing roles; with a template, the template's problems instead.\n"
             "\n"
             "  --serial SN            use this serial instead of the one found in the folder\n"
             "  --template FILE.json   check against a data format template (a device's\n"
             "                         data_format object as the service sends it:\n"
             "                         {\"template_id\": ..., \"config\": {\"rules\": [...], ...}})\n"
             "  --json                 print JSON (shape below)\n"
             "\n"
             "Exit codes: 0 complete, 3 incomplete, 1 failure, 2 usage error.\n");
  // Not translated, since member names and values must read the same in every language. The raw
  // string lets the quotes stand unescaped and keeps the columns as typed. Its first line break
  // makes the blank line after the exit codes.
  const QString json =
      uR"(
JSON (--json), one object:
  {
    "folder": "/abs/path",              absolute path of DIR
    "serial": "SN" | null,              --serial, else the hint from the folder
    "serial_source": "option" | "files" | "folder_name" | null,
    "duration_seconds": 6 | null,       recording length hint, whole seconds
    "encrypted": false,                 some file ends in ".enc"
    "rules": "kit" | "template",
    "kit": "stereo" | "quad" | null,    inferred kit; null under a template
    "template_id": <any> | null,        the template's template_id
    "assets": [ {"file": "name", "role": "video_left", "mime": "video/mp4",
                 "size_bytes": 123}, ... ],   in scan order
    "missing_roles": ["imu", ...],      kit rules: roles no file has
    "problems": ["...", ...],           template rules: the problems (Chinese)
    "complete": true                    nothing missing, no problem and at
                                        least one capture file
  }
)"_s;
  return head + json + commonOptions();
}

QString exportSummary() {
  return trText("vantrell::cli::HelpTexts", "write a decrypted copy of an encrypted folder");
}

// Has no JSON part, because the result on stdout is a bare path that a script can take as it is.
// That works only as long as progress and errors stay on stderr, as the text promises. The code
// 130 is kExitInterrupted, and is told here because commonOptions does not name it.
QString exportHelp() {
  const QString head =
      trText("vantrell::cli::HelpTexts",
             "Usage: vantrell export DIR DEST --private-key FILE.pem [--progress auto|bar|lines|none]\n"
             "\n"
             "Decrypts the encrypted capture folder DIR with the device's RSA private key (an\n"
             "unencrypted PKCS#8 PEM file) into a new folder <DIR name>_decrypted_<suffix>\n"
             "inside DEST (\".enc\" files become \".mp4\", batch.key is not copied). DEST is\n"
             "created when missing and must not lie inside DIR.\n"
             "\n"
             "  --private-key FILE.pem   path of the key file; key material is never taken\n"
             "                           from the command line itself\n"
             "  --progress MODE          auto (a bar with the time estimate on a terminal,\n"
             "                           else one line per 10 %), bar, lines or none;\n"
             "                           progress goes to stderr\n"
             "\n"
             "On success the output folder's path is printed last, as the only line on stdout.\n"
             "On failure one line on stderr carries the export's own error message, and no\n"
             "output folder is left behind. Ctrl+C or SIGTERM stops the export and removes\n"
             "what it had written (exit code 130).\n");
  return head + commonOptions();
}

QString previewServeSummary() {
  return trText("vantrell::cli::HelpTexts", "serve a folder's videos for preview on loopback");
}

QString previewServeHelp() {
  // Ctrl+C is the expected way to end this command, so it is described with exit code 0, whereas
  // the export text gives 130 for the same key. The key file is called required for encrypted
  // folders only, which is why the usage line shows it in brackets.
  const QString head =
      trText("vantrell::cli::HelpTexts",
             "Usage: vantrell preview-serve DIR [--task-key-file FILE|-]\n"
             "\n"
             "Opens a preview session and serves until Ctrl+C or SIGTERM, then shuts down\n"
             "cleanly (exit code 0).\n"
             "Encrypted folder: every segment's videos are decrypted and served on an\n"
             "ephemeral 127.0.0.1 port; requests must carry the \"Authorization\" header shown\n"
             "in the output and may ask for byte ranges. The task key (Base64 of the 16-byte\n"
             "content key) is read from a file, or from standard input with \"-\"; it is never\n"
             "taken from the command line itself.\n"
             "Plain folder: no key is needed; the URLs are file:// URLs of the videos.\n"
             "\n"
             "  --task-key-file FILE|-   the task key (required for an encrypted folder)\n");
  // The heading says "Output" and not "JSON (--json)" as in the other texts, because this command
  // has no such option and prints the object anyway. Two streams are described: one object on
  // stdout when the session opens, then a line on stderr for each read failure. A script has to
  // allow for null in base_url and authorization, which is what a plain folder gives.
  const QString json =
      uR"(
Output: once the session is open, one JSON object on one line on stdout:
  {
    "kind": "encrypted" | "plain",
    "folder": "/abs/path",
    "base_url": "http://127.0.0.1:PORT" | null,   null for a plain folder
    "authorization": "Bearer ..." | null,          the "Authorization" value
    "segments": [ {"part": 1,
                   "channels": [ {"channel": 0, "id": "...", "url": "..."}, ... ]},
                  ... ]                            ascending part, channel order
  }
Read failures while serving are reported on stderr as JSON lines:
  {"event": "read_failure", "id": "...", "reason": "authentication_failed" |
   "source_unavailable" | "source_changed"}
)"_s;
  return head + json + commonOptions();
}

QString sensorsSummary() {
  return trText("vantrell::cli::HelpTexts", "load the IMU and audio data as the charts show it");
}

QString sensorsHelp() {
  // The limits 4096 and 1600 stand here and again as the sample values of "rows" and "peaks" in
  // the JSON part below, so a new limit has to be entered in both places.
  const QString head =
      trText("vantrell::cli::HelpTexts",
             "Usage: vantrell sensors DIR [--json]\n"
             "\n"
             "Loads the folder's imu.csv and audio.wav the way the player page's charts do:\n"
             "the IMU rows kept (at most 4096), their time span and the timestamp unit chosen,\n"
             "the audio length and its peak count (at most 1600), and each source's message.\n"
             "A source that fails to load is reported in its message; the command still\n"
             "succeeds.\n"
             "\n"
             "  --json   print JSON (shape below)\n");
  // A source that did not load still has its object, with the reason in "message", and the command
  // succeeds all the same. Scripts therefore have to read the messages and cannot go by the exit
  // code.
  const QString json =
      uR"(
JSON (--json), one object:
  {
    "folder": "/abs/path",
    "imu": {
      "rows": 4096,                     rows kept
      "span_seconds": 12.5,             time of the last kept row (first is 0)
      "unit": "s" | "ms" | "us" | "ns" | null,   timestamp unit chosen
      "message": "..." | null           why there are no rows (Chinese)
    },
    "audio": {
      "seconds": 10.0,                  audio length
      "peaks": 1600,                    values in the peak envelope
      "max_peak": 0.8,                  largest peak, 0..1
      "message": "..." | null
    }
  }
)"_s;
  // The same order as in the other texts with a JSON part: translated head, untranslated shape,
  // then the common options, whose opening line break separates them from the shape.
  return head + json + commonOptions();
}

}  // namespace vantrell::cli
