#include "pages/login_page.h"

#include "app/app_scope.h"
#include "service/api.h"
#include "state/app_state.h"
#include "theme/theme.h"
#include "util/errors.h"
#include "views/registration_organization_picker.h"
#include "widgets/brand_title.h"
#include "widgets/controls.h"

#include <QDebug>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace vantrell::gui {

namespace {

constexpr int kCardMaxWidth = 440;
constexpr int kCardMinWidth = 300;
// Below this window width the page margins shrink.
constexpr int kNarrowWidth = 1000;

// A labelled field: the caption 4 px above the edit.
QWidget* makeFieldRow(QWidget* parent, const QString& fieldName, QLabel*& label, QLineEdit*& field,
                      QWidget* besideField = nullptr) {
  auto* row = new QWidget(parent);
  auto* column = new QVBoxLayout(row);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(space::xs);
  label = makeLabel(u"caption"_s, row);
  column->addWidget(label);
  field = new QLineEdit(row);
  field->setObjectName(fieldName);
  label->setBuddy(field);
  if (besideField) {
    auto* line = new QHBoxLayout();
    line->setSpacing(space::s);
    line->addWidget(field, 1);
    besideField->setParent(row);
    line->addWidget(besideField);
    column->addLayout(line);
  } else {
    column->addWidget(field);
  }
  return row;
}

void makeSecret(QLineEdit* field) {
  field->setEchoMode(QLineEdit::Password);
  // Every hidden character shows as "•", from a Latin font: CJK fonts draw
  // the bullet full width, which spreads the dots apart.
  field->setStyleSheet(u"QLineEdit { lineedit-password-character: 8226; font-family: \"DejaVu Sans\"; }"_s);
}

}  // namespace

LoginPage::LoginPage(AppScope& scope, QWidget* parent) : QWidget(parent), _scope(scope) {
  setObjectName(u"loginPage"_s);
  setProperty("surface", u"window"_s);
  setAttribute(Qt::WA_StyledBackground);

  const AppStateFields& fields = _scope.fields();
  _server = fields.server;

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  _scroll = new QScrollArea(this);
  _scroll->setObjectName(u"loginScroll"_s);
  _scroll->setWidgetResizable(true);
  _scroll->setFrameShape(QFrame::NoFrame);
  _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  outer->addWidget(_scroll);

  _content = new QWidget(_scroll);
  _content->setObjectName(u"loginContent"_s);
  auto* contentColumn = new QVBoxLayout(_content);
  contentColumn->setContentsMargins(space::xl, space::xl, space::xl, space::xl);
  contentColumn->setSpacing(space::s);
  contentColumn->addStretch(1);

  _card = makeCard(_content, u"loginCard"_s);
  _card->setMaximumWidth(kCardMaxWidth);
  _card->setMinimumWidth(kCardMinWidth);
  _card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
  auto* cardRow = new QHBoxLayout();
  cardRow->addStretch(1);
  cardRow->addWidget(_card, 100);
  cardRow->addStretch(1);
  contentColumn->addLayout(cardRow);

  auto* card = new QVBoxLayout(_card);
  card->setContentsMargins(space::xl, space::xl, space::xl, space::l);
  card->setSpacing(space::m);

  // Brand.
  _brand = new BrandTitle(_card, type::brand + 6);
  _brand->setObjectName(u"loginBrand"_s);
  card->addWidget(_brand, 0, Qt::AlignHCenter);
  card->addSpacing(space::xs);

  // Session notice with its retry action.
  _noticeBox = new QFrame(_card);
  _noticeBox->setObjectName(u"loginNoticeBox"_s);
  _noticeBox->setProperty("alert", u"info"_s);
  auto* noticeColumn = new QVBoxLayout(_noticeBox);
  noticeColumn->setContentsMargins(space::m, space::s, space::s, space::s);
  noticeColumn->setSpacing(space::xs);
  _notice = makeLabel(u"caption"_s, _noticeBox, u"loginNotice"_s);
  _notice->setWordWrap(true);
  noticeColumn->addWidget(_notice);
  _retryButton = makeButton(u"loginRetrySessionButton"_s, u"text"_s, _noticeBox);
  _retryButton->setProperty("compact", true);
  noticeColumn->addWidget(_retryButton, 0, Qt::AlignLeft);
  card->addWidget(_noticeBox);

  // The fields; which rows show, and in which order, depends on the mode.
  _form = new QVBoxLayout();
  _form->setSpacing(space::m);
  card->addLayout(_form);

  _displayNameRow = makeFieldRow(_card, u"loginDisplayNameField"_s, _displayNameLabel, _displayNameField);
  _accountRow = makeFieldRow(_card, u"loginAccountField"_s, _accountLabel, _accountField);
  _passwordRow = makeFieldRow(_card, u"loginPasswordField"_s, _passwordLabel, _passwordField);
  makeSecret(_passwordField);

  _forgotRow = new QWidget(_card);
  auto* forgotLine = new QHBoxLayout(_forgotRow);
  forgotLine->setContentsMargins(0, 0, 0, 0);
  forgotLine->addStretch(1);
  _forgotButton = makeButton(u"loginForgotPasswordButton"_s, u"text"_s, _forgotRow);
  _forgotButton->setProperty("compact", true);
  forgotLine->addWidget(_forgotButton);

  _phoneRow = makeFieldRow(_card, u"loginPhoneField"_s, _phoneLabel, _phoneField);
  _phoneField->setInputMethodHints(Qt::ImhDialableCharactersOnly);
  _sendCodeButton = makeButton(u"loginSendCodeButton"_s, u"secondary"_s);
  _codeRow = makeFieldRow(_card, u"loginCodeField"_s, _codeLabel, _codeField, _sendCodeButton);
  _codeField->setInputMethodHints(Qt::ImhPreferNumbers);
  // As tall as the outlined button beside it.
  _codeField->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  _devCodeLine = makeLabel(u"caption"_s, _card, u"loginDevCode"_s);
  _devCodeLine->setTextInteractionFlags(Qt::TextSelectableByMouse);
  _confirmRow = makeFieldRow(_card, u"loginConfirmField"_s, _confirmLabel, _confirmField);
  makeSecret(_confirmField);

  _accountField->setText(fields.username);

  // Error, primary action, mode links.
  _errorLine = makeLabel(u"error"_s, _card, u"loginError"_s);
  _errorLine->setWordWrap(true);
  _errorLine->setTextInteractionFlags(Qt::TextSelectableByMouse);
  card->addWidget(_errorLine);
  card->addSpacing(space::xs);
  _submitButton = makeButton(u"loginSubmitButton"_s, u"primary"_s, _card);
  card->addWidget(_submitButton);

  auto* links = new QHBoxLayout();
  links->setSpacing(space::xs);
  links->addStretch(1);
  _registerLink = makeButton(u"loginRegisterLink"_s, u"text"_s, _card);
  _smsLink = makeButton(u"loginSmsLink"_s, u"text"_s, _card);
  _passwordLink = makeButton(u"loginPasswordLink"_s, u"text"_s, _card);
  for (QPushButton* link : {_registerLink, _smsLink, _passwordLink}) {
    link->setProperty("compact", true);
    links->addWidget(link);
  }
  links->addStretch(1);
  card->addLayout(links);

  // Language and theme, below the card.
  auto* bottom = new QHBoxLayout();
  bottom->setSpacing(space::s);
  bottom->addStretch(1);
  _languageButton = makeButton(u"loginLanguageButton"_s, u"text"_s, _content);
  _themeButton = makeButton(u"loginThemeButton"_s, u"text"_s, _content);
  for (QPushButton* button : {_languageButton, _themeButton}) {
    button->setProperty("compact", true);
    bottom->addWidget(button);
  }
  bottom->addStretch(1);
  contentColumn->addLayout(bottom);
  contentColumn->addStretch(1);
  _scroll->setWidget(_content);

  // Enter in any field runs the form's primary action.
  for (QLineEdit* field :
       {_displayNameField, _accountField, _passwordField, _phoneField, _codeField, _confirmField})
    connect(field, &QLineEdit::returnPressed, this, &LoginPage::_submit);
  connect(_submitButton, &QPushButton::clicked, this, &LoginPage::_submit);
  connect(_sendCodeButton, &QPushButton::clicked, this, &LoginPage::_sendOtp);
  connect(_retryButton, &QPushButton::clicked, this, &LoginPage::_retrySession);
  connect(_forgotButton, &QPushButton::clicked, this, [this] { _setMode(LoginMode::reset); });
  connect(_registerLink, &QPushButton::clicked, this, [this] { _setMode(LoginMode::registerAccount); });
  connect(_smsLink, &QPushButton::clicked, this, [this] { _setMode(LoginMode::phone); });
  connect(_passwordLink, &QPushButton::clicked, this, [this] { _setMode(LoginMode::password); });
  connect(_languageButton, &QPushButton::clicked, this, [this] {
    if (!_busy) _scope.state().setZh(!_scope.zh());
  });
  connect(_themeButton, &QPushButton::clicked, this, [this] {
    if (_busy) return;
    const ThemeMode mode = _scope.fields().themeMode;
    const bool dark = mode == ThemeMode::dark || (mode == ThemeMode::system && Theme::isDark());
    _scope.state().setTheme(dark ? ThemeMode::light : ThemeMode::dark);
  });
  connect(&_scope, &AppScope::render, this, &LoginPage::_render);

  _arrangeForm();
  _render();
}

LoginPage::~LoginPage() {
  _stopCountdown();
}

void LoginPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (_shownOnce) return;
  _shownOnce = true;
  // Typing can start at once: the account, or the password when the account is known.
  if (_mode == LoginMode::password && !_busy)
    (_accountField->text().isEmpty() ? _accountField : _passwordField)->setFocus();
}

void LoginPage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const int margin = event->size().width() < kNarrowWidth ? space::l : space::xl;
  _content->layout()->setContentsMargins(margin, margin, margin, margin);
}

// ---- modes -------------------------------------------------------------------

void LoginPage::_setMode(LoginMode mode) {
  if (_busy) return;
  const bool reloadPicker = mode == LoginMode::registerAccount;
  _mode = mode;
  _organizationId.reset();
  _organizationName.reset();
  _error.reset();
  _devCode.reset();
  _codeField->clear();
  if (mode == LoginMode::reset || mode == LoginMode::registerAccount) {
    _passwordField->clear();
    _confirmField->clear();
  }
  // The picker starts afresh, so what it shows matches the cleared choice.
  if (reloadPicker && _picker) {
    delete _picker;
    _picker = nullptr;
  }
  _arrangeForm();
  _render();
}

// Puts the rows of the current mode into the form, top to bottom, and lets the
// tab order follow them.
void LoginPage::_arrangeForm() {
  const bool registering = _mode == LoginMode::registerAccount;
  if (registering && !_picker) {
    _picker =
        new RegistrationOrganizationPicker(_scope.state().apiEnvironment(), _server, _scope.zh(), _card);
    _picker->setObjectName(u"loginOrganizationPicker"_s);
    connect(_picker, &RegistrationOrganizationPicker::organizationChanged, this,
            &LoginPage::_organizationChanged);
    _arrangedMode.reset();
  } else if (!registering && _picker) {
    delete _picker;
    _picker = nullptr;
  }
  if (_arrangedMode == _mode) return;
  _arrangedMode = _mode;

  while (QLayoutItem* item = _form->takeAt(0)) delete item;
  const QList<QWidget*> all = {_displayNameRow, _accountRow, _passwordRow, _forgotRow,
                               _phoneRow,       _codeRow,    _devCodeLine, _confirmRow};
  QList<QWidget*> rows;
  switch (_mode) {
    case LoginMode::password:
      rows = {_accountRow, _passwordRow, _forgotRow};
      break;
    case LoginMode::phone:
      rows = {_phoneRow, _codeRow, _devCodeLine};
      break;
    case LoginMode::reset:
      rows = {_phoneRow, _codeRow, _devCodeLine, _passwordRow, _confirmRow};
      break;
    case LoginMode::registerAccount:
      rows = {_picker, _displayNameRow, _phoneRow, _codeRow, _devCodeLine, _passwordRow, _confirmRow};
      break;
  }
  for (QWidget* row : all)
    if (!rows.contains(row)) row->hide();
  for (QWidget* row : rows) {
    _form->addWidget(row);
    if (row != _devCodeLine) row->show();  // the dev code line shows only with a code
  }

  QList<QWidget*> chain = {_retryButton};
  for (QWidget* row : rows) {
    if (row == _picker) {
      chain << _picker->firstFocus() << _picker->lastFocus();
    } else if (row == _displayNameRow) {
      chain << _displayNameField;
    } else if (row == _accountRow) {
      chain << _accountField;
    } else if (row == _passwordRow) {
      chain << _passwordField;
    } else if (row == _forgotRow) {
      chain << _forgotButton;
    } else if (row == _phoneRow) {
      chain << _phoneField;
    } else if (row == _codeRow) {
      chain << _codeField << _sendCodeButton;
    } else if (row == _confirmRow) {
      chain << _confirmField;
    }
  }
  chain << _submitButton << _registerLink << _smsLink << _passwordLink << _languageButton << _themeButton;
  for (int i = 1; i < chain.size(); ++i) setTabOrder(chain[i - 1], chain[i]);
}

// ---- actions -------------------------------------------------------------------

void LoginPage::_submit() {
  if (_busy) return;
  if ((_mode == LoginMode::reset || _mode == LoginMode::registerAccount) &&
      _passwordField->text() != _confirmField->text()) {
    _showError(_scope.tr2(u"两次密码不一致"_s, u"Passwords do not match"_s));
    return;
  }
  _error.reset();
  _setBusy(true);
  (void)_runSubmit(QPointer<LoginPage>(this), &_scope.state());
}

void LoginPage::_sendOtp() {
  if (_busy) return;
  if (_phoneField->text().trimmed().isEmpty()) {
    _showError(_scope.tr2(u"请填写手机号"_s, u"Enter a phone number"_s));
    return;
  }
  _setBusy(true);
  (void)_runSendOtp(QPointer<LoginPage>(this), &_scope.state());
}

void LoginPage::_retrySession() {
  if (_busy) return;
  _setBusy(true);
  (void)_runRetrySession(QPointer<LoginPage>(this), &_scope.state());
}

QCoro::Task<bool> LoginPage::_configureServer(QPointer<LoginPage> self, AppState* state) {
  if (!self) co_return false;
  QString address = self->_server;
  std::optional<QString> message;
  try {
    auto change = state->changeServer(std::move(address));
    message = co_await std::move(change);
  } catch (const std::exception& error) {
    message = errorText(error, state->fields().zh);
  }
  if (!message) co_return true;
  if (self) self->_showError(*message);
  co_return false;
}

QCoro::Task<> LoginPage::_runSubmit(QPointer<LoginPage> self, AppState* state) {
  std::optional<QString> failure;
  try {
    auto configure = _configureServer(self, state);
    const bool configured = co_await std::move(configure);
    if (!self) co_return;
    if (!configured) {
      self->_setBusy(false);
      co_return;
    }
    QString account = self->_accountField->text();
    QString phone = self->_phoneField->text();
    QString code = self->_codeField->text();
    QString password = self->_passwordField->text();
    QString displayName = self->_displayNameField->text();
    const std::optional<qint64> organizationId = self->_organizationId;
    const std::optional<QString> organizationName = self->_organizationName;
    switch (self->_mode) {
      case LoginMode::phone: {
        auto call = state->loginPhone(std::move(phone), std::move(code));
        failure = co_await std::move(call);
        break;
      }
      case LoginMode::password: {
        auto call = state->login(std::move(account), std::move(password));
        failure = co_await std::move(call);
        break;
      }
      case LoginMode::reset: {
        auto call = state->resetPassword(std::move(phone), std::move(code), std::move(password));
        failure = co_await std::move(call);
        break;
      }
      case LoginMode::registerAccount: {
        auto call = state->registerAccount(std::move(phone), std::move(code), std::move(displayName),
                                           std::move(password), organizationId, organizationName);
        failure = co_await std::move(call);
        break;
      }
    }
  } catch (const std::exception& error) {
    failure = errorText(error, state->fields().zh);
  } catch (...) {
    failure = errorText(std::current_exception());
  }
  if (!self) co_return;
  if (failure) {
    self->_setBusy(false);
    self->_showError(*failure);
  } else {
    // The page stays busy until the main view replaces it.
    self->_awaitingHome = true;
  }
}

QCoro::Task<> LoginPage::_runSendOtp(QPointer<LoginPage> self, AppState* state) {
  bool configured = false;
  try {
    auto configure = _configureServer(self, state);
    configured = co_await std::move(configure);
  } catch (const std::exception& error) {
    if (self) self->_showError(errorText(error, state->fields().zh));
  }
  if (!self) co_return;
  if (!configured) {
    self->_setBusy(false);
    co_return;
  }
  self->_error.reset();
  self->_countdown = kOtpCountdownSeconds;
  self->_startCountdown();
  self->_render();

  const LoginMode mode = self->_mode;
  const QString purpose = mode == LoginMode::registerAccount ? u"register"_s
                          : mode == LoginMode::reset         ? u"reset"_s
                                                             : u"login"_s;
  const std::shared_ptr<const ApiEnvironment> env = state->apiEnvironment();
  const QString server = state->fields().server;
  const QString phone = self->_phoneField->text().trimmed();
  std::optional<QString> devCode;
  std::optional<QString> failure;
  try {
    auto request = VantrellApi::requestOtp(env, server, phone, purpose);
    devCode = co_await std::move(request);
  } catch (const ApiException& error) {
    failure = error.message;
  } catch (const std::exception& error) {
    failure = errorText(error, state->fields().zh);
  } catch (...) {
    failure = errorText(std::current_exception());
  }
  if (!self) co_return;
  if (devCode) {
    self->_codeField->setText(*devCode);
    self->_devCode = devCode;
  }
  if (failure) {
    self->_stopCountdown();
    self->_countdown = 0;
    self->_error = failure;
  }
  self->_setBusy(false);
}

QCoro::Task<> LoginPage::_runRetrySession(QPointer<LoginPage> self, AppState* state) {
  try {
    auto retry = state->retrySession();
    co_await std::move(retry);
  } catch (const std::exception& error) {
    qDebug() << "Session retry failed:" << error.what();
  } catch (...) {
  }
  if (self) self->_setBusy(false);
}

// ---- state ---------------------------------------------------------------------

void LoginPage::_setBusy(bool busy) {
  if (busy == _busy) return;
  // Controls are disabled while busy; the focus returns where the user left it.
  if (busy) {
    QWidget* focused = focusWidget();
    _returnFocus = focused && isAncestorOf(focused) ? focused : nullptr;
  }
  _busy = busy;
  _render();
  if (!busy && _returnFocus && _returnFocus->isEnabled() && _returnFocus->isVisibleTo(this))
    _returnFocus->setFocus();
}

void LoginPage::_showError(std::optional<QString> error) {
  _error = std::move(error);
  _render();
}

void LoginPage::_organizationChanged(std::optional<qint64> id, std::optional<QString> name) {
  _organizationId = id;
  _organizationName = std::move(name);
  _error.reset();
  _render();
}

void LoginPage::_startCountdown() {
  _stopCountdown();
  _countdownTimer = new QTimer(this);
  _countdownTimer->setInterval(_countdownInterval);
  connect(_countdownTimer, &QTimer::timeout, this, &LoginPage::_countdownTick);
  _countdownTimer->start();
}

void LoginPage::_stopCountdown() {
  if (!_countdownTimer) return;
  _countdownTimer->stop();
  _countdownTimer->deleteLater();
  _countdownTimer = nullptr;
}

void LoginPage::_countdownTick() {
  if (_countdown > 1) {
    --_countdown;
  } else {
    _stopCountdown();
    _countdown = 0;
  }
  _render();
}

// ---- rendering -------------------------------------------------------------------

void LoginPage::_render() {
  const AppStateFields& fields = _scope.fields();
  // Signed in, then out again before this page went away (a session lost
  // behind the version gate): the form is usable again.
  if (_awaitingHome && !fields.signedIn) {
    _awaitingHome = false;
    _busy = false;
  }
  const bool zh = fields.zh;
  auto pick = [zh](const QString& chinese, const QString& english) { return zh ? chinese : english; };
  const bool idle = !_busy;

  _brand->setTitle(pick(u"Vantrell 上传"_s, u"Vantrell Upload"_s));

  _noticeBox->setVisible(fields.notice.has_value());
  _notice->setText(fields.notice.value_or(QString()));
  _retryButton->setVisible(fields.notice.has_value() && !fields.token.isEmpty());
  setButtonText(_retryButton, pick(u"重试登录连接"_s, u"Retry saved session"_s));
  _retryButton->setEnabled(idle);

  if (_picker) {
    _picker->setZh(zh);
    _picker->setActive(idle);
  }

  auto label = [](QLabel* caption, QLineEdit* field, const QString& text) {
    caption->setText(text);
    field->setAccessibleName(text);
  };
  label(_displayNameLabel, _displayNameField, pick(u"显示名"_s, u"Display name"_s));
  label(_accountLabel, _accountField, pick(u"手机号或用户名"_s, u"Phone or username"_s));
  label(_passwordLabel, _passwordField,
        _mode == LoginMode::reset ? pick(u"新密码"_s, u"New password"_s) : pick(u"密码"_s, u"Password"_s));
  label(_phoneLabel, _phoneField, pick(u"手机号"_s, u"Phone"_s));
  label(_codeLabel, _codeField, pick(u"验证码"_s, u"Code"_s));
  label(_confirmLabel, _confirmField, pick(u"确认密码"_s, u"Confirm password"_s));
  for (QLineEdit* field :
       {_displayNameField, _accountField, _passwordField, _phoneField, _codeField, _confirmField})
    field->setEnabled(idle);

  setButtonText(_forgotButton, pick(u"忘记密码"_s, u"Forgot password"_s));
  _forgotButton->setEnabled(idle);

  // The code button keeps one width while its label counts down.
  const L10n t = _scope.state().t();
  const QString sendLabel = pick(u"获取验证码"_s, u"Send code"_s);
  setButtonText(_sendCodeButton, _countdown > 0 ? t.retryOtp(_countdown) : sendLabel);
  const QFontMetrics metrics(Theme::font(type::body));
  const int sendWidth = std::max(metrics.horizontalAdvance(sendLabel),
                                 metrics.horizontalAdvance(t.retryOtp(kOtpCountdownSeconds))) +
                        2 * space::l + space::xs;
  _sendCodeButton->setMinimumWidth(sendWidth);
  _sendCodeButton->setEnabled(idle && _countdown == 0);

  const bool showDevCode = _devCode.has_value() && _mode != LoginMode::password;
  _devCodeLine->setText(pick(u"开发验证码"_s, u"Dev code"_s) + u' ' + _devCode.value_or(QString()));
  _devCodeLine->setVisible(showDevCode);

  _errorLine->setText(_error.value_or(QString()));
  _errorLine->setVisible(_error.has_value());

  QString submit;
  if (_busy) {
    submit = _mode == LoginMode::registerAccount ? pick(u"注册中…"_s, u"Creating account…"_s)
                                                 : pick(u"登录中…"_s, u"Signing in…"_s);
  } else {
    switch (_mode) {
      case LoginMode::registerAccount:
        submit = pick(u"注册并登录"_s, u"Create account and sign in"_s);
        break;
      case LoginMode::reset:
        submit = pick(u"重置并登录"_s, u"Reset and sign in"_s);
        break;
      case LoginMode::password:
      case LoginMode::phone:
        submit = pick(u"登录"_s, u"Sign in"_s);
        break;
    }
  }
  setButtonText(_submitButton, submit);
  _submitButton->setEnabled(idle);

  setButtonText(_registerLink, pick(u"注册账号"_s, u"Create account"_s));
  setButtonText(_smsLink, pick(u"验证码"_s, u"SMS"_s));
  setButtonText(_passwordLink, pick(u"密码"_s, u"Password"_s));
  for (QPushButton* link : {_registerLink, _smsLink, _passwordLink}) link->setEnabled(idle);
  // The link of the current mode stands out a little.
  const std::pair<QPushButton*, bool> current[] = {{_registerLink, _mode == LoginMode::registerAccount},
                                                   {_smsLink, _mode == LoginMode::phone},
                                                   {_passwordLink, _mode == LoginMode::password}};
  for (const auto& [link, isCurrent] : current) {
    QFont font = link->font();
    if (font.bold() != isCurrent) {
      font.setBold(isCurrent);
      link->setFont(font);
    }
  }

  setButtonText(_languageButton, zh ? u"English"_s : u"中文"_s);
  const ThemeMode themeMode = fields.themeMode;
  const bool dark = themeMode == ThemeMode::dark || (themeMode == ThemeMode::system && Theme::isDark());
  setButtonText(_themeButton, dark ? pick(u"浅色"_s, u"Light"_s) : pick(u"深色"_s, u"Dark"_s));
  _languageButton->setEnabled(idle);
  _themeButton->setEnabled(idle);
}

}  // namespace vantrell::gui
