/*
 * Covers two parts of the application state: loading the label tree from the service, and queueing
 * an upload job from a draft. The label tests run signed in against a test service and replace its
 * answer with faults to see what a malformed list does. The job test follows two drafts through
 * the in-memory queue, the listener calls, the stored JSON and a second state restored from it.
 * Since storing happens asynchronously, the test waits for the pending write before it looks at
 * the store.
 */
#include "capture/device_preview.h"
#include "prep_fixture.h"
#include "util/errors.h"

#include <gtest/gtest.h>

using namespace vantrell;
using namespace vantrell::test;

namespace {

// Adds nothing to the shared fixture; it only gives these tests their own group name.
class Labels : public PrepServiceTest {};

}  // namespace

TEST_F(Labels, TheSeededTreeInServiceOrder) {
  const QList<SelectableLabel> labels = runTask(state->loadLabels());
  // An assertion that stops the test, since the indexed checks below would read past the end of a
  // shorter list.
  ASSERT_EQ(labels.size(), 8);
  QList<qint64> ids;
  for (const SelectableLabel& label : labels) ids.append(label.id);
  // Ids alone fix the order: roots first, then the second level, then the third, so a parent
  // precedes its children. Positions 0, 2 and 5 below pick one label from each level.
  EXPECT_EQ(ids, (QList<qint64>{1, 2, 10, 11, 20, 100, 101, 200}));

  EXPECT_EQ(labels[0].level, 1);
  EXPECT_EQ(labels[0].parentId, std::nullopt);
  EXPECT_EQ(labels[2].name, "厨房");
  // The title holds the path from the root, while the name is the label's own last part.
  EXPECT_EQ(labels[2].title, "家务 / 厨房");
  EXPECT_EQ(labels[2].level, 2);
  EXPECT_EQ(labels[2].parentId, 1);
  EXPECT_EQ(labels[5].level, 3);
  EXPECT_EQ(labels[5].parentId, 10);
}

TEST_F(Labels, SignedOutIsEmptyWithoutARequest) {
  runTask(state->logout());
  EXPECT_TRUE(runTask(state->loadLabels()).isEmpty());
  EXPECT_EQ(service().requestCount("", "/api/collect/labels"), 0);
}

TEST_F(Labels, MalformedListsFailTheWholeLoad) {
  struct Case {
    const char* body;
    bool typeError;  // else a format error
  };
  // The list must be an array, else it is a format error; a wrong or absent member inside it is a
  // type error. The last case puts a good label before the 7, showing that labels already read are
  // not returned when a later one fails.
  const Case cases[] = {
      {R"({"labels": []})", false},
      {R"("labels")", false},
      {R"([{"id": "1", "title": "t", "name": "n", "level": 1}])", true},
      {R"([{"id": 1, "title": "t", "name": "n", "level": 1.5}])", true},
      {R"([{"id": 1, "title": "t", "level": 1}])", true},
      {R"([{"id": 1, "title": null, "name": "n", "level": 1}])", true},
      {R"([{"id": 2, "title": "t", "name": "n", "level": 2, "parent_id": "1"}])", true},
      {R"([{"id": 1, "title": "t", "name": "n", "level": 1}, 7])", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    // Added right before the load that is meant to meet it, one for each case, so that every load
    // sees its own body.
    service().addFault({.method = "GET", .path = "/api/collect/labels", .status = 200, .bodyJson = c.body});
    if (c.typeError)
      EXPECT_THROW(runTask(state->loadLabels()), Json::type_error);
    else
      EXPECT_THROW(runTask(state->loadLabels()), FormatError);
  }
  // parent_id may be absent or null on roots.
  service().addFault({.method = "GET",
                      .path = "/api/collect/labels",
                      .status = 200,
                      .bodyJson = R"([{"id": 1, "title": "t", "name": "n", "level": 1}])"});
  EXPECT_EQ(runTask(state->loadLabels()).size(), 1);
}

namespace {

// Only the session id varies, and through it the folder and file path, so two drafts can be told
// apart. The other values are distinct enough to show a field copied to the wrong place.
AppState::JobDraft draft(const QString& sessionId) {
  LocalAsset asset;
  asset.path = "/data/" + sessionId + "/imu.csv";
  asset.role = "imu";
  asset.filename = "imu.csv";
  asset.sizeBytes = 12;
  asset.mime = "application/octet-stream";
  AppState::JobDraft d;
  d.collectorName = "演示采集员";
  d.dataFormat = Json{{"template_id", 1}, {"config", {{"rules", Json::array()}}}};
  d.assets = {asset};
  d.folder = "/data/" + sessionId;
  d.labelId = 100;
  d.labelTitle = "家务 / 厨房 / 切菜";
  d.missing = {"meta"};
  d.requiredRoles = {"imu", "meta"};
  d.serial = "VS24A0137";
  d.sessionId = sessionId;
  d.validateAfterUpload = true;
  return d;
}

}  // namespace

TEST(AddJob, NewestFirstNotifiedAndPersisted) {
  AppHarness h;
  auto state = h.make();
  // The draft carries no operator name; the job takes it from the state, so it has to be set
  // before the jobs are added.
  access(*state).operatorName = "演示采集员";
  int notified = 0;
  state->addListener([&] { ++notified; });

  const auto first = state->addJob(draft("ego_A"));
  // The id is the clock's milliseconds as text, and the clock has not moved between the calls. The
  // second job must still get a different id, or the two could not be told apart in the stored
  // queue.
  const auto second = state->addJob(draft("ego_B"));  // same clock reading
  ASSERT_EQ(access(*state).jobs.size(), 2);
  // The queue holds the very objects addJob returned, with the later one in front.
  EXPECT_EQ(access(*state).jobs[0], second);
  EXPECT_EQ(access(*state).jobs[1], first);
  EXPECT_EQ(notified, 2);
  EXPECT_EQ(first->id, QString::number(h.clock.toMSecsSinceEpoch()));
  EXPECT_NE(second->id, first->id);

  const UploadJob& job = *first;
  EXPECT_EQ(job.sessionId, "ego_A");
  EXPECT_EQ(job.folder, "/data/ego_A");
  EXPECT_EQ(job.labelId, 100);
  EXPECT_EQ(job.labelTitle, "家务 / 厨房 / 切菜");
  EXPECT_EQ(job.collectorName, "演示采集员");
  EXPECT_EQ(job.operatorName, "演示采集员");
  EXPECT_EQ(job.serial, "VS24A0137");
  EXPECT_EQ(job.missing, QStringList{"meta"});
  EXPECT_EQ(job.requiredRoles, (QStringList{"imu", "meta"}));
  ASSERT_TRUE(job.dataFormat.has_value());
  EXPECT_EQ(job.dataFormat->at("template_id"), 1);
  ASSERT_EQ(job.files.size(), 1);
  EXPECT_EQ(job.files[0].filename, "imu.csv");
  EXPECT_TRUE(job.validateAfterUpload);
  // From here on the values are those of a job not yet started, which the draft does not supply.
  EXPECT_EQ(job.status, JobStatusUi::queued);
  EXPECT_EQ(job.phase, "uploading");
  EXPECT_EQ(job.progress, 0);
  EXPECT_EQ(job.bytesDone, 0);
  EXPECT_FALSE(job.uploadId.has_value());
  EXPECT_FALSE(job.fromSd);
  EXPECT_FALSE(job.pauseRequested);
  EXPECT_FALSE(job.error.has_value());

  // Adding a job only starts the write. Reading the store before it has finished could show an
  // earlier queue.
  runShared(access(*state)._prefsWrite, std::chrono::seconds(5));
  const auto stored = parseJson(h.stored("jobs").toString());
  ASSERT_TRUE(stored && stored->is_array());
  ASSERT_EQ(stored->size(), 2u);
  EXPECT_EQ(qstr((*stored)[0]["id"].get<std::string>()), second->id);
  EXPECT_EQ(qstr((*stored)[1]["id"].get<std::string>()), first->id);

  // A restart reads the queue back in the same order.
  auto restarted = h.make();
  runTask(restarted->restore());
  ASSERT_EQ(access(*restarted).jobs.size(), 2);
  EXPECT_EQ(access(*restarted).jobs[0]->sessionId, "ego_B");
  EXPECT_EQ(access(*restarted).jobs[1]->labelTitle, "家务 / 厨房 / 切菜");
}
