/*
 * Exercises device lookup, the catalogue, registration and the transfer of a device between
 * collectors against the suite's reference service. lookupDevice asks the lookup path first and
 * turns to the full device list when that answers 404. Registration sends the JSON of a
 * DeviceRegistration; a 409 answer can be read as a DeviceTransferConflict, which goes back into
 * the request as the confirmation. Devices registered or moved by one test can still be there for
 * the next, while queued faults and request counts are cleared before each test.
 */
#include "api_test_fixture.h"
#include "capture/capture_identity.h"
#include "flows/device_registration.h"
#include "support/run_task.h"
#include "util/errors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace vantrell;
using namespace vantrell::test;

namespace {

class ApiDevices : public ServiceTest {
 protected:
  // Signs in anew on each call, so every test has its own client for the same account, collector
  // 1.
  std::shared_ptr<VantrellApi> demo() {
    return client(std::chrono::seconds(10), service().signInToken("demo", "demo1234"));
  }
};

// Takes the task by value because a QCoro task can be moved but not copied. Unlike apiErrorOf, it
// records a failure itself when nothing is thrown, so callers may compare just the message or the
// kind.
template <typename T>
ApiException apiError(QCoro::Task<T> task) {
  try {
    runTask(std::move(task));
  } catch (const ApiException& error) {
    return error;
  }
  // ADD_FAILURE and not FAIL, because FAIL returns without a value and this function has to return
  // one.
  ADD_FAILURE() << "no ApiException";
  return ApiException(0, QString());
}

}  // namespace

TEST_F(ApiDevices, LookupUsesTheRetriedRawPathAndFallsBackOn404) {
  auto api = demo();
  // A busy service is retried on the raw path too.
  service().addFault(
      {.method = "GET", .path = "/api/collect/devices/lookup", .status = 503, .retryAfter = "1"});
  const Json device = runTask(api->lookupDevice("VS24A0137"));
  EXPECT_EQ(device["serial_number"], "VS24A0137");
  EXPECT_EQ(device["collector_id"], 1);
  // The wait is exactly the 1 second of Retry-After: the fixture's fixed jitter of 7 ms is not
  // added. The fixture records this duration but sleeps only a few milliseconds.
  EXPECT_EQ(waits(), std::vector<std::chrono::milliseconds>{std::chrono::seconds(1)});
  EXPECT_EQ(service().requestCount("GET", "/api/collect/devices/lookup"), 2);
  // The list is left alone as long as the lookup path gives a usable answer.
  EXPECT_EQ(service().requestCount("GET", "/api/collect/devices"), 0);

  // Serials travel percent-encoded (unencoded, the service would see only
  // "vs24a0137" and find it); an unknown one ends in the list fallback.
  const ApiException unknown = apiError(api->lookupDevice("vs24a0137&serial=x"));
  // The service's 404 does not reach the caller. After the list has no match either, the client
  // raises its own 400 with a kind that names the cause.
  EXPECT_EQ(unknown.statusCode, 400);
  EXPECT_EQ(unknown.message, "设备未登记");
  EXPECT_EQ(unknown.kind, ApiErrorKind::unregisteredDevice);
  EXPECT_EQ(service().requestCount("GET", "/api/collect/devices"), 1);

  // Other error statuses are decoded as usual, without the fallback.
  service().addFault({.method = "GET",
                      .path = "/api/collect/devices/lookup",
                      .status = 403,
                      .bodyJson = R"({"detail": "无权查看设备"})"});
  const ApiException denied = apiError(api->lookupDevice("VS24A0137"));
  EXPECT_EQ(denied.statusCode, 403);
  EXPECT_EQ(denied.message, "无权查看设备");
  EXPECT_EQ(denied.kind, ApiErrorKind::forbidden);
  // Still 1 from the unknown serial above, since counts add up within a test; the 403 caused no
  // list request.
  EXPECT_EQ(service().requestCount("GET", "/api/collect/devices"), 1);
}

TEST_F(ApiDevices, ListFallbackMatchesTrimmedSerialsExactly) {
  auto api = demo();
  // A count of -1 keeps the fault in force for every request, so all lookups in this test go
  // through the list.
  service().addFault({.method = "GET", .path = "/api/collect/devices/lookup", .status = 404, .count = -1});
  // Covers a serial that is a number, serials with spaces around them, two that differ only in
  // case, and a duplicate.
  service().addFault({.method = "GET",
                      .path = "/api/collect/devices",
                      .status = 200,
                      .count = -1,
                      .bodyJson = R"([{"serial_number": 17},
                                      {"serial_number": " sn-1 ", "collector_id": 5},
                                      {"serial_number": "SN-1 ", "collector_id": null, "name": "first"},
                                      {"serial_number": "SN-1", "collector_id": 9, "name": "second"},
                                      {"serial_number": "SN-2", "collector_id": 0}])"});
  // Collector 0 is a valid binding; only a null collector counts as unbound.
  EXPECT_EQ(runTask(api->lookupDevice("SN-2"))["collector_id"], 0);
  // Both sides are trimmed but case is kept: " sn-1" finds " sn-1 " with collector 5 and not "SN-1
  // ".
  EXPECT_EQ(runTask(api->lookupDevice(" sn-1"))["collector_id"], 5);
  // The first SN-1 decides, and it has no collector.
  const ApiException unbound = apiError(api->lookupDevice("SN-1"));
  EXPECT_EQ(unbound.statusCode, 400);
  EXPECT_EQ(unbound.message, "设备未绑定采集员");
  EXPECT_EQ(unbound.kind, ApiErrorKind::deviceWithoutCollector);
  // The entry holds the number 17, not the text "17", so it does not match.
  EXPECT_EQ(apiError(api->lookupDevice("17")).message, "设备未登记");
}

TEST_F(ApiDevices, CatalogueAndTheAccountsDevices) {
  auto api = demo();
  const Json names = runTask(api->deviceNames());
  ASSERT_TRUE(names.is_array());
  EXPECT_EQ(names.size(), 3u);
  EXPECT_EQ(modelForSerial("xse4y", names), "Aper Ego 4");
  // This device is registered, yet its serial fits no catalogue entry, and the result is nullopt
  // and not a nearest guess.
  EXPECT_EQ(modelForSerial("VS24A0137", names), std::nullopt);

  // The default device comes first; the seeded quad rig is bound too.
  const Json mine = runTask(api->myDevices());
  // A lower bound, because other tests of this suite register devices for the same account or move
  // them to it.
  ASSERT_GE(mine.size(), 3u);
  EXPECT_EQ(mine[0]["serial_number"], "VS24A0137");
  EXPECT_EQ(mine[0]["is_default"], true);
  EXPECT_EQ(mine[1]["serial_number"], "VQ24B0042");
  EXPECT_EQ(mine[1]["is_default"], false);
  EXPECT_EQ(mine[1]["kit"], "quad");

  service().addFault({.method = "GET", .path = "/api/collect/me/devices", .status = 200, .bodyJson = "{}"});
  // An object without "devices" counts as an empty list, whereas a bare array or a "devices" value
  // of another type is a FormatError, as the malformed answers below show.
  EXPECT_EQ(runTask(api->myDevices()), Json::array());
}

TEST_F(ApiDevices, RegistrationUsesTheCatalogueName) {
  auto api = demo();
  DeviceRegistration request{.name = "Ego 4", .serialNumber = "ASE4000123"};
  const Json created = runTask(api->createDevice(request.toJson()));
  EXPECT_EQ(created["name"], "Aper Ego 4");  // not the name sent
  EXPECT_EQ(created["kit"], "quad");
  EXPECT_EQ(created["collector_id"], 1);
  // Read back through a separate call, so the device is shown to be bound to the account and not
  // just returned by the registration.
  const Json mine = runTask(api->myDevices());
  EXPECT_TRUE(std::any_of(mine.begin(), mine.end(),
                          [](const Json& d) { return d["serial_number"] == "ASE4000123"; }));

  // Registering it again is harmless; a refusal carries the service's message.
  EXPECT_EQ(runTask(api->createDevice(request.toJson()))["serial_number"], "ASE4000123");
  DeviceRegistration unknownModel{.name = "Nope 9", .serialNumber = "X-1"};
  const ApiException refused = apiError(api->createDevice(unknownModel.toJson()));
  EXPECT_EQ(refused.statusCode, 400);
  EXPECT_EQ(refused.message, "未知设备型号：Nope 9");
  // A 400 refusal is not a transfer question, so no conflict is made from it.
  EXPECT_EQ(DeviceTransferConflict::from(refused), std::nullopt);

  // Sent once, even when the service is busy.
  service().resetCounters();
  service().addFault({.method = "POST", .path = "/api/collect/devices", .status = 503});
  // The 503 goes straight to the caller, whereas the lookup above retries the same status.
  EXPECT_EQ(apiError(api->createDevice(request.toJson())).statusCode, 503);
  EXPECT_EQ(service().requestCount("POST", "/api/collect/devices"), 1);
}

TEST_F(ApiDevices, NewModelsNeedAnAdministrator) {
  const QString token =
      service().signInToken("admin", "admin1234");  // org_admin: may register, not add models
  auto api = client(std::chrono::seconds(10), token);
  DeviceRegistration request{.name = "Rig X", .serialNumber = "RX-1", .vendor = "Acme", .kit = "quad"};
  const Json body = request.toJson();
  // Compares the text to fix the order of the fields as well as their values. device_type is
  // filled in although the request does not set it.
  EXPECT_EQ(
      jsonText(body),
      R"({"name":"Rig X","serial_number":"RX-1","device_type":"orbbec_ego","vendor":"Acme","kit":"quad"})");
  // Giving vendor and kit does not help this account: the answer is the same unknown-model refusal
  // as for a request without them.
  EXPECT_EQ(apiError(api->createDevice(body)).message, "未知设备型号：Rig X");
}

TEST_F(ApiDevices, TransferNeedsTheConfirmedBinding) {
  auto api = demo();
  DeviceRegistration request{.name = "Aper Ego 2", .serialNumber = "VS24A0555"};
  // The device belongs to collector 3 and the demo account is collector 1, so a plain registration
  // is answered with 409.
  const ApiException conflict = apiError(api->createDevice(request.toJson()));
  EXPECT_EQ(conflict.statusCode, 409);
  ASSERT_TRUE(conflict.detail.has_value());
  EXPECT_EQ(conflict.detail->at("code"), "device_bound_to_other");
  // Turns the answer's detail into the values that are shown to the user and later sent back as
  // the confirmation.
  const auto shown = DeviceTransferConflict::from(conflict);
  ASSERT_TRUE(shown.has_value());
  EXPECT_EQ(shown->collectorId, 3);
  EXPECT_EQ(shown->collectorName, "组织管理员");
  EXPECT_EQ(shown->serialNumber, "VS24A0555");
  EXPECT_EQ(shown->deviceName, "Aper Ego 2");

  // A confirmation of another binding than the current one asks again.
  DeviceRegistration stale = request;
  // Copies the conflict, so changing the binding id here leaves the real one in shown for the
  // valid confirmation below.
  stale.confirmedTransfer = *shown;
  stale.confirmedTransfer->bindingId += 100;
  // Setting confirmedTransfer makes toJson add confirm_transfer and the expected binding and
  // collector ids, which the service compares with the current binding.
  const Json staleBody = stale.toJson();
  EXPECT_EQ(staleBody["confirm_transfer"], true);
  EXPECT_EQ(staleBody["expected_binding_id"], shown->bindingId + 100);
  EXPECT_EQ(staleBody["expected_collector_id"], 3);
  // The answer is a complete conflict again, so the question can be repeated with current values.
  EXPECT_TRUE(DeviceTransferConflict::from(apiError(api->createDevice(staleBody))).has_value());

  DeviceRegistration confirmed = request;
  confirmed.confirmedTransfer = shown;
  // With the binding id unchanged since the conflict, the transfer goes through and the collector
  // changes from 3 to 1.
  const Json moved = runTask(api->createDevice(confirmed.toJson()));
  EXPECT_EQ(moved["collector_id"], 1);
  EXPECT_EQ(moved["collector_name"], "演示采集员");
}

TEST_F(ApiDevices, ConflictDetailsThatAreNotATransfer) {
  const auto conflict = [](int status, const char* detail) {
    return ApiException(status, "m", Json::parse(detail));
  };
  // The last case is the accepted form: status 409, the right code and numeric ids. The others
  // each break one of these: an id given as text, another code, status 400, and no detail at all.
  EXPECT_FALSE(DeviceTransferConflict::from(
      conflict(409, R"({"code": "device_bound_to_other", "binding_id": "4", "collector_id": 3})")));
  EXPECT_FALSE(DeviceTransferConflict::from(
      conflict(409, R"({"code": "other", "binding_id": 4, "collector_id": 3})")));
  EXPECT_FALSE(DeviceTransferConflict::from(
      conflict(400, R"({"code": "device_bound_to_other", "binding_id": 4, "collector_id": 3})")));
  EXPECT_FALSE(DeviceTransferConflict::from(ApiException(409, "m")));
  EXPECT_TRUE(DeviceTransferConflict::from(
      conflict(409, R"({"code": "device_bound_to_other", "binding_id": 4, "collector_id": 3})")));
}

TEST_F(ApiDevices, MalformedAnswersAreFormatErrors) {
  auto api = demo();
  struct Case {
    const char* method;
    const char* path;
    const char* body;
    // A function and not a ready task, because a QCoro task starts running as soon as it is
    // created; a stored task would send its request before the fault is queued.
    std::function<QCoro::Task<Json>()> call;
  };
  // A well-formed registration, so the answer "true" is the only thing that can be refused.
  const Json registration = DeviceRegistration{.name = "Aper Ego 2", .serialNumber = "VS24A0137"}.toJson();
  // _lookupFromList is called directly to reach the list's checks without first making the lookup
  // path answer 404.
  const Case cases[] = {
      {"GET", "/api/collect/devices/lookup", "[]", [&] { return api->lookupDevice("VS24A0137"); }},
      {"GET", "/api/collect/devices/lookup", "\"device\"", [&] { return api->lookupDevice("VS24A0137"); }},
      {"GET", "/api/collect/devices", R"({"devices": []})",
       [&] { return api->_lookupFromList("VS24A0137"); }},
      {"GET", "/api/collect/devices", "[1]", [&] { return api->_lookupFromList("VS24A0137"); }},
      {"GET", "/api/collect/labels", "{}", [&] { return api->labels(); }},
      {"GET", "/api/collect/device-names", "[null]", [&] { return api->deviceNames(); }},
      {"GET", "/api/collect/me/devices", "[]", [&] { return api->myDevices(); }},
      {"GET", "/api/collect/me/devices", R"({"devices": 5})", [&] { return api->myDevices(); }},
      {"GET", "/api/collect/me/devices", R"({"devices": ["a"]})", [&] { return api->myDevices(); }},
      {"POST", "/api/collect/devices", "true", [&] { return api->createDevice(registration); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " " + c.body);
    // Status 200 makes the body's shape the only problem. Each fault is used up by its own case,
    // so several cases can share a path.
    service().addFault({.method = c.method, .path = c.path, .status = 200, .bodyJson = c.body});
    EXPECT_THROW(runTask(c.call()), FormatError);
  }
}
