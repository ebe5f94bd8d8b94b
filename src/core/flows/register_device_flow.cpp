/*
 * Checks a registration form, sends it to the service and reports the result, asking first when
 * the device is bound to someone else. RegisterDeviceFlow holds the form and the client of the
 * session it was opened in; submit() validates, hands a request to registerDevice(), and
 * _finished() turns the outcome into signals. registerDevice() loops between sending and asking
 * until it is accepted, declined or fails. loadDeviceCatalogue() supplies the models the form
 * picks from, and discards them if the session changed during the fetch.
 */
#include "flows/register_device_flow.h"

#include "capture/capture_identity.h"
#include "flows/device_list.h"
#include "service/api.h"
#include "service/api_exception.h"
#include "state/app_state.h"
#include "util/errors.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace vantrell {

namespace {

// Signed out gives null even if the state still holds a client, so comparing two results detects a
// sign-out as well as a switch to another client.
std::shared_ptr<VantrellApi> sessionClient(const AppState& state) {
  return state.fields().signedIn ? state.fields().api : nullptr;
}

}  // namespace

QCoro::Task<DeviceRegistrationOutcome> registerDevice(std::shared_ptr<VantrellApi> client,
                                                      DeviceRegistration request, QObject* context,
                                                      ConfirmDeviceTransfer confirm) {
  // Turns null when the context is destroyed, which a raw pointer held across the awaits could not
  // show.
  const QPointer<QObject> asker(context);
  DeviceRegistrationOutcome outcome;
  try {
    while (true) {
      if (!client) {
        outcome.error = uiText("vantrell::RegisterDeviceFlow", "Not signed in");
        co_return outcome;
      }
      // Built anew on each round, because a confirmed transfer changes the request.
      Json body = request.toJson();
      auto call = client->createDevice(std::move(body));
      std::optional<Json> answer;
      // Carries the conflict out of the handler below, since co_await is not allowed inside a
      // catch block and the question has to be awaited.
      std::optional<DeviceTransferConflict> conflict;
      try {
        answer = co_await std::move(call);
      } catch (const ApiException& error) {
        conflict = DeviceTransferConflict::from(error);
        // An ApiException that is not a transfer conflict ends the operation with its text. Other
        // standard exceptions, including those thrown while asking, reach the outer handler.
        if (!conflict) {
          outcome.error = errorUiText(error);
          co_return outcome;
        }
      }
      if (answer) {
        // The name is compared only if the answer carries one; without it the registration still
        // counts, just without a notice.
        const std::optional<QString> registeredName = jsonString(*answer, "name");
        if (registeredName && *registeredName != request.name)
          outcome.notice =
              trText("vantrell::RegisterDeviceFlow", "Bound using registered model: %1").arg(*registeredName);
        outcome.registered = true;
        co_return outcome;
      }
      // Whoever asked is gone: nobody can agree to the transfer.
      if (!asker) co_return outcome;
      auto ask = confirm(*conflict);
      const bool confirmed = co_await std::move(ask);
      // Checked again because the context may have been destroyed while the question was open;
      // even a yes is then not acted on.
      if (!confirmed || !asker) co_return outcome;
      // The next round sends the binding the user agreed to. If the service reports a conflict
      // again, that one is put to the user as a new question.
      request.confirmedTransfer = conflict;
    }
  } catch (const std::exception& error) {
    outcome.error = errorUiText(error);
  }
  co_return outcome;
}

QCoro::Task<DeviceCatalogueAnswer> loadDeviceCatalogue(AppState& state, DeviceCatalogue known) {
  const std::shared_ptr<VantrellApi> client = sessionClient(state);
  DeviceCatalogueAnswer answer;
  // Signed out yields neither models nor an error, even when `known` has entries.
  if (!client) co_return answer;
  if (!known.empty()) {
    answer.models = std::move(known);
    co_return answer;
  }
  try {
    auto call = client->deviceNames();
    const Json models = co_await std::move(call);
    answer.models = DeviceCatalogue::from(models);
  } catch (const ApiException& error) {
    answer.error = error.message;
  } catch (const std::exception& error) {
    answer.error = errorText(error);
  }
  // An answer for a session that ended meanwhile is nobody's.
  if (sessionClient(state) != client) {
    answer.models.reset();
    answer.error.reset();
  }
  co_return answer;
}

RegisterDeviceFlow::RegisterDeviceFlow(AppState& state, DeviceCatalogue models, const QString& initialSerial,
                                       std::optional<QString> suggestedKit, QObject* parent)
    : QObject(parent),
      _state(state),
      _client(sessionClient(state)),
      _catalogue(std::move(models)),
      _serial(initialSerial) {
  // Reads the member, as the `models` argument has been moved from by now. A serial that yields no
  // model leaves the form at kPick, which submit() refuses.
  _model = _catalogue.modelForSerial(initialSerial).value_or(kPick);
  // Any other suggestion is ignored and leaves the kit unset.
  if (suggestedKit == u"quad"_s || suggestedKit == u"stereo"_s) _kit = suggestedKit;
  connect(&_state, &AppState::sessionChanged, this, [this] {
    if (_client && sessionClient(_state) != _client) {
      // Reset before the signal, so sessionEnded() is emitted at most once and a later submit()
      // gets "Not signed in" instead of using the new session. A registration already running
      // holds its own reference to the client.
      _client.reset();
      Q_EMIT sessionEnded();
    }
  });
}

bool RegisterDeviceFlow::mayAddModel() const {
  return mayAddDeviceModels(_state.fields().role);
}

bool RegisterDeviceFlow::ego4() const {
  return isEgo4Serial(_serial);
}

// With kPick the text is "Ego 4"; with a model named X it is "Ego 4 (X)".
QString RegisterDeviceFlow::ego4ModelText() const {
  return _model == kPick ? u"Ego 4"_s : u"Ego 4 ("_s + _model + u")"_s;
}

void RegisterDeviceFlow::chooseModel(const QString& model) {
  _setModel(model);
  _setError(std::nullopt);
}

void RegisterDeviceFlow::setSerial(const QString& serial) {
  _serial = serial;
  // Replaces a model picked by hand, kAdd included: each edit of the serial derives the model
  // afresh, and falls back to kPick when nothing fits.
  _setModel(_catalogue.modelForSerial(_serial).value_or(kPick));
  _setError(std::nullopt);
  // The Ego 4 presentation follows the serial even when the model stays.
  Q_EMIT modelChanged();
}

void RegisterDeviceFlow::setKit(std::optional<QString> kit) {
  if (_kit == kit) return;
  _kit = std::move(kit);
  Q_EMIT kitChanged();
}

// The checks stop at the first failure, so one message shows at a time. The serial is trimmed once
// here, and that trimmed value is what gets checked and sent.
void RegisterDeviceFlow::submit(ConfirmDeviceTransfer confirm) {
  if (_submitting) return;
  const QString serial = _serial.trimmed();
  if (isEgo4Serial(serial)) {
    const std::optional<QString> model = _catalogue.modelForSerial(serial);
    if (!model) {
      _setError(uiText("vantrell::RegisterDeviceFlow",
                       "Ego 4 model configuration is missing or ambiguous. Contact an administrator."));
      return;
    }
    // For an Ego 4 serial the catalogue's model overrides whatever was picked, before the checks
    // below read _model.
    _setModel(*model);
  }
  if (!_picked()) {
    _setError(uiText("vantrell::RegisterDeviceFlow", "Select a device model"));
    return;
  }
  if (serial.isEmpty()) {
    _setError(uiText("vantrell::RegisterDeviceFlow", "Enter serial number"));
    return;
  }
  // kAdd is a marker, not a name, so a new model takes its name from the typed field instead.
  const QString name = adding() ? _newName.trimmed() : _model;
  if (name.isEmpty()) {
    _setError(uiText("vantrell::RegisterDeviceFlow", "Enter device model"));
    return;
  }
  if (adding() && _vendor.trimmed().isEmpty()) {
    _setError(uiText("vantrell::RegisterDeviceFlow", "Vendor required for a new model"));
    return;
  }
  if (adding() && _kit != u"stereo"_s && _kit != u"quad"_s) {
    _setError(uiText("vantrell::RegisterDeviceFlow", "Select kit (stereo/quad)"));
    return;
  }

  DeviceRegistration request;
  request.name = name;
  request.serialNumber = serial;
  // Vendor and kit describe a new model; for a catalogue entry they are left out even if the form
  // holds values from an earlier choice.
  if (adding()) {
    request.vendor = _vendor.trimmed();
    request.kit = _kit;
  }
  _setSubmitting(true);
  _setError(std::nullopt);
  // Passing this as the context ties the transfer question to the form: once the form is
  // destroyed, it is not asked.
  auto run = registerDevice(_client, std::move(request), this, std::move(confirm));
  QCoro::connect(std::move(run), this,
                 [this](const DeviceRegistrationOutcome& outcome) { _finished(outcome); });
}

void RegisterDeviceFlow::_finished(const DeviceRegistrationOutcome& outcome) {
  // Cleared first, so that slots on errorChanged() and registered() find the form ready for
  // another submit. A declined transfer has no error and is not registered, so it ends here with
  // just the form unlocked.
  _setSubmitting(false);
  _setError(outcome.error);
  if (outcome.registered) Q_EMIT registered(outcome.notice);
}

void RegisterDeviceFlow::_setModel(const QString& model) {
  if (_model == model) return;
  _model = model;
  Q_EMIT modelChanged();
}

std::optional<QString> RegisterDeviceFlow::error() const {
  if (!_error) return std::nullopt;
  return _error->toString();
}

void RegisterDeviceFlow::_setError(std::optional<UiText> error) {
  // Equal texts emit nothing, so repeating the same failed check does not signal again.
  if (_error == error) return;
  _error = std::move(error);
  Q_EMIT errorChanged();
}

void RegisterDeviceFlow::_setSubmitting(bool submitting) {
  if (_submitting == submitting) return;
  _submitting = submitting;
  Q_EMIT submittingChanged(_submitting);
}

}  // namespace vantrell
