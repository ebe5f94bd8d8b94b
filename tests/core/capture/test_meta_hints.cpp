/*
 * Checks how a device serial and a recording length are drawn from the names and contents of the
 * files in a session folder. The first tests take the small readers one at a time: overview text,
 * JSON members, file names and the folder name. The long table then writes real folders and runs
 * both the full scan and the hints function over them, to see which source wins. Serial and
 * duration are settled separately, so one may come from a meta file and the other from an
 * overview. Unreadable files are skipped without an error.
 */
#include "capture/meta_hints.h"
#include "capture/scan.h"
#include "session_folder.h"

#include <gtest/gtest.h>

#include <optional>

using namespace Qt::StringLiterals;
using namespace vantrell;
using vantrell::test::SessionFolder;

namespace {

// Shortens the table loops; malformed text throws here, before the reader under test is called.
Json json(const char* text) {
  return Json::parse(text);
}

}  // namespace

TEST(Hints, OverviewTextLines) {
  struct Case {
    QString text;
    std::optional<qint64> duration;
    std::optional<QString> serial;
  };
  // The first usable value wins, not the first line: -3, abc and inf are passed over and a later
  // line supplies the number. Values are rounded to whole seconds, so 12.5 gives 13 and 2.49 gives
  // 2. Keys ignore letter case and surrounding spaces, but unknown ones such as serial or length
  // give nothing.
  const Case cases[] = {
      {u"Duration: 12.5\nduration_s: 40"_s, 13, {}},
      {u"duration: -3\nduration_s: 40"_s, 40, {}},
      {u"duration: abc\nduration_sec: 7"_s, 7, {}},
      {u"duration: 0.5"_s, 1, {}},  // halves away from zero
      {u"duration_sec: 2.49"_s, 2, {}},
      {u"duration: inf\nduration: 1e2"_s, 100, {}},
      {u"SN : X1 \nserial_number: X2\ndevice_sn: X3"_s, {}, u"X1"_s},
      {u"device_sn:\nsn:   \nsn: X3"_s, {}, u"X3"_s},      // empty values are ignored
      {u"a line without colon\nsn: a:b"_s, {}, u"a:b"_s},  // split at the first colon only
      {u"sn: X4\r\nduration: 5\r\n"_s, 5, u"X4"_s},
      {u"serial: X5\nlength: 9"_s, {}, {}},
      {u""_s, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    const MetaHints hints = parseOverviewText(c.text);
    EXPECT_EQ(hints.durationSeconds, c.duration);
    EXPECT_EQ(hints.serial, c.serial);
  }
}

TEST(Hints, DurationFromMetaObjects) {
  struct Case {
    const char* json;
    std::optional<qint64> duration;
  };
  // Stricter than the text lines: the first member that is present and not null decides, even when
  // its value is useless, so a duration_sec of 0 hides a good duration_s of 9. A result must be at
  // least 1 after rounding: 0.4 becomes 0 and is dropped, 0.5 becomes 1. The value 1e300 does not
  // fit a 64-bit integer and gives no duration. A "recording" that is not an object is ignored.
  const Case cases[] = {
      {R"({"recording": {}, "duration_sec": 30})", {}},  // no fallback past "recording"
      {R"({"recording": {"duration_sec": 12.5}})", 13},
      {R"({"recording": {"duration_sec": "8"}, "duration_sec": 30})", 8},
      {R"({"recording": 5, "duration_sec": 30})", 30},
      {R"({"duration_sec": "29.6"})", 30},
      {R"({"duration_sec": null, "recording_duration_s": 8, "duration_s": 3})", 8},
      {R"({"duration_s": 3})", 3},
      {R"({"duration_sec": 0, "duration_s": 9})", {}},  // the first present member decides
      {R"({"duration_sec": true, "duration_s": 9})", {}},
      {R"({"duration_sec": "abc", "duration_s": 9})", {}},
      {R"({"duration_sec": 0.4})", {}},
      {R"({"duration_sec": 0.5})", 1},
      {R"({"duration_s": -2.5})", {}},
      {R"({"duration_sec": 1e300})", {}},
      {R"({})", {}},
      {R"([30])", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(durationFromMetaMap(json(c.json)), c.duration);
  }
}

TEST(Hints, SerialFromMetaObjects) {
  struct Case {
    const char* json;
    std::optional<QString> serial;
  };
  // Here, unlike with durations, a blank value does not decide: an empty serial_number and a blank
  // sn are both passed over until device_sn gives DS. Within "device" only serial_number is read,
  // so an sn there yields nothing. A number is accepted and turned into text.
  const Case cases[] = {
      {R"({"device": {"serial_number": "  D1 "}, "serial_number": "T"})", u"D1"_s},
      {R"({"device": {"serial_number": "  "}, "sn": "S"})", u"S"_s},
      {R"({"device": {"serial_number": 12345}})", u"12345"_s},
      {R"({"device": "D2", "serial_number": "T"})", u"T"_s},
      {R"({"serial_number": "", "sn": " ", "device_sn": "DS"})", u"DS"_s},
      {R"({"sn": null, "device_sn": " Z "})", u"Z"_s},
      {R"({"device": {"sn": "D3"}})", {}},
      {R"({})", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(serialFromMetaMap(json(c.json)), c.serial);
  }
}

TEST(Hints, SerialFromNames) {
  // The serial in an overview name may hold a hyphen and the name ignores letter case, but it must
  // end in .json and carry an eight-digit date; 2024011 has seven digits and fails.
  EXPECT_EQ(serialFromOverviewFilename(u"site-a_3_AB-12_20240101_120000_Task_Overview.json"_s), u"AB-12"_s);
  EXPECT_EQ(serialFromOverviewFilename(u"site_3_AB12_20240101_120000_task_overview.txt"_s), std::nullopt);
  EXPECT_EQ(serialFromOverviewFilename(u"site_3_AB12_2024011_120000_task_overview.json"_s), std::nullopt);
  // Folder names are narrower: AB-12 is refused here though an overview name allows it. Only the
  // last path component counts, with a trailing slash ignored, so a subfolder does not inherit its
  // parent's serial.
  EXPECT_EQ(serialFromFolderName(u"/data/Ego_Ab12_20240101_120000/"_s), u"Ab12"_s);
  EXPECT_EQ(serialFromFolderName(u"/data/ego_AB-12_20240101_120000"_s), std::nullopt);
  EXPECT_EQ(serialFromFolderName(u"/data/ego_AB12_20240101_120000/sub"_s), std::nullopt);
  EXPECT_EQ(serialFromFolderName(u""_s), std::nullopt);
}

// Each source only fills what earlier sources left open: overview file names,
// meta files, overview files, other file names, and (in the scan) the folder name.
TEST(Hints, EarlierSourcesWin) {
  struct File {
    QString name;
    QByteArray content;
  };
  struct Case {
    const char* what;
    QList<File> files;
    std::optional<QString> serial;
    std::optional<qint64> duration;
  };
  // Contains a serial that appears nowhere else, so OV99 in a result proves that the file name was
  // the source.
  const QString overviewName = u"site_1_OV99_20240101_120000_task_overview.json"_s;
  // Large meta files are checked and parsed piece by piece, keeping only the members read.
  const QByteArray frames = "\"frames\": [\"" + QByteArray(70'000, 'f') + "\"]";
  // The text before the padding is 9 bytes and the padding 65,526, together 65,535. The first byte
  // of the two-byte character is thus the last of a 64 KiB piece and its second byte opens the
  // next. A check that treated pieces separately would reject this valid file.
  const QByteArray splitChar =
      "{\"pad\": \"" + QByteArray(64 * 1024 - 10, 'p') + "\xc3\xa9\", \"sn\": \"S1\"}";
  // The bad byte comes after more than 70,000 good ones, beyond the first 64 KiB piece. Nothing
  // taken from the file may be kept, so the serial comes from the overview text.
  const QByteArray lateBadByte = "{" + frames + ", \"sn\": \"M\xff\"}";
  // The nesting sits in a member nobody reads, and a usable serial follows it. The whole file is
  // still passed over, so depth is limited for skipped members too.
  const QByteArray tooDeep =
      "{\"frames\": " + QByteArray(200, '[') + QByteArray(200, ']') + ", \"sn\": \"D1\"}";
  // A result of AB12 means that no file supplied a serial, since only the folder name holds it.
  // Path order is by character code: meta.json precedes meta_b.json because a dot sorts before an
  // underscore, and META_Z.json precedes meta_a.json because capitals sort before small letters.
  // In the first of these cases A wins the serial while meta_b.json still supplies the duration of
  // 2.
  const Case cases[] = {
      {"members read after a long member not read, nested ones whole",
       {{u"meta.json"_s, "{" + frames + R"(, "sn": "M2", "recording": {"x": [1], "duration_sec": 5}})"}},
       u"M2"_s,
       5},
      {"a character split between two pieces of the UTF-8 check", {{u"meta.json"_s, splitChar}}, u"S1"_s, {}},
      {"a bad byte far into a meta passes it over",
       {{u"meta.json"_s, lateBadByte}, {u"task_overview.txt"_s, "sn: T4"}},
       u"T4"_s,
       {}},
      {"a member not read nested too deep passes the meta over",
       {{u"meta.json"_s, tooDeep}, {u"task_overview.txt"_s, "sn: T5"}},
       u"T5"_s,
       {}},
      {"folder name only", {}, u"AB12"_s, {}},
      {"overview name beats folder name", {{overviewName, "not json"}}, u"OV99"_s, {}},
      {"overview name beats meta, meta still gives the duration",
       {{overviewName, ""}, {u"meta.json"_s, R"({"sn": "M1", "duration_sec": 4})"}},
       u"OV99"_s,
       4},
      {"meta beats overview text",
       {{u"meta.json"_s, R"({"sn": "M1"})"}, {u"task_overview.txt"_s, "device_sn: T1\nduration: 7"}},
       u"M1"_s,
       7},
      {"overview text beats file names",
       {{u"task_overview.txt"_s, "device_sn: T1"}, {u"aperego4_1_F1_cam.mp4"_s, ""}},
       u"T1"_s,
       {}},
      {"file names beat folder name", {{u"AperEgo4_1_F1_cam.mp4"_s, ""}}, u"F1"_s, {}},
      {"first meta file in path order wins",
       {{u"meta_b.json"_s, R"({"sn": "B", "duration_sec": 2})"}, {u"meta.json"_s, R"({"sn": "A"})"}},
       u"A"_s,
       2},
      {"upper case sorts before lower case",
       {{u"meta_a.json"_s, R"({"sn": "LOWER"})"}, {u"META_Z.json"_s, R"({"sn": "UPPER"})"}},
       u"UPPER"_s,
       {}},
      {"overview json object is read like meta",
       {{u"x_task_overview.json"_s,
         R"({"device": {"serial_number": "J1"}, "recording": {"duration_sec": 3}})"}},
       u"J1"_s,
       3},
      {"invalid and non-object json are passed over",
       {{u"a_task_overview.json"_s, "{broken"},
        {u"b_task_overview.json"_s, "[1, 2]"},
        {u"c_task_overview.txt"_s, "sn: C1"}},
       u"C1"_s,
       {}},
      {"meta that is not an object is passed over",
       {{u"meta.json"_s, R"(["sn", "M1"])"}, {u"task_overview.txt"_s, "sn: T1"}},
       u"T1"_s,
       {}},
      {"non-UTF-8 meta and overview are passed over",
       {{u"meta.json"_s, "{\"sn\": \"M\xff\"}"}, {u"task_overview.txt"_s, "sn: T\xfe\xff"}},
       u"AB12"_s,
       {}},
      {"byte order mark is accepted",
       {{u"task_overview.txt"_s, "\xef\xbb\xbfsn: T2"}, {u"meta.json"_s, "\xef\xbb\xbf{\"duration_s\": 6}"}},
       u"T2"_s,
       6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new folder for each case, so files written for one case cannot supply hints to the next.
    SessionFolder folder(u"ego_AB12_20240101_120000"_s);
    for (const File& file : c.files) folder.write(file.name, file.content);
    const FolderScan scan = scanSessionFolder(folder.path());
    EXPECT_EQ(scan.serial, c.serial);
    EXPECT_EQ(scan.durationSeconds, c.duration);

    const MetaHints hints = metaHintsFromFolder(folder.path());
    // The scan falls back on the folder name but this function does not, so a case expecting AB12
    // must give no serial here. Everything else has to agree between the two.
    EXPECT_EQ(hints.serial, c.serial == u"AB12" ? std::nullopt : c.serial);  // no folder-name source here
    EXPECT_EQ(hints.durationSeconds, c.duration);
  }
}

TEST(Hints, MissingFolderHasNoHints) {
  SessionFolder folder;
  // The path itself looks like a session name with a serial in it, which must not leak into the
  // hints.
  const MetaHints hints = metaHintsFromFolder(folder.sibling(u"ego_AB12_20240101_120000"_s));
  EXPECT_EQ(hints.serial, std::nullopt);
  EXPECT_EQ(hints.durationSeconds, std::nullopt);
}
