/*
 * Checks how a capture template's JSON rules sort files into roles and which complaints they raise
 * about a set of files. Templates are built from raw JSON text, so the tests reach the same
 * parsing and type checks as a template from outside. One group covers name patterns, the next the
 * choice of a role for one name, and the third the ordered list of problems for a whole asset
 * list. The last group feeds broken templates to both entry points and expects JSON type errors
 * rather than problems in the list.
 */
#include "capture/format_template.h"
#include "capture/roles.h"
#include "util/errors.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace vantrell;

namespace {

// The extra text is spliced in just before "rules", so it must bring its own trailing comma, as in
// "allow_extra_files": true, with the comma inside. Without it the JSON does not parse and the
// test fails before reaching the code under test.
Json templateWithRules(const char* rules, const char* extra = "") {
  return Json::parse(std::string(R"({"template_id": "t1", "config": {)") + extra + R"("rules": )" + rules +
                     "}}");
}

// The role is taken as given, not worked out from the name, so a case can pair a file with a role
// whose patterns reject it, such as old_1.mp4 with video_front.
LocalAsset asset(const QString& filename, const QString& role) {
  LocalAsset a;
  a.filename = filename;
  a.role = role;
  return a;
}

}  // namespace

TEST(Template, PatternsMatchWholeNamesIgnoringCase) {
  struct Case {
    QString filename, pattern;
    bool accepted;
  };
  // A question mark takes exactly one character: ch12_video.mp4 fails ch?_video*.mp4 because two
  // digits stand where one may, and x.tx fails x.tx? because none is left. A star may take
  // nothing, so .json fits *.json. Other punctuation is literal: a+b.txt does not accept aab.txt,
  // as it would if the plus were a regular expression operator.
  const Case cases[] = {
      {u"ch1_video_part2.mp4"_s, u"ch?_video*.mp4"_s, true},
      {u"ch1_video_part2.enc"_s, u"ch?_video*.mp4"_s, true},  // block file of a channel video
      {u"CH1_VIDEO.ENC"_s, u"ch?_video*.mp4"_s, true},
      {u"ch12_video.mp4"_s, u"ch?_video*.mp4"_s, false},
      {u"camera_x.enc"_s, u"camera_x.mp4"_s, false},  // only channel videos get the retry
      {u"ch1_video.enc"_s, u"ch1_video.enc"_s, true},
      {u"a+b.txt"_s, u"a+b.txt"_s, true},
      {u"aab.txt"_s, u"a+b.txt"_s, false},
      {u"A+B.TXT"_s, u"a+b.txt"_s, true},
      {u"meta(1).json"_s, u"meta(1).json"_s, true},
      {u"[a]^$.txt"_s, u"[a]^$.txt"_s, true},
      {u"a.txt"_s, u"[a].txt"_s, false},
      {u"a\\b"_s, u"a\\b"_s, true},
      {u"x.json"_s, u"*.json"_s, true},
      {u"x.json.bak"_s, u"*.json"_s, false},
      {u"prefix_x.json"_s, u"x.json"_s, false},
      {u"x.txt"_s, u"x.tx?"_s, true},
      {u"x.tx"_s, u"x.tx?"_s, false},
      {u".json"_s, u"*.json"_s, true},
      {u"line\nbreak.mp4"_s, u"*.mp4"_s, true},
      {u"视频_1.mp4"_s, u"视频_?.MP4"_s, true},
      {u""_s, u"*"_s, true},
      {u"x"_s, u""_s, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE((c.filename + u" ~ "_s + c.pattern).toStdString());
    EXPECT_EQ(templatePattern(c.filename, c.pattern), c.accepted);
  }
}

TEST(Template, RoleFromRulesThenBuiltInThenAttachment) {
  // Roles are compared, not rules, when several rules match. front_front.mp4 fits both front*.mp4
  // and *_front.mp4, but both name video_front, so there is no conflict.
  const Json rules = templateWithRules(R"([
      {"role": "video_front", "patterns": ["front*.mp4"]},
      {"role": "video_front", "patterns": ["*_front.mp4"]},
      {"role": "imu", "patterns": ["imu_*.bin"]}])");
  EXPECT_EQ(templateRole(u"front_1.mp4"_s, rules), u"video_front"_s);
  EXPECT_EQ(templateRole(u"front_front.mp4"_s, rules), u"video_front"_s);  // two rules, one role
  EXPECT_EQ(templateRole(u"IMU_0.BIN"_s, rules), u"imu"_s);
  // No rule fits the next three names, so the built-in names decide, and what they don't know
  // becomes an attachment. A template need not list the key file or the usual camera names for
  // them to get a role.
  EXPECT_EQ(templateRole(u"camera_left.mp4"_s, rules), u"video_left"_s);
  EXPECT_EQ(templateRole(u"notes.pdf"_s, rules), u"attachment"_s);
  EXPECT_EQ(templateRole(u"batch.key"_s, rules), u"encryption_key"_s);

  // cam.mp4 fits cam* as well as *.mp4, and the two rules name different roles. Rule order does
  // not settle this; the call must throw.
  const Json conflicting = templateWithRules(R"([
      {"role": "video_main", "patterns": ["cam*"]},
      {"role": "video_aux", "patterns": ["*.mp4"]}])");
  // Caught by hand rather than with EXPECT_THROW because the message is checked too. FAIL covers
  // the path where the call returns normally.
  try {
    templateRole(u"cam.mp4"_s, conflicting);
    FAIL() << "expected a format error";
  } catch (const FormatError& error) {
    EXPECT_EQ(error.message(), u"文件 cam.mp4 匹配多个模板角色"_s);
  }
}

TEST(Template, ProblemsInOrder) {
  // Problems are compared as a complete list, so a missing entry, a surplus one or a changed order
  // all fail the case.
  struct Case {
    const char* what;
    Json dataFormat;
    QList<LocalAsset> assets;
    QStringList problems;
  };
  // This rule has no "required", so its min_count of 2 only applies once a file of the role
  // exists: no files give no problem, while one file gives "at least 2, now 1".
  const Json frontRule =
      templateWithRules(R"([{"role": "video_front", "patterns": ["front_*.mp4"], "min_count": 2}])");
  // Key problems come first, then extra files in asset order, then the rules' own problems in rule
  // order, with a role's naming problems ahead of its counts. In the case with two video_front
  // rules, the later one replaces the earlier: old_1.mp4 is rejected by front_*.mp4, two files
  // exceed max_count 1, and the old min_count 5 raises nothing. The role still reports before imu
  // because it was first named before it.
  const Case cases[] = {
      {"optional role with no files", frontRule, {}, {}},
      {"optional role with too few files",
       frontRule,
       {asset(u"front_1.mp4"_s, u"video_front"_s)},
       {u"video_front 至少2个，当前1个"_s}},
      {"required role with no files, min_count absent",
       templateWithRules(R"([{"role": "imu", "patterns": [], "required": true}])"),
       {},
       {u"imu 至少1个，当前0个"_s}},
      {"required must be the boolean true",
       templateWithRules(R"([{"role": "imu", "patterns": [], "required": "yes"}])"),
       {},
       {}},
      {"too many files",
       templateWithRules(R"([{"role": "imu", "patterns": ["imu*"], "min_count": 0, "max_count": 1}])"),
       {asset(u"imu_1.csv"_s, u"imu"_s), asset(u"imu_2.csv"_s, u"imu"_s)},
       {u"imu 最多1个，当前2个"_s}},
      {"extra files except the key",
       frontRule,
       {asset(u"front_1.mp4"_s, u"video_front"_s), asset(u"front_2.mp4"_s, u"video_front"_s),
        asset(u"notes.pdf"_s, u"attachment"_s), asset(u"imu.csv"_s, u"imu"_s),
        asset(u"batch.key"_s, u"encryption_key"_s)},
       {u"模板不允许额外文件: notes.pdf"_s, u"模板不允许额外文件: imu.csv"_s}},
      {"extra files allowed",
       templateWithRules(R"([{"role": "video_front", "patterns": ["front_*.mp4"]}])",
                         R"("allow_extra_files": true, )"),
       {asset(u"front_1.mp4"_s, u"video_front"_s), asset(u"notes.pdf"_s, u"attachment"_s)},
       {}},
      {"extra files allowed only by true",
       templateWithRules(R"([{"role": "video_front", "patterns": ["front_*.mp4"]}])",
                         R"("allow_extra_files": 1, )"),
       {asset(u"front_1.mp4"_s, u"video_front"_s), asset(u"notes.pdf"_s, u"attachment"_s)},
       {u"模板不允许额外文件: notes.pdf"_s}},
      {"a built-in role with a rule whose patterns reject the name",
       templateWithRules(R"([{"role": "video_ch0", "patterns": ["front_*.mp4"]}])"),
       {asset(u"ch0_video.mp4"_s, u"video_ch0"_s)},
       {u"文件 ch0_video.mp4 不符合 video_ch0 命名规则"_s}},
      {"encrypted blocks without a key",
       templateWithRules(R"([{"role": "video_ch0", "patterns": ["ch0_video*.mp4"]}])"),
       {asset(u"ch0_video.ENC"_s, u"video_ch0"_s)},
       {u"加密视频必须包含唯一的 batch.key"_s}},
      {"encrypted blocks with two keys",
       templateWithRules(R"([{"role": "video_ch0", "patterns": ["ch0_video*.mp4"]}])"),
       {asset(u"ch0_video.enc"_s, u"video_ch0"_s), asset(u"batch.key"_s, u"encryption_key"_s),
        asset(u"BATCH.KEY"_s, u"encryption_key"_s)},
       {u"加密视频必须包含唯一的 batch.key"_s}},
      {"encrypted blocks with one key",
       templateWithRules(R"([{"role": "video_ch0", "patterns": ["ch0_video*.mp4"]}])"),
       {asset(u"ch0_video.enc"_s, u"video_ch0"_s), asset(u"Batch.Key"_s, u"encryption_key"_s)},
       {}},
      {"the last rule of a role sets its patterns and counts, the first its place",
       templateWithRules(R"([
           {"role": "video_front", "patterns": ["old_*.mp4"], "min_count": 5},
           {"role": "imu", "patterns": [], "required": true},
           {"role": "video_front", "patterns": ["front_*.mp4"], "max_count": 1}])"),
       {asset(u"old_1.mp4"_s, u"video_front"_s), asset(u"front_1.mp4"_s, u"video_front"_s)},
       {u"文件 old_1.mp4 不符合 video_front 命名规则"_s, u"video_front 最多1个，当前2个"_s,
        u"imu 至少1个，当前0个"_s}},
      {"all kinds, in order",
       templateWithRules(
           R"([{"role": "video_ch0", "patterns": ["ch0_*"], "required": true, "min_count": 2}])"),
       {asset(u"x.pdf"_s, u"attachment"_s), asset(u"ch0_video.enc"_s, u"video_ch0"_s)},
       {u"加密视频必须包含唯一的 batch.key"_s, u"模板不允许额外文件: x.pdf"_s,
        u"video_ch0 至少2个，当前1个"_s}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The template is read anew in each call, and a null message or exception is not expected
    // here: whatever is wrong with the files comes back as text in the list.
    EXPECT_EQ(templateProblems(c.assets, c.dataFormat), c.problems);
  }
}

TEST(Template, MalformedTemplatesAreTypeErrors) {
  // Each shape is broken one level deeper than the last, from the top value down to a single
  // pattern. In the final one imu.csv already fits the first pattern, yet the 3 after it must
  // still be noticed, so matching may not stop before the patterns are checked.
  const char* shapes[] = {
      R"([])",
      R"({})",
      R"({"config": []})",
      R"({"config": {}})",
      R"({"config": {"rules": {}}})",
      R"({"config": {"rules": ["imu"]}})",
      R"({"config": {"rules": [{"patterns": []}]}})",
      R"({"config": {"rules": [{"role": 3, "patterns": []}]}})",
      R"({"config": {"rules": [{"role": "imu", "patterns": "imu*"}]}})",
      R"({"config": {"rules": [{"role": "imu", "patterns": ["imu*", 3]}]}})",
  };
  for (const char* shape : shapes) {
    SCOPED_TRACE(shape);
    // Parsed outside the EXPECT_THROW lines, so that a typing slip in the JSON shows up as a parse
    // error and can't be confused with the expected type error.
    const Json dataFormat = Json::parse(shape);
    EXPECT_THROW(templateRole(u"imu.csv"_s, dataFormat), Json::type_error);
    // The asset list is empty on purpose: a broken template must throw even when there is no file
    // to match against it.
    EXPECT_THROW(templateProblems({}, dataFormat), Json::type_error);
  }

  // A count must be a JSON integer. The text "2", the fraction 1.5 and the boolean true are
  // refused rather than converted.
  const char* counts[] = {
      R"({"config": {"rules": [{"role": "imu", "patterns": [], "min_count": "2"}]}})",
      R"({"config": {"rules": [{"role": "imu", "patterns": [], "max_count": 1.5}]}})",
      R"({"config": {"rules": [{"role": "imu", "patterns": [], "min_count": true}]}})",
  };
  for (const char* shape : counts) {
    SCOPED_TRACE(shape);
    const Json dataFormat = Json::parse(shape);
    EXPECT_NO_THROW(templateRole(u"imu.csv"_s, dataFormat));  // counts are not read to assign roles
    EXPECT_THROW(templateProblems({}, dataFormat), Json::type_error);
  }
  // Null counts are absent ones.
  EXPECT_EQ(
      templateProblems({}, Json::parse(
                               R"({"config": {"rules": [{"role": "imu", "patterns": [], "required": true,
                                         "min_count": null, "max_count": null}]}})")),
      QStringList{u"imu 至少1个，当前0个"_s});
}
