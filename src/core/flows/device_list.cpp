/*
 * Reads the service's JSON on devices and models into plain values, turns those into translated
 * text, and offers the devices as a Qt list model. refresh() fetches both lists, while
 * _stateChanged() reacts to a new language or session. Both end in _replace(), _setError() and
 * _setLoading(), which tell the views. They also share _generation: each raises it to outdate
 * loads still waiting, and a load applies its result only if its own number is still the current
 * one.
 */
#include "flows/device_list.h"

#include "capture/capture_identity.h"
#include "service/api.h"
#include "service/api_exception.h"
#include "state/app_state.h"
#include "util/errors.h"

#include <QPointer>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace vantrell {

namespace {

// Null when signed out, even if an api object is still set, so a sign-out shows up as a changed
// pointer.
std::shared_ptr<VantrellApi> sessionClient(const AppState& state) {
  return state.fields().signedIn ? state.fields().api : nullptr;
}

}  // namespace

BoundDevice BoundDevice::from(const Json& device) {
  BoundDevice read;
  if (!device.is_object()) return read;
  read.name = jsonString(device, "name").value_or(QString());
  read.serial = jsonString(device, "serial_number").value_or(QString());
  // A string is taken as it is and any other value but null is turned into text, so a kit the
  // service sends as a number still shows.
  const auto kit = device.find("kit");
  if (kit != device.end() && !kit->is_null())
    read.kit = kit->is_string() ? qstr(kit->get<std::string>()) : jsonDisplayText(*kit);
  read.vendor = jsonString(device, "vendor").value_or(QString()).trimmed();
  const auto marker = device.find("is_default");
  // Only a real JSON true counts; the text "true" or the number 1 reads as false.
  read.isDefault = marker != device.end() && marker->is_boolean() && marker->get<bool>();
  return read;
}

QString deviceKitText(const QString& kit) {
  if (kit == u"quad"_s) return trText("vantrell::DeviceList", "Quad");
  if (kit == u"stereo"_s) return trText("vantrell::DeviceList", "Stereo");
  return kit;
}

QString deviceTitle(const BoundDevice& device) {
  // Trimming serves the test only: a name of blanks becomes the dash, a name with blanks around it
  // is shown as stored.
  QString title = device.name.trimmed().isEmpty() ? u"—"_s : device.name;
  if (device.isDefault) title += u" · "_s + trText("vantrell::DeviceList", "Default");
  return title;
}

// Serial "A1", kit "quad" and no vendor give "A1 · Quad". The serial part is there even when
// empty, so the line is never blank.
QString deviceSubtitle(const BoundDevice& device) {
  QStringList parts;
  parts << (device.serial.isEmpty() ? u"—"_s : device.serial);
  const QString kit = deviceKitText(device.kit);
  if (!kit.isEmpty()) parts << kit;
  if (!device.vendor.isEmpty()) parts << device.vendor;
  return parts.join(u" · "_s);
}

QString DeviceModelChoice::text() const {
  // Both values go into one arg() call, so a "%2" inside a model's name is not mistaken for a
  // placeholder.
  return trText("vantrell::DeviceList", "%1 (%2)", "model and kit").arg(shown, deviceKitText(kit));
}

DeviceCatalogue DeviceCatalogue::from(const Json& models) {
  DeviceCatalogue catalogue;
  if (!models.is_array()) return catalogue;
  for (const Json& model : models) {
    if (!model.is_object()) continue;
    const std::optional<QString> name = jsonString(model, "name");
    if (!name || name->isEmpty()) continue;
    catalogue._models.push_back({*name, jsonString(model, "client_model").value_or(*name),
                                 jsonString(model, "kit") == u"quad"_s ? u"quad"_s : u"stereo"_s});
  }
  // Which model Ego 4 serials stand for depends on the list alone: any Ego 4 serial asks the same.
  catalogue._ego4Model = vantrell::modelForSerial(u"SE4"_s, models);
  return catalogue;
}

// The answer was worked out in from(), so the JSON list need not be kept for later questions.
std::optional<QString> DeviceCatalogue::modelForSerial(const QString& serial) const {
  return isEgo4Serial(serial) ? _ego4Model : std::nullopt;
}

bool mayRegisterDevices(const QString& role) {
  return role == u"system_admin"_s || role == u"admin"_s || role == u"org_admin"_s || role == u"collector"_s;
}

// Narrower than mayRegisterDevices(): "org_admin" and "collector" may bind devices but not add
// models.
bool mayAddDeviceModels(const QString& role) {
  return role == u"admin"_s || role == u"system_admin"_s;
}

// Starting from the current session keeps the first unrelated state change from counting as a
// switch. Nothing is fetched until refresh() is called.
DeviceList::DeviceList(AppState& state, QObject* parent)
    : QAbstractListModel(parent), _state(state), _session(sessionClient(state)) {
  connect(&_state, &AppState::changed, this, &DeviceList::_stateChanged);
}

DeviceList::~DeviceList() = default;

int DeviceList::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(_devices.size());
}

QVariant DeviceList::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() < 0 || index.row() >= rowCount()) return {};
  const BoundDevice& device = _devices[static_cast<size_t>(index.row())];
  switch (role) {
    case Qt::DisplayRole:
    case TitleRole:
      return deviceTitle(device);
    case SubtitleRole:
      return deviceSubtitle(device);
    case SerialRole:
      return device.serial;
    case DefaultRole:
      return device.isDefault;
    default:
      return {};
  }
}

QHash<int, QByteArray> DeviceList::roleNames() const {
  return {
      {TitleRole, "title"}, {SubtitleRole, "subtitle"}, {SerialRole, "serial"}, {DefaultRole, "isDefault"}};
}

void DeviceList::_stateChanged() {
  // Titles and subtitles are made when read: a new language only needs a redraw.
  if (installedLanguage() != _language) {
    _language = installedLanguage();
    // With no rows the last index would be row -1, which is not valid for dataChanged.
    if (!_devices.empty())
      Q_EMIT dataChanged(index(0), index(rowCount() - 1), {Qt::DisplayRole, TitleRole, SubtitleRole});
  }
  // A sign-out, account switch or change of service: what was loaded belongs to the old session.
  std::shared_ptr<VantrellApi> session = sessionClient(_state);
  // The state changes for many reasons, so only a different client counts. Holding the old one in
  // _session also keeps its address from being reused by a new client.
  if (session == _session) return;
  _session = std::move(session);
  ++_generation;
  _replace({}, {});
  _setError(std::nullopt);
  // Set here and not left to the outdated load, which returns without touching the flag. It also
  // avoids a moment of "empty and not loading" before the refresh below starts.
  _setLoading(_session && _wanted);
  if (_session && _wanted) QTimer::singleShot(0, this, [this] { refresh(); });
}

QCoro::Task<> DeviceList::refresh() {
  // Remembered even when signed out, so that a later sign-in loads the list by itself.
  _wanted = true;
  const int generation = ++_generation;
  // The local copy keeps the client alive through both waits, even if the session is replaced
  // meanwhile.
  const std::shared_ptr<VantrellApi> client = sessionClient(_state);
  if (!client) {
    _setLoading(false);
    _setError(std::nullopt);
    _replace({}, {});
    co_return;
  }
  _setLoading(true);
  _setError(std::nullopt);
  // The list may go before an answer comes (it is destroyed just before the state at exit).
  QPointer<DeviceList> self(this);
  std::optional<UiText> failure;
  Json devices;
  Json names;
  try {
    auto mine = client->myDevices();
    devices = co_await std::move(mine);
    // self is tested first because _generation belongs to an object that may be gone. Checking
    // between the two requests also spares the second one when the first is outdated.
    if (!self || generation != _generation) co_return;
    auto catalogue = client->deviceNames();
    names = co_await std::move(catalogue);
  } catch (const std::exception& error) {
    failure = errorUiText(error);
  }
  if (!self || generation != _generation) co_return;
  // Nothing is replaced until both requests have succeeded, so a failed catalogue request leaves
  // the earlier devices in place too.
  if (failure) {
    _setError(failure);
  } else {
    std::vector<BoundDevice> read;
    for (const Json& device : devices)
      if (device.is_object()) read.push_back(BoundDevice::from(device));
    _replace(std::move(read), DeviceCatalogue::from(names));
  }
  // Last, so that whoever hears loadingChanged(false) finds the rows or the error already set.
  _setLoading(false);
}

void DeviceList::_setLoading(bool loading) {
  if (_loading == loading) return;
  _loading = loading;
  Q_EMIT loadingChanged(_loading);
}

std::optional<QString> DeviceList::error() const {
  if (!_error) return std::nullopt;
  return _error->toString();
}

void DeviceList::_setError(std::optional<UiText> error) {
  if (_error == error) return;
  _error = std::move(error);
  Q_EMIT errorChanged();
}

void DeviceList::_replace(std::vector<BoundDevice> devices, DeviceCatalogue catalogue) {
  // Swapped before the reset, so views that reread during it see the matching catalogue. When the
  // rows stay empty, no signal tells of a new catalogue.
  _catalogue = std::move(catalogue);
  if (devices.empty() && _devices.empty()) return;
  beginResetModel();
  _devices = std::move(devices);
  endResetModel();
}

}  // namespace vantrell
