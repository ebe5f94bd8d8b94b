#pragma once

#include "flows/organization_search.h"
#include "util/ui_text.h"

#include <QObject>
#include <QString>

#include <array>
#include <chrono>
#include <optional>

class QTimer;

namespace vantrell {

class AppState;

// Signing in with a password or an SMS code, resetting the password and
// creating an account: the inputs, their checks, the code's resend countdown,
// the organization list of the registration form and the calls on AppState.
// Inputs are ignored while a request is under way.
class SignInFlow : public QObject {
  Q_OBJECT

 public:
  enum class Mode { phone, password, reset, registerAccount };
  Q_ENUM(Mode)
  enum class Field { displayName, account, phone, code, password, confirm };
  Q_ENUM(Field)

  static constexpr int kCodeCountdownSeconds = 60;

  // Starts in password mode with the account of the last session; the
  // service address is the state's at this moment and is checked again before
  // each request. It may outlive any form: once a session starts, the secrets
  // typed (passwords, code) are dropped, and after it ends the form starts
  // over with that session's account.
  explicit SignInFlow(AppState& state, QObject* parent = nullptr);
  ~SignInFlow() override;

  Mode mode() const { return _mode; }
  // A request is under way; after a sign-in that succeeded it stays busy
  // until the session ends again.
  bool isBusy() const { return _busy; }
  // Seconds until another code can be requested; 0 when it can.
  int countdown() const { return _countdown; }
  // Why the last request failed, in the language in force now.
  std::optional<QString> error() const;
  // The code a development service hands out with its answer.
  std::optional<QString> devCode() const { return _devCode; }
  std::optional<qint64> organizationId() const { return _organizations->selectedId(); }
  const QString& field(Field field) const { return _fields.at(static_cast<size_t>(field)); }
  OrganizationSearch& organizations() const { return *_organizations; }

  // The countdown ticks once per second; tests make it faster.
  void setCountdownInterval(std::chrono::milliseconds interval) { _countdownInterval = interval; }

  void setField(Field field, const QString& text);
  // Switches the form: the choice, the message, the delivered code and the
  // code input are cleared, the passwords too for reset and registration.
  // Registration starts its organization list afresh.
  void setMode(Mode mode);
  void submit();
  void sendCode();
  // Tries the kept session again.
  void retrySession();

 Q_SIGNALS:
  void modeChanged(vantrell::SignInFlow::Mode mode);
  void busyChanged(bool busy);
  void countdownChanged(int seconds);
  void errorChanged(const std::optional<QString>& error);
  void devCodeChanged(const std::optional<QString>& code);
  void fieldChanged(vantrell::SignInFlow::Field field, const QString& text);
  void organizationChanged(std::optional<qint64> id);

 private:
  void _setBusy(bool busy);
  void _setError(std::optional<UiText> error);
  void _setDevCode(std::optional<QString> code);
  void _setCountdown(int seconds);
  void _setFieldValue(Field field, const QString& text);
  void _submitConfigured(const std::optional<UiText>& failure);
  void _signInDone(const std::optional<UiText>& failure);
  void _sendConfigured(const std::optional<UiText>& failure);
  void _codeDone(const std::optional<QString>& code, const std::optional<UiText>& failure);
  void _countdownTick();
  void _stateChanged();
  void _sessionChanged();

  AppState& _state;
  OrganizationSearch* _organizations = nullptr;
  Mode _mode = Mode::password;
  QString _server;
  std::array<QString, 6> _fields;
  std::optional<UiText> _error;
  std::optional<QString> _devCode;
  bool _busy = false;
  bool _awaitingSession = false;  // signed in; busy until the session ends
  int _countdown = 0;
  QTimer* _countdownTimer = nullptr;
  std::chrono::milliseconds _countdownInterval{1000};
};

}  // namespace vantrell
