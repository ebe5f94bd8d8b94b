/*
 * Drives the sign-in form: it holds the typed fields, the mode and one error, and runs one request
 * at a time behind _busy. submit() and sendCode() both apply the service address first and go on
 * in a second step only if that succeeded. The coroutines turn exceptions into values, so each
 * continuation gets to run and can release _busy. A successful sign-in keeps _busy set until the
 * state is signed out again; changes of the state feed back through _stateChanged() and
 * _sessionChanged().
 */
#include "flows/sign_in_flow.h"
#include "support/log_categories.h"

#include "state/app_state.h"
#include "util/errors.h"

#include <QDebug>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace vantrell {

namespace {

using Mode = SignInFlow::Mode;

// Each of these ends with a message for the user (nothing on success) and
// never throws, so the continuation bound to the flow always runs.

// Checks the service address again and switches to it.
QCoro::Task<std::optional<UiText>> configureServer(AppState* state, QString address) {
  // Empty means the address was accepted. A refusal returned by changeServer() and an exception it
  // throws both come out as a message here.
  std::optional<UiText> message;
  try {
    auto change = state->changeServer(std::move(address));
    message = co_await std::move(change);
  } catch (const std::exception& error) {
    message = errorUiText(error);
  } catch (...) {
    message = errorUiText(std::current_exception());
  }
  co_return message;
}

// Takes the texts by value because it outlives the caller's statement: they must still exist when
// the coroutine resumes. Each mode uses just its own share of them, and the rest is ignored.
QCoro::Task<std::optional<UiText>> signIn(AppState* state, Mode mode, QString account, QString phone,
                                          QString code, QString password, QString displayName,
                                          std::optional<qint64> organizationId) {
  std::optional<UiText> failure;
  try {
    switch (mode) {
      case Mode::phone: {
        auto call = state->loginPhone(std::move(phone), std::move(code));
        failure = co_await std::move(call);
        break;
      }
      case Mode::password: {
        auto call = state->login(std::move(account), std::move(password));
        failure = co_await std::move(call);
        break;
      }
      case Mode::reset: {
        auto call = state->resetPassword(std::move(phone), std::move(code), std::move(password));
        failure = co_await std::move(call);
        break;
      }
      case Mode::registerAccount: {
        // Left empty: the flow registers with an organization's id, not with a name.
        std::optional<QString> organizationName;
        auto call = state->registerAccount(std::move(phone), std::move(code), std::move(displayName),
                                           std::move(password), organizationId, std::move(organizationName));
        failure = co_await std::move(call);
        break;
      }
    }
  } catch (const std::exception& error) {
    failure = errorUiText(error);
  } catch (...) {
    failure = errorUiText(std::current_exception());
  }
  co_return failure;
}

// Both members may be empty: the request succeeded but the answer brought no code to fill in.
struct CodeAnswer {
  std::optional<QString> devCode;
  std::optional<UiText> failure;
};

QCoro::Task<CodeAnswer> requestCode(AppState* state, QString phone, QString purpose) {
  CodeAnswer answer;
  try {
    const std::shared_ptr<const ApiEnvironment> env = state->apiEnvironment();
    // Read from the state rather than from the flow: configureServer() has succeeded by then, so
    // this is the address now in force. The named locals also live until the request is answered.
    const QString server = state->fields().server;
    auto request = VantrellApi::requestOtp(env, server, phone, purpose);
    answer.devCode = co_await std::move(request);
  } catch (const std::exception& error) {
    // A refusal keeps the service's own words (a refused number, too many requests).
    answer.failure = errorUiText(error);
  } catch (...) {
    answer.failure = errorUiText(std::current_exception());
  }
  co_return answer;
}

// Returns no message, so the form shows no error for a failed retry; it is just logged.
QCoro::Task<> retrySavedSession(AppState* state) {
  try {
    auto task = state->retrySession();
    co_await std::move(task);
  } catch (const std::exception& error) {
    qCWarning(lcSession) << "Session retry failed:" << error.what();
  } catch (...) {
    qCWarning(lcSession) << "Session retry failed";
  }
}

}  // namespace

SignInFlow::SignInFlow(AppState& state, QObject* parent) : QObject(parent), _state(state) {
  const AppStateFields& fields = _state.fields();
  _server = fields.server;
  _fields[static_cast<size_t>(Field::account)] = fields.username;
  // Created with the current address but idle until setMode() selects registration.
  _organizations = new OrganizationSearch(_state.apiEnvironment(), _server, this);
  connect(_organizations, &OrganizationSearch::selectionChanged, this, [this](std::optional<qint64> id) {
    // An organization choice counts as an edit, so an earlier error no longer applies. This also
    // runs when start(), stop() or refresh() clears the choice.
    _setError(std::nullopt);
    Q_EMIT organizationChanged(id);
  });
  connect(&_state, &AppState::changed, this, &SignInFlow::_stateChanged);
  connect(&_state, &AppState::sessionChanged, this, &SignInFlow::_sessionChanged);
}

SignInFlow::~SignInFlow() = default;

void SignInFlow::setField(Field field, const QString& text) {
  // Guards edits from outside. The flow's own writes go through _setFieldValue(), which has no
  // such guard, because _codeDone() fills in the code while _busy is still set.
  if (_busy) return;
  _setFieldValue(field, text);
}

void SignInFlow::_setFieldValue(Field field, const QString& text) {
  QString& value = _fields.at(static_cast<size_t>(field));
  if (value == text) return;
  value = text;
  Q_EMIT fieldChanged(field, text);
}

void SignInFlow::setMode(Mode mode) {
  if (_busy) return;
  // Choosing the current mode again still clears the error and the code, and restarts the
  // organization list if registering; just modeChanged() is held back.
  const bool modeChanges = mode != _mode;
  _mode = mode;
  _setError(std::nullopt);
  _setDevCode(std::nullopt);
  _setFieldValue(Field::code, QString());
  // Only these two modes use the confirmation, so both halves start empty together. Going to phone
  // or password mode keeps the typed password.
  if (mode == Mode::reset || mode == Mode::registerAccount) {
    _setFieldValue(Field::password, QString());
    _setFieldValue(Field::confirm, QString());
  }
  // The list starts afresh, so what it shows matches the cleared choice.
  if (mode == Mode::registerAccount)
    _organizations->start();
  else
    _organizations->stop();
  if (modeChanges) Q_EMIT modeChanged(mode);
}

void SignInFlow::submit() {
  if (_busy) return;
  // Compared before anything is sent. In the other modes `confirm` is not looked at.
  if ((_mode == Mode::reset || _mode == Mode::registerAccount) &&
      field(Field::password) != field(Field::confirm)) {
    _setError(uiText("vantrell::SignInFlow", "Passwords do not match"));
    return;
  }
  _setError(std::nullopt);
  // Set before the address change starts, since _stateChanged() replaces _server with the state's
  // address unless _busy is set.
  _setBusy(true);
  auto configure = configureServer(&_state, _server);
  QCoro::connect(std::move(configure), this,
                 [this](const std::optional<UiText>& failure) { _submitConfigured(failure); });
}

// Second half of submit(), still under the same _busy. A refused address ends the attempt before
// any credentials are sent.
void SignInFlow::_submitConfigured(const std::optional<UiText>& failure) {
  if (failure) {
    _setError(*failure);
    _setBusy(false);
    return;
  }
  auto call = signIn(&_state, _mode, field(Field::account), field(Field::phone), field(Field::code),
                     field(Field::password), field(Field::displayName), organizationId());
  QCoro::connect(std::move(call), this,
                 [this](const std::optional<UiText>& failure) { _signInDone(failure); });
}

void SignInFlow::_signInDone(const std::optional<UiText>& failure) {
  // Only a failure frees the form. After a success _busy stays set, so no second sign-in can
  // start, and _awaitingSession tells _stateChanged() to release it later.
  if (failure) {
    _setBusy(false);
    _setError(*failure);
    return;
  }
  // Busy until the session ends: whoever shows the form goes away meanwhile.
  _awaitingSession = true;
}

void SignInFlow::sendCode() {
  if (_busy) return;
  // The code request needs nothing but the phone number, so the other fields are not checked.
  if (field(Field::phone).trimmed().isEmpty()) {
    _setError(uiText("vantrell::SignInFlow", "Enter a phone number"));
    return;
  }
  _setBusy(true);
  auto configure = configureServer(&_state, _server);
  QCoro::connect(std::move(configure), this,
                 [this](const std::optional<UiText>& failure) { _sendConfigured(failure); });
}

void SignInFlow::_sendConfigured(const std::optional<UiText>& failure) {
  if (failure) {
    _setError(*failure);
    _setBusy(false);
    return;
  }
  _setError(std::nullopt);
  // The countdown starts when the request is sent, not when it is answered; _codeDone() takes it
  // back if the request fails.
  _setCountdown(kCodeCountdownSeconds);
  // Deleting null does nothing, so this also covers the first request. Without it a second request
  // would leave two timers counting down the same value.
  delete _countdownTimer;
  _countdownTimer = new QTimer(this);
  _countdownTimer->setInterval(_countdownInterval);
  connect(_countdownTimer, &QTimer::timeout, this, &SignInFlow::_countdownTick);
  _countdownTimer->start();

  // Phone and password mode both ask for a login code.
  const QString purpose = _mode == Mode::registerAccount ? u"register"_s
                          : _mode == Mode::reset         ? u"reset"_s
                                                         : u"login"_s;
  auto request = requestCode(&_state, field(Field::phone).trimmed(), purpose);
  QCoro::connect(std::move(request), this,
                 [this](const CodeAnswer& answer) { _codeDone(answer.devCode, answer.failure); });
}

void SignInFlow::_codeDone(const std::optional<QString>& code, const std::optional<UiText>& failure) {
  // A code in the answer is typed in for the user and also published through devCodeChanged().
  if (code) {
    _setFieldValue(Field::code, *code);
    _setDevCode(code);
  }
  if (failure) {
    // A failed request must not make the user wait, so the countdown ends at 0 at once.
    delete _countdownTimer;
    _countdownTimer = nullptr;
    _setCountdown(0);
    _setError(failure);
  }
  _setBusy(false);
}

void SignInFlow::_countdownTick() {
  // From 2, one tick gives 1 and the next goes past this branch to 0, so a start at N takes N
  // ticks.
  if (_countdown > 1) {
    _setCountdown(_countdown - 1);
    return;
  }
  // This runs inside the timer's own timeout signal, where deleting it directly would destroy the
  // sender in mid-call. Clearing the pointer keeps later code from deleting it a second time.
  _countdownTimer->deleteLater();
  _countdownTimer = nullptr;
  _setCountdown(0);
}

void SignInFlow::retrySession() {
  if (_busy) return;
  _setBusy(true);
  auto task = retrySavedSession(&_state);
  // Releases the form whether or not the retry worked, as retrySavedSession() swallows its
  // exceptions.
  QCoro::connect(std::move(task), this, [this] { _setBusy(false); });
}

void SignInFlow::_stateChanged() {
  // Signed in, then out again while the form was still around (a session lost
  // behind the version gate): the form is usable again.
  if (_awaitingSession && !_state.fields().signedIn) {
    // Released before the address check below, which is skipped while _busy is set.
    _awaitingSession = false;
    _setBusy(false);
  }
  // Follows the state's service while no request runs (a flow made before the
  // stored settings were read, a service changed in Settings).
  if (!_busy && _server != _state.fields().server) {
    _server = _state.fields().server;
    // If registration is open, this also clears the chosen organization and reloads the list from
    // the new address.
    _organizations->setServer(_server);
  }
}

void SignInFlow::_sessionChanged() {
  const AppStateFields& fields = _state.fields();
  // Nothing typed for a sign-in stays in memory longer than it is needed.
  for (const Field secret : {Field::password, Field::confirm, Field::code}) _setFieldValue(secret, QString());
  // Runs on sign-in and sign-out alike; what follows the return below is for the signed-out form
  // only.
  _setDevCode(std::nullopt);
  if (fields.signedIn) return;
  // Called directly, so a waiting form is released here without depending on whether changed()
  // arrives before or after this signal.
  _stateChanged();
  _setError(std::nullopt);
  // An empty name is skipped so that it does not wipe an account the user has typed.
  if (!fields.username.isEmpty()) _setFieldValue(Field::account, fields.username);
}

void SignInFlow::_setBusy(bool busy) {
  // Repeated values are silent here and in the setters below, so callers can set a state without
  // checking it first.
  if (busy == _busy) return;
  _busy = busy;
  Q_EMIT busyChanged(busy);
}

std::optional<QString> SignInFlow::error() const {
  if (!_error) return std::nullopt;
  return _error->toString();
}

void SignInFlow::_setError(std::optional<UiText> error) {
  if (error == _error) return;
  _error = std::move(error);
  // The parameter hides the method of the same name, hence this->. Listeners get the translated
  // text, not the UiText.
  Q_EMIT errorChanged(this->error());
}

void SignInFlow::_setDevCode(std::optional<QString> code) {
  if (code == _devCode) return;
  _devCode = std::move(code);
  Q_EMIT devCodeChanged(_devCode);
}

void SignInFlow::_setCountdown(int seconds) {
  if (seconds == _countdown) return;
  _countdown = seconds;
  Q_EMIT countdownChanged(seconds);
}

}  // namespace vantrell
