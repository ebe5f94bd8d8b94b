/*
 * Follows the preview of a capture folder from finding a serial, through the device lookup, to the
 * verdict on whether the folder is complete enough to upload. Tests build folders on disk, ask for
 * a preview, and compare its fields and request counts against a test service that can be told to
 * fail. Device problems and missing files come back inside the preview with a message, whereas
 * wrongly typed device data or templates throw. Several tests switch the language midway and
 * repeat the preview, so those messages are checked in both languages.
 */
#include "capture/completeness.h"
#include "capture/device_preview.h"
#include "prep_fixture.h"
#include "session_folder.h"

#include <gtest/gtest.h>
#include "util/translations.h"

#include <QFile>

using namespace vantrell;
using namespace vantrell::test;

namespace {

// Only names the test group; the signed-in state and the service come from the base fixture.
class PreviewFolder : public PrepServiceTest {};

// The names a scan without template finds.
QStringList scannedNames(const QString& folder) {
  return assetFileNames(scanSessionFolder(folder).assets);
}

}  // namespace

TEST_F(PreviewFolder, NoSerialAnywhere) {
  SessionFolder folder("plain_folder");
  folder.write("camera_left.mp4", "v");
  folder.write("notes.txt", "n");
  // A typed serial of three spaces must behave like none at all. Were it taken literally, it would
  // be sent to the service as a serial.
  for (const std::optional<QString>& typed : {std::optional<QString>(), std::optional<QString>("   ")}) {
    const DevicePreview p = preview(folder.path(), typed);
    EXPECT_FALSE(p.ready);
    EXPECT_EQ(p.serialNumber, std::nullopt);
    EXPECT_EQ(p.files, QStringList{"camera_left.mp4"});
    EXPECT_TRUE(p.requiredRoles.isEmpty());
    EXPECT_EQ(p.message, "未读到序列号，请填写或放入 Task_Overview.txt/json 或 meta.json");
  }
  // The state's own flag and the installed translations are switched together, before the next
  // preview builds its message.
  access(*state).zh = false;
  installLanguage(Language::english);
  EXPECT_EQ(preview(folder.path()).message,
            "No serial found. Enter it or add Task_Overview.txt/json / meta.json");
  // Three previews were asked for by now, and none reached the service: without a serial there is
  // nothing to look up.
  EXPECT_EQ(service().requestCount("", "/api/collect/devices/lookup"), 0);
}

TEST_F(PreviewFolder, SignedOutAsksNothing) {
  const QString folder = session();
  // The session folder is made first, then the sign-out is awaited. The serial can still be read
  // from the folder afterwards, but the file list stays empty.
  runTask(state->logout());
  const DevicePreview p = preview(folder);
  EXPECT_FALSE(p.ready);
  EXPECT_EQ(p.serialNumber, "VS24A0137");
  EXPECT_TRUE(p.files.isEmpty());
  EXPECT_EQ(p.message, "未登录");
  access(*state).zh = false;
  installLanguage(Language::english);
  EXPECT_EQ(preview(folder).message, "Not signed in");
  EXPECT_EQ(service().requestCount("", "/api/collect/devices/lookup"), 0);
}

TEST_F(PreviewFolder, CompleteStereoFolderIsReady) {
  const QString folder = session();
  // Typed in lower case with spaces: the service's spelling comes back.
  const DevicePreview p = preview(folder, " vs24a0137 ");
  EXPECT_TRUE(p.ready);
  EXPECT_EQ(p.serialNumber, "VS24A0137");
  EXPECT_EQ(p.name, "Aper Ego 2");
  EXPECT_EQ(p.kit, "stereo");
  EXPECT_EQ(p.collectorName, "演示采集员");
  EXPECT_EQ(p.requiredRoles, stereoKitRoles());
  // The device sends no template, so completeness is judged by the roles of its kit and the files
  // are those of the plain scan.
  EXPECT_FALSE(p.dataFormat.has_value());
  // A ready folder has no message at all unless there is something to warn about, as with quad
  // files on a stereo entry further down.
  EXPECT_EQ(p.message, std::nullopt);
  EXPECT_TRUE(p.missing.isEmpty());
  EXPECT_EQ(p.files, scannedNames(folder));
}

TEST_F(PreviewFolder, TypedSerialWinsOverTheFolder) {
  // A stereo recording filed under the quad rig: checked against the quad kit.
  const DevicePreview p = preview(session(), "VQ24B0042");
  EXPECT_FALSE(p.ready);
  EXPECT_EQ(p.serialNumber, "VQ24B0042");
  EXPECT_EQ(p.kit, "quad");
  EXPECT_EQ(p.requiredRoles, quadKitRoles());
  // The order matters as well as the content, because the same list is joined into the message
  // below.
  const QStringList missing = {"video_ch0", "video_ch1", "video_ch2", "video_ch3", "calibration"};
  EXPECT_EQ(p.missing, missing);
  EXPECT_EQ(p.message, "文件不齐套，缺少：" + missing.join("、"));
}

TEST_F(PreviewFolder, IncompleteFolderNamesWhatIsMissing) {
  // Leaves one role's file out of an otherwise complete session.
  const QString folder = session({"--omit", "meta"});
  DevicePreview p = preview(folder);
  EXPECT_FALSE(p.ready);
  EXPECT_EQ(p.missing, QStringList{"meta"});
  EXPECT_EQ(p.message, "文件不齐套，缺少：meta");
  EXPECT_FALSE(p.files.isEmpty());

  access(*state).zh = false;

  installLanguage(Language::english);
  // Two gaps are needed here to see the separator: the English text joins roles with a comma and
  // space, the Chinese one with its own enumeration comma.
  const QString twoMissing = session({"--omit", "imu,meta"});
  p = preview(twoMissing);
  EXPECT_EQ(p.missing, (QStringList{"imu", "meta"}));
  EXPECT_EQ(p.message, "Incomplete kit: imu, meta");
}

TEST_F(PreviewFolder, UnknownDeviceKeepsTheScannedFiles) {
  const QString folder = session({"--serial", "VS99Z0001"});
  const DevicePreview p = preview(folder);
  EXPECT_FALSE(p.ready);
  EXPECT_EQ(p.serialNumber, "VS99Z0001");
  EXPECT_EQ(p.message, "设备未登记");
  // The files are listed although the device is unknown, so the user still sees what the folder
  // holds. Required roles stay empty because no device record says which kit applies.
  EXPECT_EQ(p.files, scannedNames(folder));
  EXPECT_TRUE(p.requiredRoles.isEmpty());
  // The lookup's 404 sends the client to the device list.
  EXPECT_EQ(service().requestCount("GET", "/api/collect/devices/lookup"), 1);
  EXPECT_EQ(service().requestCount("GET", "/api/collect/devices"), 1);
}

TEST_F(PreviewFolder, DeviceWithoutCollector) {
  const QString folder = session({"--serial", "VS24A0999"});
  const DevicePreview p = preview(folder);
  EXPECT_FALSE(p.ready);
  EXPECT_EQ(p.name, "Orbbec Gemini S");
  EXPECT_EQ(p.collectorName, std::nullopt);
  // Nothing is missing from the folder; the absent collector alone keeps it from being ready.
  EXPECT_TRUE(p.missing.isEmpty());
  EXPECT_EQ(p.message, "设备未绑定采集员，请先绑定到当前账号后上传");
  // The kind of problem is given as a value next to the text, so callers need not compare messages
  // that change with the language.
  EXPECT_EQ(p.deviceProblem, ApiErrorKind::deviceWithoutCollector);
  EXPECT_FALSE(p.files.isEmpty());
  access(*state).zh = false;
  installLanguage(Language::english);
  EXPECT_EQ(preview(folder).message, "Device has no collector. Bind it to your account before uploading.");
}

TEST_F(PreviewFolder, ListFallbackOfAServiceWithoutLookup) {
  // A count of -1 keeps the fault in force for every lookup in this test, so all three previews
  // have to go through the device list. That is the 3 checked at the end.
  service().addFault({.method = "GET", .path = "/api/collect/devices/lookup", .status = 404, .count = -1});
  const QString bound = session();
  DevicePreview p = preview(bound);
  EXPECT_TRUE(p.ready);
  EXPECT_EQ(p.serialNumber, "VS24A0137");
  EXPECT_EQ(p.collectorName, "演示采集员");

  const QString unbound = session({"--serial", "VS24A0999"});
  p = preview(unbound);
  EXPECT_FALSE(p.ready);
  // The list path words this more briefly than the lookup path does, but reports the same problem
  // kind.
  EXPECT_EQ(p.message, "设备未绑定采集员");
  EXPECT_EQ(p.deviceProblem, ApiErrorKind::deviceWithoutCollector);
  EXPECT_EQ(p.files, scannedNames(unbound));

  // The list compares serials exactly, letter case included.
  p = preview(bound, "vs24a0137");
  EXPECT_EQ(p.message, "设备未登记");
  EXPECT_EQ(p.deviceProblem, ApiErrorKind::unregisteredDevice);
  EXPECT_EQ(service().requestCount("GET", "/api/collect/devices"), 3);
}

TEST_F(PreviewFolder, QuadFilesOnAStereoCatalogueEntry) {
  // VS24A0137 is catalogued stereo and sends the stereo roles as required_roles.
  const QString complete = session({"--kit", "quad", "--serial", "VS24A0137"});
  DevicePreview p = preview(complete);
  // Ready and carrying a message at once: a message does not by itself mean failure, and code that
  // reads a preview has to look at the ready flag.
  EXPECT_TRUE(p.ready);
  // The files decide the kit here, not the catalogue, and the required roles follow the files as
  // well. Judged by the stereo roles the service sent, the folder would be checked for the wrong
  // cameras.
  EXPECT_EQ(p.kit, "quad");
  EXPECT_EQ(p.requiredRoles, quadKitRoles());
  EXPECT_EQ(p.message, "文件齐套（按四目）。设备台账仍是双目，建议改成「Aper Ego 4」等四目型号");

  // Again quad files, now with two roles left out. The remaining channel videos are enough for the
  // quad kit to be recognised, so the gaps are named in quad terms.
  const QString incomplete =
      session({"--kit", "quad", "--serial", "VS24A0137", "--omit", "video_ch3,calibration"});
  p = preview(incomplete);
  EXPECT_FALSE(p.ready);
  EXPECT_EQ(p.missing, (QStringList{"video_ch3", "calibration"}));
  EXPECT_EQ(p.message,
            "设备台账是双目，但文件是四目；已按四目检查。缺少：video_"
            "ch3、calibration（请把设备型号改成四目，如 Aper Ego 4）");

  access(*state).zh = false;

  installLanguage(Language::english);
  EXPECT_EQ(preview(incomplete).message,
            "Device catalog is stereo but files are quad; checked as quad. Missing: video_ch3, calibration");
  EXPECT_EQ(preview(complete).message,
            "Files complete as quad. Device catalog is still stereo — update the device model.");
}

TEST_F(PreviewFolder, QuadDeviceUsesItsKit) {
  // No serial is passed to the session maker, so the folder gets the quad rig's own, which the
  // checks below rely on.
  const DevicePreview p = preview(session({"--kit", "quad"}));
  EXPECT_TRUE(p.ready);
  EXPECT_EQ(p.serialNumber, "VQ24B0042");
  EXPECT_EQ(p.name, "Aper Ego 4");
  EXPECT_EQ(p.kit, "quad");
  EXPECT_EQ(p.requiredRoles, quadKitRoles());
  EXPECT_EQ(p.message, std::nullopt);
}

TEST_F(PreviewFolder, TemplateDecidesRolesAndProblems) {
  const QString folder = session({"--serial", "VS24T0300"});
  DevicePreview p = preview(folder);
  // The missing list is printed on failure, as it says which template rule was not met.
  EXPECT_TRUE(p.ready) << p.missing.join("; ").toStdString();
  ASSERT_TRUE(p.dataFormat.has_value());
  EXPECT_EQ(p.dataFormat->at("template_id"), 1);
  // Under a template every visible file is an asset.
  EXPECT_EQ(p.files, QDir(folder).entryList(QDir::Files, QDir::Name));
  EXPECT_EQ(p.kit, "stereo");

  const QString noImu = session({"--serial", "VS24T0300", "--omit", "imu"});
  p = preview(noImu);
  EXPECT_FALSE(p.ready);
  // Under a template this list holds whole problem sentences instead of role names, and the
  // message joins them in the same way.
  EXPECT_EQ(p.missing, QStringList{"imu 至少1个，当前0个"});
  EXPECT_EQ(p.message, "文件不齐套，缺少：imu 至少1个，当前0个");
}

TEST_F(PreviewFolder, TemplateConflictGivesItsMessageAndNoFiles) {
  const QString folder = session({"--serial", "VS24T0300"});
  // An empty file is enough, as only its name matters: it fits the patterns of more than one role.
  // It is created before the preview so that the scan comes across it.
  QFile extra(folder + "/left_right.mp4");
  ASSERT_TRUE(extra.open(QIODevice::WriteOnly));
  extra.close();
  const DevicePreview p = preview(folder);
  EXPECT_FALSE(p.ready);
  EXPECT_EQ(p.serialNumber, "VS24T0300");
  // Unlike an unknown device, a role conflict leaves no file list, since the files could not be
  // given their roles. The serial found earlier is kept.
  EXPECT_TRUE(p.files.isEmpty());
  EXPECT_EQ(p.message, "文件 left_right.mp4 匹配多个模板角色");
}

TEST_F(PreviewFolder, FolderWithoutCaptureFiles) {
  // The serial is in the folder name, so the preview gets past the serial check and stops at the
  // lack of capture files instead.
  SessionFolder folder("ego_VS24A0137_20240611_093015");
  folder.write("notes.txt", "n");
  const DevicePreview p = preview(folder.path());
  EXPECT_FALSE(p.ready);
  EXPECT_EQ(p.serialNumber, "VS24A0137");
  EXPECT_TRUE(p.files.isEmpty());
  EXPECT_EQ(p.message, "目录里没有可识别文件");
  access(*state).zh = false;
  installLanguage(Language::english);
  EXPECT_EQ(preview(folder.path()).message, "No capture files");
}

TEST_F(PreviewFolder, ServiceErrorsBecomeTheMessage) {
  const QString folder = session();
  service().addFault({.method = "GET",
                      .path = "/api/collect/devices/lookup",
                      .status = 500,
                      .bodyJson = R"({"detail": "设备服务维护中"})"});
  const DevicePreview p = preview(folder);
  EXPECT_FALSE(p.ready);
  EXPECT_EQ(p.serialNumber, "VS24A0137");
  // The detail text from the service's error body is shown as it came, and the scanned files are
  // kept beside it.
  EXPECT_EQ(p.message, "设备服务维护中");
  EXPECT_EQ(p.files, scannedNames(folder));
}

TEST_F(PreviewFolder, MalformedDeviceAnswers) {
  const QString folder = session();
  // Members of the wrong type are type errors out of previewFolder.
  for (const char* body : {R"({"serial_number": "VS24A0137", "kit": 4, "collector_id": 1})",
                           R"({"serial_number": "VS24A0137", "data_format": [], "collector_id": 1})",
                           R"({"serial_number": "VS24A0137", "required_roles": "imu", "collector_id": 1})"}) {
    SCOPED_TRACE(body);
    // Each body has one member of the wrong type: a number for kit, an array for the template, a
    // plain string for the roles. The fault is added anew for each, ahead of the preview that
    // consumes it.
    service().addFault(
        {.method = "GET", .path = "/api/collect/devices/lookup", .status = 200, .bodyJson = body});
    EXPECT_THROW(preview(folder), Json::type_error);
  }
  // An answer that is no device object at all is a format error: not ready.
  service().addFault(
      {.method = "GET", .path = "/api/collect/devices/lookup", .status = 200, .bodyJson = "[1]"});
  const DevicePreview p = preview(folder);
  EXPECT_FALSE(p.ready);
  // The reader's own text is passed on untranslated, although the messages in this test are
  // otherwise Chinese. No files are listed, in contrast to a plain service error.
  EXPECT_EQ(p.message, "Invalid device response");
  EXPECT_TRUE(p.files.isEmpty());

  // A malformed template is the template's type error.
  service().addFault({.method = "GET",
                      .path = "/api/collect/devices/lookup",
                      .status = 200,
                      .bodyJson = R"({"collector_id": 1, "data_format": {"config": {"rules": {}}}})"});
  // The device object is readable as such, with data_format being an object. The error arises only
  // when the rules inside it are found to be an object rather than an array.
  EXPECT_THROW(preview(folder), Json::type_error);
}

// The device object reader alone, over the shapes a service might send.
TEST(PreviewFolderDeviceRecord, ReadsMembersStrictly) {
  // Entries of required_roles are the lenient spot: the number 7 becomes the text "7", while a
  // number in name or device_type is refused below. A collector_id of 0 counts as bound, so
  // testing the id for being non-zero would be wrong.
  const DeviceRecord full = DeviceRecord::fromJson(Json::parse(R"({
    "serial_number": "S1", "name": "M", "kit": "quad", "device_type": null,
    "required_roles": ["imu", 7], "data_format": {"config": {"rules": []}},
    "collector_id": 0, "collector_name": "C"})"));
  EXPECT_EQ(full.serialNumber, "S1");
  EXPECT_EQ(full.requiredRoles, (QStringList{"imu", "7"}));
  EXPECT_TRUE(full.dataFormat.has_value());
  EXPECT_TRUE(full.hasCollector);  // any non-null collector_id binds
  EXPECT_EQ(full.collectorName, "C");

  // Null and absent read alike: kit is null here and required_roles is not there, and both come
  // out unset.
  const DeviceRecord bare = DeviceRecord::fromJson(Json::parse(R"({"collector_id": null, "kit": null})"));
  EXPECT_FALSE(bare.hasCollector);
  EXPECT_FALSE(bare.kit.has_value());
  EXPECT_FALSE(bare.requiredRoles.has_value());

  // Apart from the first, which is no object at all, each body holds a single member of the wrong
  // type and nothing else, so the error can only come from that member.
  for (const char* body :
       {R"([])", R"({"name": 1})", R"({"kit": true})", R"({"device_type": 3})", R"({"required_roles": {}})",
        R"({"data_format": "t"})", R"({"collector_name": 2})", R"({"serial_number": ["S"]})"}) {
    SCOPED_TRACE(body);
    EXPECT_THROW(DeviceRecord::fromJson(Json::parse(body)), Json::type_error);
  }
}
