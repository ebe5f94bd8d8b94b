#pragma once

#include <qcoro/qcorotask.h>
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
class QTimer;
class QVBoxLayout;

namespace vantrell {
class AppState;
}

namespace vantrell::gui {

class AppScope;
class BrandTitle;
class RegistrationOrganizationPicker;

// Sign-in with a password or an SMS code, password reset and registration, on
// one centred card. Shown while signed out; the main view replaces it once
// AppState is signed in.
class LoginPage : public QWidget {
  Q_OBJECT

 public:
  enum class LoginMode { phone, password, reset, registerAccount };

  static constexpr int kOtpCountdownSeconds = 60;

  explicit LoginPage(AppScope& scope, QWidget* parent = nullptr);
  ~LoginPage() override;

  LoginMode mode() const { return _mode; }
  bool isBusy() const { return _busy; }
  int countdown() const { return _countdown; }
  std::optional<QString> error() const { return _error; }
  std::optional<QString> devCode() const { return _devCode; }
  std::optional<qint64> organizationId() const { return _organizationId; }
  RegistrationOrganizationPicker* organizationPicker() const { return _picker; }

  // The resend countdown ticks once per second; tests make it faster.
  void setCountdownInterval(std::chrono::milliseconds interval) { _countdownInterval = interval; }

  void _setMode(LoginMode mode);
  void _submit();
  void _sendOtp();
  void _retrySession();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  static QCoro::Task<> _runSubmit(QPointer<LoginPage> self, AppState* state);
  static QCoro::Task<> _runSendOtp(QPointer<LoginPage> self, AppState* state);
  static QCoro::Task<> _runRetrySession(QPointer<LoginPage> self, AppState* state);
  // Re-validates the (hidden) service address; false after showing its message.
  static QCoro::Task<bool> _configureServer(QPointer<LoginPage> self, AppState* state);

  void _setBusy(bool busy);
  void _showError(std::optional<QString> error);
  void _organizationChanged(std::optional<qint64> id, std::optional<QString> name);
  void _startCountdown();
  void _stopCountdown();
  void _countdownTick();
  void _arrangeForm();
  void _render();

  AppScope& _scope;

  // Page state.
  LoginMode _mode = LoginMode::password;
  QString _server;  // the service address; not shown, re-validated before each request
  std::optional<QString> _error;
  std::optional<QString> _devCode;
  bool _busy = false;
  int _countdown = 0;
  QTimer* _countdownTimer = nullptr;
  std::chrono::milliseconds _countdownInterval{1000};
  std::optional<qint64> _organizationId;
  std::optional<QString> _organizationName;
  std::optional<LoginMode> _arrangedMode;
  bool _shownOnce = false;
  bool _awaitingHome = false;  // signed in; the main view is about to replace the page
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
