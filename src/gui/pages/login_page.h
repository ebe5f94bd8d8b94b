/*
 * Declares the sign-in page as a view over SignInFlow: mode, busy state, errors and field values
 * are read from the flow on each call, and the page itself stores little beyond its widgets. The
 * accessors and the underscore methods forward straight to the flow, so calling them has the same
 * effect as using the controls' signals.
 */
#pragma once

#include "flows/sign_in_flow.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <chrono>
#include <optional>

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace vantrell::gui {

class AppScope;
class BrandTitle;
class RegistrationOrganizationPicker;

// Sign-in with a password or an SMS code, password reset and registration, on
// one centred card: it draws a SignInFlow of its own and passes the user's
// input on to it. Shown while signed out; the main view replaces it once
// AppState is signed in.
class LoginPage : public QWidget {
  Q_OBJECT

 public:
  using LoginMode = SignInFlow::Mode;

  // Also used to size the send code button for its longest wait, so it must stay the value the
  // flow counts down from.
  static constexpr int kOtpCountdownSeconds = SignInFlow::kCodeCountdownSeconds;

  explicit LoginPage(AppScope& scope, QWidget* parent = nullptr);
  ~LoginPage() override;

  // Hands out the live flow; changes made through it show on the page by way of its signals.
  SignInFlow& flow() const { return *_flow; }
  LoginMode mode() const { return _flow->mode(); }
  bool isBusy() const { return _flow->isBusy(); }
  int countdown() const { return _flow->countdown(); }
  std::optional<QString> error() const { return _flow->error(); }
  std::optional<QString> devCode() const { return _flow->devCode(); }
  std::optional<qint64> organizationId() const { return _flow->organizationId(); }
  // Null outside registration, and a different object after each return to it, so callers should
  // not keep the pointer.
  RegistrationOrganizationPicker* organizationPicker() const { return _picker; }

  // The resend countdown ticks once per second; tests make it faster.
  void setCountdownInterval(std::chrono::milliseconds interval) { _flow->setCountdownInterval(interval); }

  void _setMode(LoginMode mode) { _flow->setMode(mode); }
  void _submit() { _flow->submit(); }
  void _sendOtp() { _flow->sendCode(); }
  void _retrySession() { _flow->retrySession(); }

 protected:
  void changeEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  QLineEdit* _edit(SignInFlow::Field field) const;
  void _showBusy(bool busy);
  void _showError();
  void _showDevCode();
  void _showSendButton();
  void _arrangeForm();
  void _render();

  AppScope& _scope;
  // Set in the constructor from the scope and never deleted here; the accessors above rely on it
  // being set.
  SignInFlow* _flow = nullptr;
  // The mode the rows were last laid out for; empty means the form must be laid out whatever the
  // mode.
  std::optional<LoginMode> _arrangedMode;
  bool _shownOnce = false;
  // Where the focus was when the flow became busy. A QPointer, since the widget may be deleted
  // before the focus returns.
  QPointer<QWidget> _returnFocus;

  // Widgets.
  QScrollArea* _scroll = nullptr;
  QWidget* _content = nullptr;
  QFrame* _card = nullptr;
  BrandTitle* _brand = nullptr;
  QFrame* _noticeBox = nullptr;
  QLabel* _notice = nullptr;
  QPushButton* _retryButton = nullptr;
  QVBoxLayout* _form = nullptr;
  // Exists in registration mode alone; _arrangeForm creates and deletes it.
  RegistrationOrganizationPicker* _picker = nullptr;
  QWidget* _displayNameRow = nullptr;
  QLabel* _displayNameLabel = nullptr;
  QLineEdit* _displayNameField = nullptr;
  QWidget* _accountRow = nullptr;
  QLabel* _accountLabel = nullptr;
  QLineEdit* _accountField = nullptr;
  QWidget* _phoneRow = nullptr;
  QLabel* _phoneLabel = nullptr;
  QLineEdit* _phoneField = nullptr;
  QWidget* _codeRow = nullptr;
  QLabel* _codeLabel = nullptr;
  QLineEdit* _codeField = nullptr;
  QPushButton* _sendCodeButton = nullptr;
  QLabel* _devCodeLine = nullptr;
  QWidget* _passwordRow = nullptr;
  QLabel* _passwordLabel = nullptr;
  QLineEdit* _passwordField = nullptr;
  QWidget* _forgotRow = nullptr;
  QPushButton* _forgotButton = nullptr;
  QWidget* _confirmRow = nullptr;
  QLabel* _confirmLabel = nullptr;
  QLineEdit* _confirmField = nullptr;

  QLabel* _errorLine = nullptr;
  QPushButton* _submitButton = nullptr;
  QPushButton* _registerLink = nullptr;
  QPushButton* _smsLink = nullptr;
  QPushButton* _passwordLink = nullptr;
  QPushButton* _languageButton = nullptr;
  QPushButton* _themeButton = nullptr;
};

}  // namespace vantrell::gui
