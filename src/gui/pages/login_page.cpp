/*
 * Builds the sign-in card and keeps it in step with the SignInFlow it gets from the scope. Edits,
 * Enter and clicks go to the flow; the flow's signals come back to the _show methods, _arrangeForm
 * and _render, which read its state again and redraw. _arrangeForm picks the rows and the tab
 * order for the current mode, while _render sets texts and enabled states. A mode change has to
 * arrange before it renders, because registration creates the picker that _render then updates.
 * While the flow is busy the fields and buttons are disabled, and the focus is remembered until it
 * ends.
 */
#include "pages/login_page.h"

#include "app/app_scope.h"
#include "state/app_state.h"
#include "theme/theme.h"
#include "views/registration_organization_picker.h"
#include "widgets/brand_title.h"
#include "widgets/controls.h"

#include <QEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace vantrell::gui {

namespace {

// The card sits between two stretches of weight 1 with a weight of 100 itself, so it takes nearly
// the whole width until it reaches this cap; beyond that the stretches share the rest and keep it
// centred.
constexpr int kCardMaxWidth = 440;
constexpr int kCardMinWidth = 300;
// Below this window width the page margins shrink.

// A labelled field: the caption 4 px above the edit.
QWidget* makeFieldRow(QWidget* parent, const QString& fieldName, QLabel*& label, QLineEdit*& field,
                      QWidget* besideField = nullptr) {
  // Returns the row and hands the new caption and edit back through the two reference parameters,
  // so the caller's members are set by this call. The row is not in a layout yet; _arrangeForm
  // adds it when the mode needs it.
  auto* row = new QWidget(parent);
  auto* column = new QVBoxLayout(row);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(space::xs);
  label = makeLabel(u"caption"_s, row);
  column->addWidget(label);
  field = new QLineEdit(row);
  field->setObjectName(fieldName);
  // The buddy ties the caption to its edit, so a mnemonic in the caption would move the focus
  // there.
  label->setBuddy(field);
  if (besideField) {
    auto* line = new QHBoxLayout();
    line->setSpacing(space::s);
    line->addWidget(field, 1);
    // The extra widget may come without a parent, as the send code button does. Taking the row as
    // its parent makes it hide, show and die with the row.
    besideField->setParent(row);
    line->addWidget(besideField);
    column->addLayout(line);
  } else {
    column->addWidget(field);
  }
  return row;
}

// Used for the password and the confirmation, so both edits mask their text in the same way.
void makeSecret(QLineEdit* field) {
  field->setEchoMode(QLineEdit::Password);
  // Every hidden character shows as "•", from a Latin font: CJK fonts draw
  // the bullet full width, which spreads the dots apart.
  field->setStyleSheet(u"QLineEdit { lineedit-password-character: 8226; font-family: \"DejaVu Sans\"; }"_s);
}

}  // namespace

// The order matters here: the widgets are built first, then the signals are connected, then the
// fields are filled from the flow, and last the form is arranged and drawn. The connections and
// the first drawing both use the widget pointers, so these must be set by then.
LoginPage::LoginPage(AppScope& scope, QWidget* parent) : QWidget(parent), _scope(scope) {
  setObjectName(u"loginPage"_s);
  setProperty("surface", u"window"_s);
  setAttribute(Qt::WA_StyledBackground);

  // The page keeps a plain pointer and never deletes the flow, which can already hold text, a mode
  // or a running request from an earlier page.
  _flow = &_scope.signInFlow();

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  _scroll = new QScrollArea(this);
  _scroll->setObjectName(u"loginScroll"_s);
  _scroll->setWidgetResizable(true);
  _scroll->setFrameShape(QFrame::NoFrame);
  // With no horizontal bar, the content follows the width of the viewport and scrolls up and down
  // only.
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
  // Maximum in the vertical direction keeps the card from growing past its size hint, so spare
  // height goes to the stretches above and below instead of opening gaps between the fields.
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
  // Created without a parent; makeFieldRow puts it beside the code edit and gives it to that row.
  _sendCodeButton = makeButton(u"loginSendCodeButton"_s, u"secondary"_s);
  _codeRow = makeFieldRow(_card, u"loginCodeField"_s, _codeLabel, _codeField, _sendCodeButton);
  _codeField->setInputMethodHints(Qt::ImhPreferNumbers);
  // As tall as the outlined button beside it.
  _codeField->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  // Has the card as parent but no place in a layout yet. It joins the form in the three modes that
  // use a code, and _showDevCode decides whether it is seen.
  _devCodeLine = makeLabel(u"caption"_s, _card, u"loginDevCode"_s);
  _devCodeLine->setTextInteractionFlags(Qt::TextSelectableByMouse);
  _confirmRow = makeFieldRow(_card, u"loginConfirmField"_s, _confirmLabel, _confirmField);
  makeSecret(_confirmField);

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
    connect(field, &QLineEdit::returnPressed, _flow, &SignInFlow::submit);
  // Each change of text goes to the flow under the field's own key. The lambda copies the key,
  // since the loop variable is gone by the time the user types.
  for (const auto field :
       {SignInFlow::Field::displayName, SignInFlow::Field::account, SignInFlow::Field::phone,
        SignInFlow::Field::code, SignInFlow::Field::password, SignInFlow::Field::confirm})
    connect(_edit(field), &QLineEdit::textChanged, _flow,
            [this, field](const QString& text) { _flow->setField(field, text); });
  connect(_submitButton, &QPushButton::clicked, _flow, &SignInFlow::submit);
  connect(_sendCodeButton, &QPushButton::clicked, _flow, &SignInFlow::sendCode);
  connect(_retryButton, &QPushButton::clicked, _flow, &SignInFlow::retrySession);
  connect(_forgotButton, &QPushButton::clicked, this, [this] { _flow->setMode(LoginMode::reset); });
  connect(_registerLink, &QPushButton::clicked, this, [this] { _flow->setMode(LoginMode::registerAccount); });
  connect(_smsLink, &QPushButton::clicked, this, [this] { _flow->setMode(LoginMode::phone); });
  connect(_passwordLink, &QPushButton::clicked, this, [this] { _flow->setMode(LoginMode::password); });
  connect(_languageButton, &QPushButton::clicked, this, [this] {
    // The check is repeated here even though _render disables the button while busy, so the
    // language cannot change in the middle of a request.
    if (!_flow->isBusy()) _scope.state().setZh(!_scope.zh());
  });
  connect(_themeButton, &QPushButton::clicked, this, [this] {
    if (_flow->isBusy()) return;
    const ThemeMode mode = _scope.fields().themeMode;
    // In system mode the theme in effect decides, not the stored value. With the mode at system
    // and a dark desktop, dark is true and the click stores light; from then on the mode is
    // explicit and no longer follows the system.
    const bool dark = mode == ThemeMode::dark || (mode == ThemeMode::system && Theme::isDark());
    _scope.state().setTheme(dark ? ThemeMode::light : ThemeMode::dark);
  });
  // A change in the app state, such as a new notice or another theme, reaches the page through
  // this signal.
  connect(&_scope, &AppScope::render, this, &LoginPage::_render);

  connect(_flow, &SignInFlow::fieldChanged, this, [this](SignInFlow::Field field, const QString& text) {
    QLineEdit* edit = _edit(field);
    // The comparison ends the loop between edit and flow: typing calls setField, the flow may
    // report the change back, and the text is then equal already. Without it setText would also
    // move the cursor to the end while the user types in the middle.
    if (edit->text() != text) edit->setText(text);
  });
  // Arranging comes first, so the rows and the picker of the new mode exist when their texts and
  // states are set.
  connect(_flow, &SignInFlow::modeChanged, this, [this] {
    _arrangeForm();
    _render();
  });
  connect(_flow, &SignInFlow::busyChanged, this, &LoginPage::_showBusy);
  connect(_flow, &SignInFlow::errorChanged, this, &LoginPage::_showError);
  connect(_flow, &SignInFlow::devCodeChanged, this, &LoginPage::_showDevCode);
  connect(_flow, &SignInFlow::countdownChanged, this, &LoginPage::_showSendButton);

  // The flow outlives forms: this one starts from what it holds.
  for (const SignInFlow::Field field :
       {SignInFlow::Field::displayName, SignInFlow::Field::account, SignInFlow::Field::phone,
        SignInFlow::Field::code, SignInFlow::Field::password, SignInFlow::Field::confirm})
    _edit(field)->setText(_flow->field(field));
  // Nothing has been arranged yet at this point, so this call does the full layout whatever mode
  // the flow is in.
  _arrangeForm();
  _render();
  _showBusy(_flow->isBusy());
  _showError();
  _showDevCode();
  _showSendButton();
}

// Children are otherwise deleted by the QWidget destructor, after this body. Deleting the picker
// here also takes it off the child list, so it is not deleted twice, and when no picker exists the
// delete does nothing.
LoginPage::~LoginPage() {
  // The picker draws the flow's organization list: it goes first.
  delete _picker;
}

void LoginPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // A page that is hidden and shown again leaves the focus where it was; the first show alone
  // picks a field.
  if (_shownOnce) return;
  _shownOnce = true;
  // Typing can start at once: the account, or the password when the account is known.
  if (_flow->mode() == LoginMode::password && !_flow->isBusy())
    (_accountField->text().isEmpty() ? _accountField : _passwordField)->setFocus();
}

void LoginPage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The width comes from the event, and the same margin is used on all four sides, so the card
  // keeps even distances when the window gets narrow.
  const int margin = Theme::pageMargin(event->size().width());
  _content->layout()->setContentsMargins(margin, margin, margin, margin);
}

// ---- form ------------------------------------------------------------------------

QLineEdit* LoginPage::_edit(SignInFlow::Field field) const {
  // Maps a flow field to its edit, so that the constructor can connect, fill and update the six
  // edits in loops. The return after the switch serves a value outside the enum.
  switch (field) {
    case SignInFlow::Field::displayName:
      return _displayNameField;
    case SignInFlow::Field::account:
      return _accountField;
    case SignInFlow::Field::phone:
      return _phoneField;
    case SignInFlow::Field::code:
      return _codeField;
    case SignInFlow::Field::password:
      return _passwordField;
    case SignInFlow::Field::confirm:
      return _confirmField;
  }
  return _accountField;
}

// Puts the rows of the current mode into the form, top to bottom, and lets the
// tab order follow them.
void LoginPage::_arrangeForm() {
  // Runs at construction and on each mode change. It first settles whether the picker exists, then
  // returns early if the rows already match the mode, and otherwise rebuilds the form and the tab
  // chain.
  const LoginMode mode = _flow->mode();
  const bool registering = mode == LoginMode::registerAccount;
  if (registering && !_picker) {
    _picker = new RegistrationOrganizationPicker(_flow->organizations(), _card);
    _picker->setObjectName(u"loginOrganizationPicker"_s);
    _picker->setActive(!_flow->isBusy());
    // Forgetting the arranged mode makes the check below fail, so the new picker is certain to get
    // its place in the form.
    _arrangedMode.reset();
  } else if (!registering && _picker) {
    // Qt takes a deleted widget out of its layout, so the form holds no item for the picker
    // afterwards. The pointer must be cleared too, since _render and the next registration test
    // it.
    delete _picker;
    _picker = nullptr;
  }
  if (_arrangedMode == mode) return;
  _arrangedMode = mode;

  while (QLayoutItem* item = _form->takeAt(0)) delete item;
  // The picker is left out on purpose of this list: outside registration it has been deleted, so
  // there is nothing to hide. The widgets listed here live as long as the page and are only
  // hidden.
  const QList<QWidget*> all = {_displayNameRow, _accountRow, _passwordRow, _forgotRow,
                               _phoneRow,       _codeRow,    _devCodeLine, _confirmRow};
  QList<QWidget*> rows;
  switch (mode) {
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
  // Adding in list order sets the order on screen. Emptying the form deleted the layout items but
  // not the widgets, so the same rows can be added again.
  for (QWidget* row : rows) {
    _form->addWidget(row);
    if (row != _devCodeLine) row->show();  // the dev code line shows only with a code
  }

  // In password mode the chain is retry, account, password, forgot, submit, the three links,
  // language and theme: ten widgets, joined by nine calls below.
  QList<QWidget*> chain = {_retryButton};
  for (QWidget* row : rows) {
    if (row == _picker) {
      // The picker's inner controls are its own business, so it enters the chain through the two
      // ends it names.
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
  // Each call places a widget right after the one before it, so the pairs have to be joined from
  // front to back.
  for (int i = 1; i < chain.size(); ++i) setTabOrder(chain[i - 1], chain[i]);
}

// ---- flow state ------------------------------------------------------------------

void LoginPage::_showBusy(bool busy) {
  // Controls are disabled while busy; the focus returns where the user left it.
  if (busy) {
    // Must be read before _render disables the controls, because a disabled widget loses the
    // focus. A widget outside this page is not remembered.
    QWidget* focused = focusWidget();
    _returnFocus = focused && isAncestorOf(focused) ? focused : nullptr;
  }
  _render();
  // The remembered widget may be in a row that a mode change has hidden, or may have been deleted,
  // which empties the QPointer. In either case the focus stays where it is.
  if (!busy && _returnFocus && _returnFocus->isEnabled() && _returnFocus->isVisibleTo(this))
    _returnFocus->setFocus();
}

void LoginPage::_showError() {
  // Having an error, not the length of its text, decides whether the line shows; without one the
  // line is hidden and takes no space.
  const std::optional<QString> error = _flow->error();
  _errorLine->setText(error.value_or(QString()));
  _errorLine->setVisible(error.has_value());
}

void LoginPage::_showDevCode() {
  const std::optional<QString> code = _flow->devCode();
  _devCodeLine->setText(tr("Dev code %1").arg(code.value_or(QString())));
  // Password mode has no code row, so a code still held by the flow stays hidden there and shows
  // again in the other modes.
  _devCodeLine->setVisible(code.has_value() && _flow->mode() != LoginMode::password);
}

void LoginPage::_showSendButton() {
  // The code button keeps one width while its label counts down.
  const int countdown = _flow->countdown();
  const L10n t;
  const QString sendLabel = tr("Send code");
  setButtonText(_sendCodeButton, countdown > 0 ? t.retryOtp(countdown) : sendLabel);
  const QFontMetrics metrics(Theme::font(type::body));
  // Takes the wider of the plain label and the countdown text at its starting value, then adds
  // room for the padding. As the count falls the text changes but the minimum width does not, so
  // the code edit beside it keeps its size.
  const int sendWidth = std::max(metrics.horizontalAdvance(sendLabel),
                                 metrics.horizontalAdvance(t.retryOtp(kOtpCountdownSeconds))) +
                        2 * space::l + space::xs;
  _sendCodeButton->setMinimumWidth(sendWidth);
  // Needs both conditions: a finished request does not free the button while seconds remain, and a
  // finished countdown does not free it during a request.
  _sendCodeButton->setEnabled(!_flow->isBusy() && countdown == 0);
}

// ---- rendering -------------------------------------------------------------------

void LoginPage::_render() {
  // Can run at any time and in any number, since it sets everything from the state and the flow
  // and keeps nothing of its own. Texts are set here rather than in the constructor so that a
  // language change reaches them.
  const AppStateFields& fields = _scope.fields();
  const LoginMode mode = _flow->mode();
  const bool busy = _flow->isBusy();
  const bool idle = !busy;

  _brand->setTitle(tr("Vantrell Upload"));

  _noticeBox->setVisible(fields.notice.has_value());
  _notice->setText(fields.notice ? fields.notice->toString() : QString());
  // A notice alone does not offer a retry; there must also be a saved token to retry with.
  _retryButton->setVisible(fields.notice.has_value() && !fields.token.isEmpty());
  setButtonText(_retryButton, tr("Retry saved session"));
  _retryButton->setEnabled(idle);

  if (_picker) {
    _picker->setActive(idle);
  }

  // The visible caption doubles as the accessible name, so a screen reader and the screen agree in
  // either language.
  auto label = [](QLabel* caption, QLineEdit* field, const QString& text) {
    caption->setText(text);
    field->setAccessibleName(text);
  };
  label(_displayNameLabel, _displayNameField, tr("Display name"));
  label(_accountLabel, _accountField, tr("Phone or username"));
  label(_passwordLabel, _passwordField, mode == LoginMode::reset ? tr("New password") : tr("Password"));
  label(_phoneLabel, _phoneField, tr("Phone"));
  label(_codeLabel, _codeField, tr("Code"));
  label(_confirmLabel, _confirmField, tr("Confirm password"));
  for (QLineEdit* field :
       {_displayNameField, _accountField, _passwordField, _phoneField, _codeField, _confirmField})
    field->setEnabled(idle);

  setButtonText(_forgotButton, tr("Forgot password"));
  _forgotButton->setEnabled(idle);

  _showSendButton();
  _showDevCode();
  _showError();

  QString submit;
  if (busy) {
    // While busy, reset shares the text of the two sign-in modes; registration alone has its own.
    submit = mode == LoginMode::registerAccount ? tr("Creating account…") : tr("Signing in…");
  } else {
    switch (mode) {
      case LoginMode::registerAccount:
        submit = tr("Create account and sign in");
        break;
      case LoginMode::reset:
        submit = tr("Reset and sign in");
        break;
      case LoginMode::password:
      case LoginMode::phone:
        submit = tr("Sign in");
        break;
    }
  }
  setButtonText(_submitButton, submit);
  _submitButton->setEnabled(idle);

  setButtonText(_registerLink, tr("Create account"));
  setButtonText(_smsLink, tr("SMS"));
  setButtonText(_passwordLink, tr("Password"));
  for (QPushButton* link : {_registerLink, _smsLink, _passwordLink}) link->setEnabled(idle);
  // The link of the current mode stands out a little.
  const std::pair<QPushButton*, bool> current[] = {{_registerLink, mode == LoginMode::registerAccount},
                                                   {_smsLink, mode == LoginMode::phone},
                                                   {_passwordLink, mode == LoginMode::password}};
  for (const auto& [link, isCurrent] : current) {
    QFont font = link->font();
    // Setting a font makes Qt lay the button out again, so it is done just when the weight
    // changes. In reset mode none of the three links is current and none is bold.
    if (font.bold() != isCurrent) {
      font.setBold(isCurrent);
      link->setFont(font);
    }
  }

  //: The button that switches to the other language, which it names in that language.
  setButtonText(_languageButton, tr("中文"));
  const ThemeMode themeMode = fields.themeMode;
  const bool dark = themeMode == ThemeMode::dark || (themeMode == ThemeMode::system && Theme::isDark());
  // The button names the theme a click leads to, not the present one, using the same test as its
  // click handler.
  setButtonText(_themeButton, dark ? tr("Light") : tr("Dark"));
  _languageButton->setEnabled(idle);
  _themeButton->setEnabled(idle);
}

void LoginPage::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // The texts were set from code, so Qt does not translate them again by itself; they have to be
  // set anew.
  if (event->type() == QEvent::LanguageChange) {
    _render();
    _showError();
  }
}

}  // namespace vantrell::gui
