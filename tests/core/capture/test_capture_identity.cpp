/*
 * Checks how a capture is identified: the session id taken from a folder path, the recognition of
 * Ego 4 serials, and the choice of a model name from a JSON list for such a serial. The cases are
 * tables run in a loop, with SCOPED_TRACE naming the one that fails.
 */
#include "capture/capture_identity.h"
#include "util/errors.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace vantrell;

TEST(CaptureIdentity, SessionIdIsTheNormalisedFolderName) {
  const std::pair<QString, QString> cases[] = {
      {u"/data/run_01/"_s, u"run_01"_s},   {u"/data//run_01"_s, u"run_01"_s},
      {u"/data/run_01/./"_s, u"run_01"_s}, {u"/data/x/../run_01"_s, u"run_01"_s},
      {u"run_01"_s, u"run_01"_s},          {u"/data/会话 1"_s, u"会话 1"_s},
  };
  for (const auto& [path, id] : cases) {
    SCOPED_TRACE(path.toStdString());
    EXPECT_EQ(captureSessionId(path), id);
  }
  try {
    // An empty path has no folder name to return, so it must throw, with a message meant for the
    // user.
    captureSessionId(QString());
    FAIL() << "expected a format error";
  } catch (const FormatError& error) {
    EXPECT_EQ(error.message(), u"请选择采集文件夹"_s);
  }
}

// Letter case, outer blanks and the position of SE4 do not matter, but a blank inside it does.
TEST(CaptureIdentity, Ego4Serials) {
  EXPECT_TRUE(isEgo4Serial(u" ase4x01 "_s));
  EXPECT_TRUE(isEgo4Serial(u"SE4"_s));
  EXPECT_FALSE(isEgo4Serial(u"S E4"_s));
  EXPECT_FALSE(isEgo4Serial(u"SE3-0001"_s));
}

// Every doubtful input yields no model instead of an exception or a guess: two matching quad
// entries, a non-list, or a foreign serial. Malformed entries are skipped without spoiling a valid
// one beside them.
TEST(CaptureIdentity, ModelForSerialNeedsExactlyOneQuadEgo4Model) {
  struct Case {
    const char* what;
    QString serial;
    const char* models;
    std::optional<QString> model;
  };
  const Case cases[] = {
      {"client model", u"SE4-1"_s,
       R"([{"name": "Aper Ego 4", "kit": "quad", "client_model": "EGO-4"}, {"name": "Ego 2", "kit": "stereo"}])",
       u"Aper Ego 4"_s},
      {"name e309", u"SE4-1"_s, R"([{"name": "E-309", "kit": "quad", "client_model": null}])", u"E-309"_s},
      {"stereo models do not count", u"SE4-1"_s, R"([{"name": "Ego4", "kit": "stereo"}])", {}},
      {"two candidates are ambiguous",
       u"SE4-1"_s,
       R"([{"name": "Ego 4", "kit": "quad"}, {"name": "EGO-4", "kit": "quad"}])",
       {}},
      {"not an Ego 4 serial", u"AB12"_s, R"([{"name": "Ego 4", "kit": "quad"}])", {}},
      {"odd entries are passed over", u"se4"_s,
       R"([3, null, {"kit": "quad", "client_model": "ego 4", "name": "X"}])", u"X"_s},
      {"not a list", u"SE4"_s, R"({"name": "Ego 4", "kit": "quad"})", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(modelForSerial(c.serial, Json::parse(c.models)), c.model);
  }
}
