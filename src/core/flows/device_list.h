#pragma once

// The devices bound to the signed-in account, as an item model, the service's
// model catalogue, and the texts and role rules the device screens share.

#include "util/json.h"
#include "util/translations.h"
#include "util/ui_text.h"

#include <qcoro/qcorotask.h>
#include <QAbstractListModel>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace vantrell {

class AppState;
class VantrellApi;

// One device of the account.
struct BoundDevice {
  QString name;    // empty when the service gave none
  QString serial;  // empty when the service gave none
  QString kit;     // "quad", "stereo", any other value as text, or empty
  QString vendor;  // trimmed
  bool isDefault = false;

  // Reads one element of the service's device list; wrong types read as absent.
  static BoundDevice from(const Json& device);
};

// "四目"/"Quad" for quad, "双目"/"Stereo" for stereo, any other value as it comes.
QString deviceKitText(const QString& kit);
// "name · 默认" (or "—" without a name); the marker only for the default device.
QString deviceTitle(const BoundDevice& device);
// serial (or "—") · kit · vendor, the empty parts left out.
QString deviceSubtitle(const BoundDevice& device);

// One model of the service's catalogue, as the registration form offers it.
struct DeviceModelChoice {
  QString name;   // what is registered
  QString shown;  // the client model, else the name
  QString kit;    // "quad" or "stereo"

  // "shown (Stereo)", "shown（双目）"
  QString text() const;
  // The window still passes its language flag; the language in force decides.
  bool operator==(const DeviceModelChoice&) const = default;
};

// The service's model catalogue, read once where it arrives.
class DeviceCatalogue {
 public:
  DeviceCatalogue() = default;
  // Reads the service's list (objects with name, kit, client_model). Entries
  // without a name are not offered; a kit other than quad reads as stereo;
  // anything but an array reads as an empty catalogue.
  static DeviceCatalogue from(const Json& models);

  const std::vector<DeviceModelChoice>& models() const { return _models; }
  // Lists no model at all (then it is worth fetching again).
  bool empty() const { return _models.empty() && !_ego4Model; }
  // The model an Ego 4 serial registers under: the one quad model that reads
  // as Ego 4. nullopt for other serials, and when no model or several fit.
  std::optional<QString> modelForSerial(const QString& serial) const;

  bool operator==(const DeviceCatalogue&) const = default;

 private:
  std::vector<DeviceModelChoice> _models;
  std::optional<QString> _ego4Model;
};

// Roles that may register (bind) a device: the collector roles.
bool mayRegisterDevices(const QString& role);
// Roles that may add a device model to the catalogue.
bool mayAddDeviceModels(const QString& role);

// The account's devices, newest load wins. Cleared when the session ends or
// changes; once a reader asked for the list it is loaded again for the next session.
class DeviceList : public QAbstractListModel {
  Q_OBJECT

 public:
  enum Role { TitleRole = Qt::UserRole + 1, SubtitleRole, SerialRole, DefaultRole };

  explicit DeviceList(AppState& state, QObject* parent = nullptr);
  ~DeviceList() override;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QHash<int, QByteArray> roleNames() const override;

  const std::vector<BoundDevice>& devices() const { return _devices; }
  bool loading() const { return _loading; }
  // The message of the last load's failure, in the language in force now; the
  // rows are kept then.
  std::optional<QString> error() const;
  // The service's model catalogue, loaded with the list (what the registration sheet offers).
  const DeviceCatalogue& catalogue() const { return _catalogue; }

  // Fetches the account's devices, then the model catalogue.
  QCoro::Task<> refresh();

 Q_SIGNALS:
  void loadingChanged(bool loading);
  void errorChanged();

 private:
  void _stateChanged();
  void _setLoading(bool loading);
  void _setError(std::optional<UiText> error);
  void _replace(std::vector<BoundDevice> devices, DeviceCatalogue catalogue);

  AppState& _state;
  std::shared_ptr<VantrellApi> _session;
  Language _language = installedLanguage();  // the texts were last reported in
  bool _wanted = false;
  int _generation = 0;
  bool _loading = false;
  std::optional<UiText> _error;
  std::vector<BoundDevice> _devices;
  DeviceCatalogue _catalogue;
};

}  // namespace vantrell
