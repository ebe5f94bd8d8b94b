// Device and label calls of the service client.
#include "service/api.h"

#include "util/errors.h"

using namespace Qt::StringLiterals;

namespace vantrell {

namespace {

// Returns a copy, so the result does not depend on the decoded answer staying alive.
Json requireObject(const std::optional<Json>& result, const QString& message) {
  if (!result || !result->is_object()) throw FormatError(message);
  return *result;
}

// An array whose elements are all objects.
Json requireObjectArray(const std::optional<Json>& result, const QString& message) {
  // An empty array passes, while [{}, 3] is refused as a whole because of its second element.
  if (!result || !result->is_array()) throw FormatError(message);
  for (const Json& element : *result)
    if (!element.is_object()) throw FormatError(message);
  return *result;
}

const QString kInvalidDevice = u"Invalid device response"_s;
const QString kInvalidDeviceList = u"Invalid device list"_s;

}  // namespace

QCoro::Task<Json> VantrellApi::lookupDevice(const QString& serial) {
  auto self = shared_from_this();
  const QString wanted = serial;  // the caller's reference may not outlive the first wait
  // Encoding keeps the serial a single query value: "A&B 1" becomes "A%26B%201", where a bare &
  // would start another parameter. The encoded text is pure ASCII, so fromLatin1 loses nothing.
  const QString path =
      u"/api/collect/devices/lookup?serial="_s + QString::fromLatin1(QUrl::toPercentEncoding(wanted));
  // The raw exchange: a 404 is an answer here (a service without the lookup
  // endpoint), not an error to decode.
  SendOptions options(std::nullopt, std::nullopt, {}, /*retry=*/true);
  auto exchange = _send("GET", _uri(path), _auth(), std::move(options));
  const HttpResponse response = co_await std::move(exchange);
  // Has to be tested before _decode, which would throw for a 404. Any 404 leads here, including
  // one about an unknown serial, and the device list then decides.
  if (response.status == 404) {
    auto fallback = _lookupFromList(wanted);
    co_return co_await std::move(fallback);
  }
  co_return requireObject(_decode(response), kInvalidDevice);
}

// The whole list is validated before the search, so a malformed entry fails the call even if the
// wanted device precedes it.
QCoro::Task<Json> VantrellApi::_lookupFromList(const QString& serial) {
  auto self = shared_from_this();
  const QString wanted = serial.trimmed();
  auto call = request("GET", u"/api/collect/devices"_s);
  const Json devices = requireObjectArray(co_await std::move(call), kInvalidDeviceList);
  for (const Json& device : devices) {
    const auto listed = jsonString(device, "serial_number");
    // For "AB1", a listed " AB1 " matches and "ab1" does not. Entries without a serial are
    // skipped, not treated as errors.
    if (!listed || listed->trimmed() != wanted) continue;
    // The first match settles the outcome: if it has no collector the call throws, even when a
    // later entry with the same serial has one. A null collector counts as absent.
    const auto collector = device.find("collector_id");
    if (collector == device.end() || collector->is_null())
      throw ApiException(400, uiText("vantrell::ApiDevices", "The device is not bound to a collector"),
                         std::nullopt, ApiErrorKind::deviceWithoutCollector);
    co_return device;
  }
  // Also reached for an empty list. The status 400 is set here; the list request itself succeeded.
  throw ApiException(400, uiText("vantrell::ApiDevices", "Device not registered"), std::nullopt,
                     ApiErrorKind::unregisteredDevice);
}

// Only the outer array is checked, unlike deviceNames() and myDevices(), so callers must be ready
// for elements that are not objects.
QCoro::Task<Json> VantrellApi::labels() {
  auto self = shared_from_this();
  auto call = request("GET", u"/api/collect/labels"_s);
  const std::optional<Json> result = co_await std::move(call);
  if (!result || !result->is_array()) throw FormatError(u"Invalid label list"_s);
  co_return *result;
}

QCoro::Task<Json> VantrellApi::deviceNames() {
  auto self = shared_from_this();
  auto call = request("GET", u"/api/collect/device-names"_s);
  co_return requireObjectArray(co_await std::move(call), u"Invalid device model list"_s);
}

QCoro::Task<Json> VantrellApi::myDevices() {
  auto self = shared_from_this();
  auto call = request("GET", u"/api/collect/me/devices"_s);
  // The copy held in `answer` owns the data that the iterator below points into.
  const Json answer = requireObject(co_await std::move(call), kInvalidDeviceList);
  const auto devices = answer.find("devices");
  // An absent or null member means no devices, but any other value that is not an array of objects
  // throws.
  if (devices == answer.end() || devices->is_null()) co_return Json::array();
  co_return requireObjectArray(*devices, kInvalidDeviceList);
}

// The body is taken by value and moved into the options, so it is gone after that step.
QCoro::Task<Json> VantrellApi::createDevice(Json body) {
  auto self = shared_from_this();
  // A POST outside the upload paths: request() sends it once.
  RequestOptions options(std::move(body));
  auto call = request("POST", u"/api/collect/devices"_s, std::move(options));
  co_return requireObject(co_await std::move(call), kInvalidDevice);
}

}  // namespace vantrell
