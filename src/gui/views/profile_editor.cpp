/*
 * Lets the user edit a name and saves it through a coroutine, with the dialog locked until the
 * answer arrives. The widgets are filled by _render() from _saving, _error, the field's text and
 * the scope's fields, so a state change is followed by a call to it. save() validates, sets
 * _saving and starts the request; _saved() clears the flag, then closes the dialog or shows the
 * message.
 */
#include "views/profile_editor.h"

#include "app/app_scope.h"
#include "theme/theme.h"
#include "widgets/controls.h"

#include <qcoro/qcorotask.h>
#include <QCloseEvent>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace vantrell::gui {

namespace {

// Gives an empty optional on success and a message otherwise; an exception becomes the connection
// message. The name is taken by value because the coroutine frame must hold it across the
// suspension. It uses nothing of the dialog, so it may finish after the dialog is gone.
QCoro::Task<std::optional<UiText>> runSave(AppState* state, QString name) {
  std::optional<UiText> message;
  try {
    auto update = state->updateProfile(std::move(name));
    message = co_await std::move(update);
  } catch (const std::exception&) {
    message = uiText("vantrell::gui::ProfileEditor", "Unable to save. Check your connection and retry.");
  }
  co_return message;
}

}  // namespace

ProfileEditor::ProfileEditor(AppScope& scope, QWidget* parent) : Dialog(parent), _scope(scope) {
  setObjectName(u"profileEditor"_s);
  setModal(true);
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  titleLabel()->setObjectName(u"profileTitle"_s);
  setCardWidth(kContentWidth + 2 * space::xl);

  QWidget* content = card();
  auto* column = new QVBoxLayout();
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  body()->addLayout(column);

  _nameLabel = makeLabel(u"secondary"_s, content, u"profileNameLabel"_s);
  column->addWidget(_nameLabel);
  column->addSpacing(space::xs);
  _name = new QLineEdit(content);
  _name->setObjectName(u"profileNameField"_s);
  _nameLabel->setBuddy(_name);
  column->addWidget(_name);
  column->addSpacing(space::xs);
  _counter = makeLabel(u"caption"_s, content, u"profileNameCounter"_s);
  _counter->setAlignment(Qt::AlignRight);
  column->addWidget(_counter);
  column->addSpacing(space::s);

  _organizationLabel = makeLabel(u"secondary"_s, content, u"profileOrganizationLabel"_s);
  column->addWidget(_organizationLabel);
  column->addSpacing(space::xs);
  _organization = makeLabel(u"body"_s, content, u"profileOrganization"_s);
  _organization->setWordWrap(true);
  // Keeps markup in an organization name from being rendered as rich text.
  _organization->setTextFormat(Qt::PlainText);
  _organization->setTextInteractionFlags(Qt::TextSelectableByMouse);
  column->addWidget(_organization);
  column->addSpacing(space::m);
  _note = makeLabel(u"caption"_s, content, u"profileOrganizationNote"_s);
  _note->setWordWrap(true);
  column->addWidget(_note);
  column->addSpacing(space::m);
  _errorLabel = makeLabel(u"error"_s, content, u"profileError"_s);
  _errorLabel->setWordWrap(true);
  _errorLabel->setTextFormat(Qt::PlainText);
  column->addWidget(_errorLabel);

  _cancel = addCancelButton(u"profileCancelButton"_s);
  _save = addPrimaryButton(u"profileSaveButton"_s);

  const QString operatorName = _scope.fields().operatorName;
  _name->setText(operatorName);
  // The starting length is the baseline for _nameEdited(): without it, the first edit of an
  // overlong name would cut it to kMaxName.
  _lastName = operatorName;

  // textEdited comes only from the user, so the setText() in _nameEdited() does not call it again.
  // textChanged also follows setText(), which keeps the counter right.
  connect(_name, &QLineEdit::textEdited, this, &ProfileEditor::_nameEdited);
  connect(_name, &QLineEdit::textChanged, this, [this] { _render(); });
  connect(_name, &QLineEdit::returnPressed, this, &ProfileEditor::save);
  connect(_save, &QPushButton::clicked, this, &ProfileEditor::save);
  connect(&_scope, &AppScope::render, this, &ProfileEditor::_render);
  setTabOrder(_name, _cancel);
  setTabOrder(_cancel, _save);
  _render();
  _name->setFocus();
}

void ProfileEditor::_nameEdited(const QString& text) {
  // Typing stops at the limit; a longer name that was already there stays
  // (saving it then explains the limit).
  if (text.size() > kMaxName && text.size() > _lastName.size()) {
    // The limit is kMaxName or the previous length, whichever is larger. From 60 characters, a
    // paste that makes 70 is cut to 64; from 70, typing one more is cut back to 70, while deleting
    // one leaves 69 and makes that the new ceiling.
    QString cut = text.left(std::max<qsizetype>(kMaxName, _lastName.size()));
    // A cut between the halves of a surrogate pair would leave an invalid lone half, so the result
    // may be one unit shorter.
    if (!cut.isEmpty() && cut.back().isHighSurrogate()) cut.chop(1);
    // Read before setText(), which moves the cursor to the end.
    const int cursor = std::min<int>(_name->cursorPosition(), cut.size());
    _name->setText(cut);
    _name->setCursorPosition(cursor);
  }
  _lastName = _name->text();
}

void ProfileEditor::save() {
  if (_saving) return;
  const QString name = _name->text();
  const QString trimmed = name.trimmed();
  if (trimmed.isEmpty() || trimmed.size() > kMaxName) {
    _error = uiText("vantrell::gui::ProfileEditor", "Name must be 1–64 characters");
    _render();
    _name->setFocus();
    return;
  }
  // Set before _render(), which disables the field and buttons from it; it also stops a second
  // save().
  _saving = true;
  _error.reset();
  _render();
  auto saving = runSave(&_scope.state(), name);
  // With this dialog as context, the callback is dropped if the dialog is destroyed first.
  QCoro::connect(std::move(saving), this, [this](const std::optional<UiText>& message) { _saved(message); });
}

void ProfileEditor::_saved(const std::optional<UiText>& message) {
  _saving = false;
  if (!isVisible()) return;
  if (!message) {
    accept();
    return;
  }
  _error = message;
  _render();
  // Must follow _render(): the field was disabled during the save and cannot take focus until it
  // is enabled again.
  _name->setFocus();
}

void ProfileEditor::reject() {
  if (_saving) return;
  Dialog::reject();
}

void ProfileEditor::closeEvent(QCloseEvent* event) {
  // Covers closing through the window system, as reject() covers Cancel and Escape.
  if (_saving) {
    event->ignore();
    return;
  }
  Dialog::closeEvent(event);
}

// Can run at any time, since it never writes the name field's text: a scope update or language
// change keeps what the user has typed.
void ProfileEditor::_render() {
  const QString title = tr("Edit profile");
  if (windowTitle() != title) setTitle(title);
  _nameLabel->setText(tr("Name"));
  _name->setAccessibleName(_nameLabel->text());
  _name->setEnabled(!_saving);

  // Counts UTF-16 units, as save() does, so an emoji outside the basic plane counts as 2.
  const int length = int(_name->text().size());
  _counter->setText(u"%1/%2"_s.arg(length).arg(kMaxName));
  const QString counterStyle = length > kMaxName ? u"error"_s : u"caption"_s;
  // Style sheet rules that depend on a property are not applied again when it changes, hence the
  // repolish, done only when the style really switches.
  if (_counter->property("textStyle").toString() != counterStyle) {
    _counter->setProperty("textStyle", counterStyle);
    Theme::repolish(_counter);
  }

  _organizationLabel->setText(tr("Organization"));
  const QString organization = _scope.fields().organizationName;
  _organization->setText(organization.isEmpty() ? tr("No organization assigned") : organization);
  _note->setText(tr("Contact a system administrator to change your organization after registration."));
  _errorLabel->setText(error());
  _errorLabel->setVisible(_error.has_value());

  setButtonText(_cancel, tr("Cancel"));
  setButtonText(_save, _saving ? tr("Saving…") : tr("Save"));
  _cancel->setEnabled(!_saving);
  _save->setEnabled(!_saving);
}

void ProfileEditor::changeEvent(QEvent* event) {
  Dialog::changeEvent(event);
  if (event->type() == QEvent::LanguageChange) _render();
}

}  // namespace vantrell::gui
