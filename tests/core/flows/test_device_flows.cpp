/*
 * Checks the device texts, the device list, the model catalogue and the registration form. Form
 * rules that fail before any request run on a state from offlineAs, whose fields are set directly;
 * loads, transfers and refusals run through Live, which logs in to a reference service. The list
 * and the form answer through signals and the event loop, so helpers wait for loading or
 * submitting to end. Delayed faults make answers overlap with newer loads or a logout, and request
 * counts prove how often the service was asked. Expected texts depend on the installed language,
 * which tests set explicitly where it matters.
 */
#include "flows/device_list.h"
#include "flows/register_device_flow.h"
#include "support/app_harness.h"
#include "support/devservice.h"
#include "support/run_task.h"

#include "util/translations.h"

#include <gtest/gtest.h>
#include <QSignalSpy>

using namespace vantrell;
using namespace vantrell::test;
using namespace std::chrono_literals;

namespace {

// The signed-in state of the reference service.
struct Live {
  DevService service;
  AppHarness harness;
  // Must stay below service and harness: members are initialised in the order of declaration, and
  // this initialiser uses both.
  std::unique_ptr<AppState> state = harness.make(service.baseUrl(), /*stubVersion=*/false);

  explicit Live(const QString& user = "demo", const QString& password = "demo1234") {
    runTask(state->restore());
    EXPECT_EQ(runTask(state->login(user, password)), std::nullopt);
  }
};

Json model(const char* name, const char* kit, std::optional<const char*> client) {
  Json m = {{"name", name}, {"kit", kit}};
  // An absent client model is written as an explicit null, not left out, so the reader's handling
  // of null is exercised too.
  m["client_model"] = client ? Json(*client) : Json(nullptr);
  return m;
}

// Holds exactly one quad Ego 4, which lets an Ego 4 serial choose its model. The last entry has no
// client model and is therefore offered under its name.
const DeviceCatalogue kCatalogue = DeviceCatalogue::from(
    Json::array({model("Aper Ego 2", "stereo", "Ego 2"), model("Aper Ego 4", "quad", "Ego 4"),
                 model("Orbbec Gemini S", "stereo", std::nullopt)}));

// A signed-in state without a service: enough for the form's checks.
std::unique_ptr<AppState> offlineAs(AppHarness& harness, const QString& role, bool zh = true) {
  auto state = harness.make();
  // Sets the fields directly, so no request is made; such a state is enough as long as the form
  // stops at one of its own checks.
  access(*state).signedIn = true;
  access(*state).role = role;
  access(*state).zh = zh;
  // The messages follow the installed language and not just the flag in the state, so both are set
  // together.
  installLanguage(zh ? Language::chinese : Language::english);
  return state;
}

bool settled(DeviceList& list) {
  // Can be called straight after refresh, which sets loading before it returns; otherwise the wait
  // could end before the load began.
  return spinUntil([&] { return !list.loading(); }, 10s);
}

QStringList titles(const DeviceList& list) {
  QStringList texts;
  for (int row = 0; row < list.rowCount(); ++row)
    texts << list.index(row).data(DeviceList::TitleRole).toString() + " | " +
                 list.index(row).data(DeviceList::SubtitleRole).toString();
  return texts;
}

// Registers and waits for the outcome.
DeviceRegistrationOutcome registerNow(RegisterDeviceFlow& flow, ConfirmDeviceTransfer confirm) {
  DeviceRegistrationOutcome outcome;
  QObject::connect(&flow, &RegisterDeviceFlow::registered,
                   [&](const std::optional<QString>& notice) { outcome.notice = notice; });
  flow.submit(std::move(confirm));
  // Also right for a submit that fails its checks: submitting is then false already and the wait
  // ends at once.
  EXPECT_TRUE(spinUntil([&] { return !flow.submitting(); }, 10s));
  // The form keeps its error as finished text, so it is wrapped unchanged to fit the outcome's
  // type.
  if (const std::optional<QString> error = flow.error()) outcome.error = UiText::verbatim(*error);
  return outcome;
}

// yes is taken by value, so the coroutine holds its own copy for as long as the task lives.
QCoro::Task<bool> answer(bool yes) {
  co_return yes;
}

}  // namespace

TEST(DeviceTexts, FollowTheDeviceObject) {
  // The title is the name plus a default mark, which only a true boolean earns; the string "yes"
  // does not. The subtitle joins serial, kit and vendor, trims the vendor and leaves out empty
  // parts. A missing, blank or non-text name or serial becomes a dash, while an unknown kit is
  // shown as sent, even the number 4.
  struct Case {
    Json device;
    bool zh;
    QString title;
    QString subtitle;
  } cases[] = {
      {{{"name", "Aper Ego 2"},
        {"serial_number", "VS1"},
        {"kit", "stereo"},
        {"vendor", " Aper "},
        {"is_default", true}},
       true,
       "Aper Ego 2 · 默认",
       "VS1 · 双目 · Aper"},
      {{{"name", "Aper Ego 4"}, {"serial_number", "VQ2"}, {"kit", "quad"}, {"is_default", false}},
       false,
       "Aper Ego 4",
       "VQ2 · Quad"},
      {{{"serial_number", nullptr}, {"kit", "lidar"}, {"vendor", ""}}, false, "—", "— · lidar"},
      {{{"name", " "}, {"serial_number", 7}, {"kit", 4}}, false, "—", "— · 4"},
      {{{"name", "X"}, {"serial_number", "S"}, {"kit", ""}, {"is_default", "yes"}}, true, "X", "S"},
  };
  for (const Case& c : cases) {
    const BoundDevice device = BoundDevice::from(c.device);
    // Installed for each case before the texts are built, because the default mark and the kit
    // words are translated.
    installLanguage(c.zh ? Language::chinese : Language::english);
    EXPECT_EQ(deviceTitle(device), c.title);
    EXPECT_EQ(deviceSubtitle(device), c.subtitle);
  }
  EXPECT_TRUE(mayRegisterDevices("collector") && mayRegisterDevices("org_admin") &&
              mayRegisterDevices("admin"));
  EXPECT_FALSE(mayRegisterDevices("viewer"));
  // Adding a model needs more than registering a device: org_admin may do the second but not the
  // first.
  EXPECT_TRUE(mayAddDeviceModels("system_admin"));
  EXPECT_FALSE(mayAddDeviceModels("org_admin"));
}

TEST(DeviceList, LoadsTheAccountsDevicesAndCatalogueAndFollowsTheLanguage) {
  Live live;
  DeviceList list(*live.state);
  EXPECT_FALSE(list.loading());
  EXPECT_EQ(list.rowCount(), 0);  // nothing is fetched until a reader asks
  list.refresh();
  // No event loop has run since refresh, so loading is set inside the call and a view can show it
  // at once.
  EXPECT_TRUE(list.loading());
  ASSERT_TRUE(settled(list));
  EXPECT_EQ(list.error(), std::nullopt);
  ASSERT_EQ(list.rowCount(), 3);
  // Compared by its beginning only, because a vendor may follow the kit in the subtitle.
  EXPECT_TRUE(titles(list)[0].startsWith("Aper Ego 2 · 默认 | VS24A0137 · 双目"))
      << titles(list)[0].toStdString();
  EXPECT_EQ(list.catalogue().models().size(), 3u);
  EXPECT_EQ(list.catalogue().modelForSerial("VSE4-001"), "Aper Ego 4");

  // A change of language alters texts, not devices. One dataChanged over rows 0 to 2 makes views
  // read the titles again, without a reset or another load.
  QSignalSpy changed(&list, &QAbstractItemModel::dataChanged);
  live.state->setZh(false);
  ASSERT_EQ(changed.size(), 1);
  EXPECT_EQ(changed[0][0].value<QModelIndex>().row(), 0);
  EXPECT_EQ(changed[0][1].value<QModelIndex>().row(), 2);
  EXPECT_TRUE(titles(list)[0].startsWith("Aper Ego 2 · Default | VS24A0137 · Stereo"));
}

TEST(DeviceList, FailuresReplaceTheListUntilALoadSucceeds) {
  Live live;
  DeviceList list(*live.state);
  // The second case is a 200 whose devices are numbers. It must end as an error like the refused
  // request, not as an empty list.
  struct Case {
    const char* what;
    int status;
    const char* body;
    std::optional<QString> message;  // nullopt: any message
  } cases[] = {{"refused", 500, R"({"detail": "设备服务暂不可用"})", QString("设备服务暂不可用")},
               {"wrong shape", 200, R"({"devices": [1, 2]})", std::nullopt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fault serves one request, so each case adds its own and the refresh after the loop reaches
    // the real answer.
    live.service.addFault({.method = "GET",
                           .path = "/api/collect/me/devices",
                           .status = c.status,
                           .bodyJson = std::string(c.body)});
    list.refresh();
    ASSERT_TRUE(settled(list));
    ASSERT_TRUE(list.error().has_value());
    if (c.message) {
      EXPECT_EQ(*list.error(), *c.message);
    }
  }
  QSignalSpy errors(&list, &DeviceList::errorChanged);
  list.refresh();
  ASSERT_TRUE(settled(list));
  EXPECT_EQ(list.error(), std::nullopt);
  // The spy is created while an error is set, so the single signal is the one that clears it.
  EXPECT_EQ(errors.size(), 1);
  EXPECT_EQ(list.rowCount(), 3);
}

TEST(DeviceList, TheNewestLoadWinsAndASessionChangeLoadsTheNextSession) {
  Live live;
  DeviceList list(*live.state);
  // The newest load wins: an older answer that comes later is dropped.
  live.service.addFault({.method = "GET",
                         .path = "/api/collect/me/devices",
                         .status = 200,
                         .delayMs = 400,
                         .bodyJson = std::string(R"({"devices": []})")});
  list.refresh();
  // The first request must have arrived before the second is sent; otherwise the second could pick
  // up the delayed empty answer.
  ASSERT_TRUE(spinUntil([&] { return live.service.requestCount("GET", "/api/collect/me/devices") == 1; }));
  list.refresh();
  ASSERT_TRUE(settled(list));
  // The condition is never true, so this runs events for the full 600 ms. That is longer than the
  // 400 ms delay, so the old empty answer would have cleared the three rows by now.
  runEventsUntil([] { return false; }, QDeadlineTimer(600ms));
  ASSERT_EQ(list.rowCount(), 3);

  live.service.addFault({.method = "GET", .path = "/api/collect/me/devices", .delayMs = 400});
  list.refresh();
  ASSERT_TRUE(spinUntil([&] { return live.service.requestCount("GET", "/api/collect/me/devices") == 3; }));
  runTask(live.state->logout());
  // The logout itself ends the load and empties the list; nothing waits for the answer still under
  // way.
  EXPECT_FALSE(list.loading());
  EXPECT_EQ(list.rowCount(), 0);
  runEventsUntil([] { return false; }, QDeadlineTimer(600ms));
  // The late answer (or the old client's failure) belonged to the old session.
  EXPECT_EQ(list.rowCount(), 0);
  EXPECT_EQ(list.error(), std::nullopt);
  EXPECT_FALSE(list.loading());
  EXPECT_TRUE(list.catalogue().empty());

  // The list was asked for: the next session's devices come without another request.
  ASSERT_EQ(runTask(live.state->login("viewer", "viewer1234")), std::nullopt);
  // The fourth request: two from the overlapping loads, one cut off by the logout, and this one,
  // which the list sends by itself after the login.
  ASSERT_TRUE(spinUntil([&] { return live.service.requestCount("GET", "/api/collect/me/devices") == 4; }));
  ASSERT_TRUE(settled(list));
  EXPECT_EQ(list.error(), std::nullopt);
  // This account has no devices, so an empty list without an error is the right result; the
  // request count above shows that a load really took place.
  EXPECT_EQ(list.rowCount(), 0);
}

TEST(DeviceCatalogue, ReadsWhatTheServiceSentAndKnowsTheEgo4Model) {
  // Entries without a non-empty text name are skipped. A kit other than quad becomes stereo, and a
  // missing or null client model falls back to the name. The Ego 4 model is known only if exactly
  // one quad entry counts as an Ego 4, so two of them, or a stereo one, give none.
  struct Case {
    const char* what;
    const char* json;
    std::vector<DeviceModelChoice> models;
    std::optional<QString> ego4;
  } cases[] = {
      {"not a list", R"({"models": [{"name": "A"}]})", {}, std::nullopt},
      {"unusable entries", R"([null, 1, {"kit": "quad"}, {"name": ""}, {"name": 5}])", {}, std::nullopt},
      {"fields and fallbacks",
       R"([{"name": "A", "kit": "lidar"}, {"name": "B", "kit": "quad", "client_model": "Bee"},
           {"name": "C", "client_model": null}])",
       {{"A", "A", "stereo"}, {"B", "Bee", "quad"}, {"C", "C", "stereo"}},
       std::nullopt},
      {"ego 4 by name",
       R"([{"name": "E309", "kit": "quad"}, {"name": "Ego 2", "kit": "stereo"}])",
       {{"E309", "E309", "quad"}, {"Ego 2", "Ego 2", "stereo"}},
       "E309"},
      // An unnamed Ego 4 entry is not offered, yet it still makes the Ego 4 model ambiguous.
      {"ego 4 twice",
       R"([{"name": "Aper Ego 4", "kit": "quad", "client_model": "Ego 4"}, {"kit": "quad", "client_model": "ego-4"}])",
       {{"Aper Ego 4", "Ego 4", "quad"}},
       std::nullopt},
      {"stereo ego 4",
       R"([{"name": "Aper Ego 4", "kit": "stereo"}])",
       {{"Aper Ego 4", "Aper Ego 4", "stereo"}},
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const DeviceCatalogue catalogue = DeviceCatalogue::from(Json::parse(c.json));
    EXPECT_EQ(catalogue.models(), c.models);
    // Empty is expected only if there is neither a model to offer nor a known Ego 4.
    EXPECT_EQ(catalogue.empty(), c.models.empty() && !c.ego4);
    // Padding and lower case do not matter when a serial is recognised.
    EXPECT_EQ(catalogue.modelForSerial(" vse4-01 "), c.ego4);
    // An ordinary serial yields no model, whatever the catalogue holds.
    EXPECT_EQ(catalogue.modelForSerial("VS24A0137"), std::nullopt);
  }
}

TEST(RegisterDeviceFlow, Ego4SerialsPickTheOneQuadEgo4ModelOrReportTheCatalogue) {
  AppHarness harness;
  auto state = offlineAs(harness, "collector");
  // E309 counts as an Ego 4 by its name alone, so this catalogue has two candidates and the form
  // must not guess between them.
  const DeviceCatalogue twoEgo4 = DeviceCatalogue::from(
      Json::array({model("Aper Ego 4", "quad", "Ego 4"), model("E309", "quad", std::nullopt)}));
  const DeviceCatalogue noEgo4 = DeviceCatalogue::from(Json::array({model("Aper Ego 2", "stereo", "Ego 2")}));
  struct Case {
    const char* what;
    DeviceCatalogue names;
    std::optional<QString> model;
    QString shown;
  } cases[] = {{"one", kCatalogue, "Aper Ego 4", "Ego 4 (Aper Ego 4)"},
               {"two", twoEgo4, std::nullopt, "Ego 4"},
               {"none", noEgo4, std::nullopt, "Ego 4"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The serial is padded, in lower case and has other letters around "se4", and is still
    // recognised as an Ego 4.
    RegisterDeviceFlow flow(*state, c.names, "  xse4y ", std::nullopt);
    EXPECT_TRUE(flow.ego4());
    // Without a unique match the model stays at kPick, the value for nothing chosen.
    EXPECT_EQ(flow.model(), c.model.value_or(RegisterDeviceFlow::kPick));
    EXPECT_EQ(flow.ego4ModelText(), c.shown);
    if (!c.model) {
      // The form reports the catalogue's problem before sending anything, so submitting stays
      // false and the confirm callback is not needed.
      flow.submit([](DeviceTransferConflict) { return answer(true); });
      EXPECT_FALSE(flow.submitting());
      EXPECT_EQ(flow.error(), "SN 对应 Ego 4，但系统型号配置缺失或重复，请联系管理员");
    }
  }
}

TEST(RegisterDeviceFlow, EditingTheSerialResetsAHandPickedModel) {
  AppHarness harness;
  auto state = offlineAs(harness, "collector");
  RegisterDeviceFlow flow(*state, kCatalogue, "", "quad");
  EXPECT_EQ(flow.model(), RegisterDeviceFlow::kPick);
  EXPECT_EQ(flow.kit(), "quad");
  QStringList texts;
  // The text is the client model, or the name where there is none, followed by the kit in the
  // current language.
  for (const DeviceModelChoice& choice : flow.models()) texts << choice.text();
  EXPECT_EQ(texts, QStringList({"Ego 2（双目）", "Ego 4（四目）", "Orbbec Gemini S（双目）"}));
  {
    // Texts are built when asked for, so the same choices read in English inside this block. Its
    // end brings Chinese back, which the messages below rely on.
    const ScopedLanguage english(Language::english);
    EXPECT_EQ(flow.models().front().text(), "Ego 2 (Stereo)");
  }
  EXPECT_FALSE(flow.mayAddModel());
  // With a model picked, the blank serial is the next thing the form complains about.
  flow.chooseModel("Orbbec Gemini S");
  flow.submit([](DeviceTransferConflict) { return answer(true); });
  EXPECT_EQ(flow.error(), "请填写序列号");

  // A model picked by hand belonged to the old serial, so editing drops it, and the outdated error
  // with it.
  flow.setSerial("VS1");
  EXPECT_EQ(flow.model(), RegisterDeviceFlow::kPick);
  EXPECT_EQ(flow.error(), std::nullopt);
  EXPECT_FALSE(flow.ego4());
  // An Ego 4 serial with its unique model keeps that model.
  flow.setSerial("VSE4-001");
  EXPECT_EQ(flow.model(), "Aper Ego 4");
}

TEST(RegisterDeviceFlow, TheChecksComeInOrder) {
  AppHarness harness;
  auto state = offlineAs(harness, "admin", /*zh=*/false);
  // From the second case on, each row fills in one more field than the row before and leaves the
  // later ones blank. The message therefore shows which check comes first: serial, then name,
  // vendor and kit. An unknown kit such as lidar counts as none.
  struct Case {
    const char* what;
    QString serial;
    QString model;
    QString newName;
    QString vendor;
    std::optional<QString> kit;
    QString message;
  } cases[] = {
      {"no model", "VS9", RegisterDeviceFlow::kPick, "", "", std::nullopt, "Select a device model"},
      {"no serial", "  ", RegisterDeviceFlow::kAdd, "", "", std::nullopt, "Enter serial number"},
      {"no new name", "VS9", RegisterDeviceFlow::kAdd, " ", "", std::nullopt, "Enter device model"},
      {"no vendor", "VS9", RegisterDeviceFlow::kAdd, "Ego X", " ", std::nullopt,
       "Vendor required for a new model"},
      {"no kit", "VS9", RegisterDeviceFlow::kAdd, "Ego X", "Acme", std::nullopt, "Select kit (stereo/quad)"},
      {"odd kit", "VS9", RegisterDeviceFlow::kAdd, "Ego X", "Acme", "lidar", "Select kit (stereo/quad)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new form for each case, so no error or choice carries over from the one before.
    RegisterDeviceFlow flow(*state, kCatalogue, c.serial, std::nullopt);
    EXPECT_TRUE(flow.mayAddModel());
    flow.chooseModel(c.model);
    EXPECT_EQ(flow.adding(), c.model == RegisterDeviceFlow::kAdd);
    flow.setNewModelName(c.newName);
    flow.setVendor(c.vendor);
    flow.setKit(c.kit);
    flow.submit([](DeviceTransferConflict) { return answer(true); });
    EXPECT_FALSE(flow.submitting());
    EXPECT_EQ(flow.error(), c.message);
  }
}

TEST(RegisterDeviceFlow, ATransferIsAskedForAndTheConfirmedRequestRepeated) {
  Live live;
  RegisterDeviceFlow flow(*live.state, kCatalogue, "VS24A0555", std::nullopt);
  flow.chooseModel("Aper Ego 2");
  std::vector<DeviceTransferConflict> asked;
  bool agree = false;
  // agree is captured by reference, so the same callback declines at first and accepts once the
  // variable is changed.
  auto confirm = [&](DeviceTransferConflict conflict) {
    asked.push_back(conflict);
    return answer(agree);
  };

  // Declined: no error, nothing registered, one request.
  DeviceRegistrationOutcome declined = registerNow(flow, confirm);
  EXPECT_EQ(declined.error, std::nullopt);
  EXPECT_EQ(declined.notice, std::nullopt);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].serialNumber, "VS24A0555");
  EXPECT_EQ(asked[0].deviceName, "Aper Ego 2");
  EXPECT_EQ(asked[0].collectorName, "组织管理员");
  EXPECT_EQ(live.service.requestCount("POST", "/api/collect/devices"), 1);

  // Confirmed: the repeated request carries the binding it was shown, and the service moves it.
  agree = true;
  QSignalSpy registered(&flow, &RegisterDeviceFlow::registered);
  registerNow(flow, confirm);
  EXPECT_EQ(flow.error(), std::nullopt);
  EXPECT_EQ(registered.size(), 1);
  EXPECT_EQ(asked.size(), 2u);
  // One request from the declined attempt, then two from the confirmed one: the first runs into
  // the conflict again, the second repeats it with the confirmation.
  EXPECT_EQ(live.service.requestCount("POST", "/api/collect/devices"), 3);
  // Asks the service for the account's devices instead of trusting the form, so the move is proved
  // where it is stored.
  const Json mine = runTask(live.state->fields().api->myDevices());
  EXPECT_TRUE(std::any_of(mine.begin(), mine.end(),
                          [](const Json& d) { return d.value("serial_number", "") == "VS24A0555"; }));
}

TEST(RegisterDeviceFlow, RegisteredModelNameRefusalsAndAGoneAsker) {
  Live live;
  // A registered serial keeps its model: the notice names it.
  RegisterDeviceFlow flow(*live.state, kCatalogue, "VS24A0137", std::nullopt);
  // Deliberately differs from the model the service has on record for this serial, which is what
  // calls for the notice.
  flow.chooseModel("Orbbec Gemini S");
  QSignalSpy registered(&flow, &RegisterDeviceFlow::registered);
  const DeviceRegistrationOutcome bound =
      registerNow(flow, [](DeviceTransferConflict) { return answer(true); });
  ASSERT_EQ(registered.size(), 1);
  EXPECT_EQ(bound.notice, "已绑定，使用系统登记型号：Aper Ego 2");

  // The service's refusal is the form's error.
  live.service.addFault({.method = "POST",
                         .path = "/api/collect/devices",
                         .status = 403,
                         .bodyJson = std::string(R"({"detail": "无权登记设备"})")});
  // A separate form, so the successful registration above leaves no state behind that could hide
  // the refusal.
  RegisterDeviceFlow refused(*live.state, kCatalogue, "VS24A0999", std::nullopt);
  refused.chooseModel("Orbbec Gemini S");
  EXPECT_EQ(registerNow(refused, [](DeviceTransferConflict) { return answer(true); }).error, "无权登记设备");

  // Nobody left to ask: the transfer is not made and the question never comes.
  auto asker = std::make_unique<QObject>();
  bool asked = false;
  // Holds back the first answer for 300 ms, so the asker is already gone when the conflict becomes
  // known.
  live.service.addFault({.method = "POST", .path = "/api/collect/devices", .delayMs = 300});
  DeviceRegistration request{.name = "Aper Ego 2", .serialNumber = "VS24A0555"};
  ConfirmDeviceTransfer confirm = [&](DeviceTransferConflict) {
    asked = true;
    return answer(true);
  };
  std::shared_ptr<VantrellApi> client = live.state->fields().api;
  // The registration is started before the asker is destroyed, so it begins with a live asker and
  // loses it on the way.
  auto pending =
      SharedResult<DeviceRegistrationOutcome>::start(registerDevice(client, request, asker.get(), confirm));
  asker.reset();
  const DeviceRegistrationOutcome outcome = runShared(pending, 10s);
  EXPECT_FALSE(outcome.registered);
  EXPECT_FALSE(asked);
  // One request each from the bound serial, the refused one and this attempt. A confirmed repeat
  // would have made it four.
  EXPECT_EQ(live.service.requestCount("POST", "/api/collect/devices"), 3);
}

TEST(RegisterDeviceFlow, TheCatalogueAndTheSessionItBelongsTo) {
  Live live;
  // A known catalogue is used as it is; an empty one is fetched.
  const DeviceCatalogue none;
  // The catalogue passed in is returned as it is, and the zero count below shows that the service
  // was not asked.
  DeviceCatalogueAnswer known = runTask(loadDeviceCatalogue(*live.state, kCatalogue));
  EXPECT_EQ(known.models, kCatalogue);
  EXPECT_EQ(live.service.requestCount("GET", "/api/collect/device-names"), 0);
  DeviceCatalogueAnswer fetched = runTask(loadDeviceCatalogue(*live.state, none));
  ASSERT_TRUE(fetched.models.has_value());
  EXPECT_EQ(fetched.models->models().size(), 3u);
  EXPECT_EQ(fetched.models->modelForSerial("VSE4-001"), "Aper Ego 4");
  // A failed fetch must give an error and no models, so the caller can tell it from an empty
  // catalogue.
  live.service.addFault({.method = "GET", .path = "/api/collect/device-names", .status = 500});
  DeviceCatalogueAnswer failed = runTask(loadDeviceCatalogue(*live.state, none));
  EXPECT_FALSE(failed.models.has_value());
  EXPECT_TRUE(failed.error.has_value());

  RegisterDeviceFlow flow(*live.state, kCatalogue, "", std::nullopt);
  QSignalSpy ended(&flow, &RegisterDeviceFlow::sessionEnded);
  live.state->setZh(false);
  // Switching the language changes the state but keeps the session, so an open form must not be
  // told to close.
  EXPECT_EQ(ended.size(), 0);
  runTask(live.state->logout());
  EXPECT_EQ(ended.size(), 1);
  // Signed out, even a known catalogue is withheld. There is no error either, so the caller has
  // nothing to report.
  DeviceCatalogueAnswer signedOut = runTask(loadDeviceCatalogue(*live.state, kCatalogue));
  EXPECT_FALSE(signedOut.models.has_value());
  EXPECT_FALSE(signedOut.error.has_value());
}
