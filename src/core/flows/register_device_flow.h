#pragma once

// Registering (binding) a device to the signed-in account: the form's state
// and checks, and the request that asks before it takes a device from another
// collector.

#include "flows/device_list.h"
#include "flows/device_registration.h"
#include "util/json.h"

#include <qcoro/qcorotask.h>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vantrell {

class AppState;
class VantrellApi;

// Asked when another collector holds the device; true to take it over.
using ConfirmDeviceTransfer = std::function<QCoro::Task<bool>(DeviceTransferConflict)>;

// How a registration ended.
struct DeviceRegistrationOutcome {
  bool registered = false;
  // The service bound the device under another model than the one sent: this notice says which.
  std::optional<QString> notice;
  // Why it did not register; nullopt as well when the transfer was declined.
  std::optional<UiText> error;
};

// Sends the request; when another collector holds the device, asks `confirm`
// and, if it agrees, repeats the request with the binding it was shown, as long
// as it is answered that way. Declining ends without an error. `confirm` is
// asked only while `context` lives; once it is gone the operation ends unregistered.
// (Pass named values: no temporaries into a coroutine's arguments.)
QCoro::Task<DeviceRegistrationOutcome> registerDevice(std::shared_ptr<VantrellApi> client,
                                                      DeviceRegistration request, QObject* context,
                                                      ConfirmDeviceTransfer confirm);

// The model catalogue a registration offers: `known` when it lists any model,
// else the signed-in session's, fetched now.
struct DeviceCatalogueAnswer {
  std::optional<DeviceCatalogue> models;  // the catalogue when it came
  std::optional<QString> error;           // why it did not; both empty when the session ended meanwhile
};
QCoro::Task<DeviceCatalogueAnswer> loadDeviceCatalogue(AppState& state, DeviceCatalogue known);

// The registration form of one sheet: the model (a catalogue entry, the one
// Ego 4 model an Ego 4 serial stands for, or a new model for administrators),
// the new model's name, vendor and kit, the serial, the checks in the order the
// user sees them, and the submit.
class RegisterDeviceFlow : public QObject {
  Q_OBJECT

 public:
  static inline const QString kPick = QStringLiteral("__pick__");
  static inline const QString kAdd = QStringLiteral("__add__");

  // For the session signed in now; `models` is the service's catalogue.
  RegisterDeviceFlow(AppState& state, DeviceCatalogue models, const QString& initialSerial,
                     std::optional<QString> suggestedKit, QObject* parent = nullptr);

  const std::vector<DeviceModelChoice>& models() const { return _catalogue.models(); }
  // Administrators may add a model the catalogue lacks.
  bool mayAddModel() const;

  const QString& model() const { return _model; }
  bool adding() const { return _model == kAdd; }
  const QString& serial() const { return _serial; }
  // The serial names an Ego 4 rig: the model follows from it.
  bool ego4() const;
  // "Ego 4 (model)", or "Ego 4" while no single model fits.
  QString ego4ModelText() const;
  const std::optional<QString>& kit() const { return _kit; }
  bool submitting() const { return _submitting; }
  // Why the form was not sent or not accepted, in the language in force now.
  std::optional<QString> error() const;

  // A model picked by the user (a catalogue name, kPick or kAdd).
  void chooseModel(const QString& model);
  // An edit of the serial: the model follows the serial again.
  void setSerial(const QString& serial);
  void setNewModelName(const QString& name) { _newName = name; }
  void setVendor(const QString& vendor) { _vendor = vendor; }
  void setKit(std::optional<QString> kit);

  // Checks the form and registers; the outcome shows as error() or as
  // registered(). Asks `confirm` before a transfer.
  void submit(ConfirmDeviceTransfer confirm);

 Q_SIGNALS:
  void modelChanged();
  void kitChanged();
  void submittingChanged(bool submitting);
  void errorChanged();
  // The service bound the device; `notice` when it used another model name.
  void registered(const std::optional<QString>& notice);
  // The session the form was opened for ended (sign-out, account switch, change of service).
  void sessionEnded();

 private:
  bool _picked() const { return !_model.isEmpty() && _model != kPick; }
  void _setModel(const QString& model);
  void _setError(std::optional<UiText> error);
  void _setSubmitting(bool submitting);
  void _finished(const DeviceRegistrationOutcome& outcome);

  AppState& _state;
  std::shared_ptr<VantrellApi> _client;
  DeviceCatalogue _catalogue;
  QString _model = kPick;
  QString _serial;
  QString _newName;
  QString _vendor;
  std::optional<QString> _kit;
  bool _submitting = false;
  std::optional<UiText> _error;
};

}  // namespace vantrell
