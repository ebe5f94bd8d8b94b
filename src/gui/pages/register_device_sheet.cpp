/*
 * Registers a device through a form in a modal sheet, and asks for confirmation when the device is
 * already bound to someone. Input goes from the form's fields to a RegisterDeviceFlow, the flow's
 * signals trigger _render, and _render writes the flow's state back into the widgets.
 * showRegisterDeviceSheet is the way in: it checks role and sign-in, waits for the model
 * catalogue, then waits for the sheet to close. Widgets can be destroyed during those waits, so
 * the coroutines hold them in a QPointer and test it afterwards.
 */
#include "pages/register_device_sheet.h"

#include "app/app_scope.h"
#include "theme/theme.h"
#include "views/device_common.h"
#include "widgets/controls.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace vantrell::gui {

namespace {

// The label is created without text. _render supplies it, so a change of language reaches it as
// well.
QLabel* fieldLabel(QWidget* parent, const QString& objectName) {
  auto* label = makeLabel(u"secondary"_s, parent, objectName);
  label->setFont(Theme::font(type::small));
  return label;
}

// A label above its field, 4 apart.
QVBoxLayout* fieldRow(QLabel* label, QWidget* field) {
  auto* row = new QVBoxLayout;
  row->setSpacing(space::xs);
  row->setContentsMargins(0, 0, 0, 0);
  row->addWidget(label);
  row->addWidget(field);
  // The buddy ties the label to its field for screen readers and lets a mnemonic in the label move
  // focus there.
  label->setBuddy(field);
  return row;
}

}  // namespace

// The flow is created first, because _fillModelPicker reads its models and the connections need it
// as a target. The pickers get their starting values before any signal is connected, and the final
// _render supplies the texts and the visibility.
RegisterDeviceForm::RegisterDeviceForm(AppScope& scope, const DeviceCatalogue& models,
                                       const QString& initialSerial, std::optional<QString> suggestedKit,
                                       QWidget* parent)
    : QWidget(parent), _scope(scope) {
  setObjectName(u"registerDeviceForm"_s);
  // suggestedKit is moved from here, so the code below has to ask kit() and not the parameter.
  _flow = new RegisterDeviceFlow(scope.state(), models, initialSerial, std::move(suggestedKit), this);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(space::m);

  _explanation = makeLabel(u"secondary"_s, this, u"registerDeviceExplanation"_s);
  _explanation->setWordWrap(true);
  column->addWidget(_explanation);

  // Model: the detected Ego 4 model, or the catalogue drop-down.
  auto* modelBox = new QVBoxLayout;
  modelBox->setSpacing(space::xs);
  _modelLabel = fieldLabel(this, u"registerDeviceModelLabel"_s);
  modelBox->addWidget(_modelLabel);
  _modelPicker = new QComboBox(this);
  _modelPicker->setObjectName(u"registerDeviceModelPicker"_s);
  _modelPicker->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  // Together with the size policy this bases the picker's width on 12 characters, so a long model
  // name in the catalogue does not widen the form.
  _modelPicker->setMinimumContentsLength(12);
  modelBox->addWidget(_modelPicker);
  _egoModel = new QLineEdit(this);
  _egoModel->setObjectName(u"registerDeviceEgoModelField"_s);
  _egoModel->setReadOnly(true);
  // A click still gives focus, so the detected model can be selected and copied, while Tab passes
  // over the field.
  _egoModel->setFocusPolicy(Qt::ClickFocus);
  modelBox->addWidget(_egoModel);
  _egoHelp = makeLabel(u"caption"_s, this, u"registerDeviceEgoHelp"_s);
  _egoHelp->setWordWrap(true);
  modelBox->addWidget(_egoHelp);
  column->addLayout(modelBox);

  // A new model (administrators): name, vendor, kit.
  _addBox = new QWidget(this);
  _addBox->setObjectName(u"registerDeviceAddModelBox"_s);
  auto* addColumn = new QVBoxLayout(_addBox);
  addColumn->setContentsMargins(0, 0, 0, 0);
  addColumn->setSpacing(space::m);
  _newName = new QLineEdit(_addBox);
  _newName->setObjectName(u"registerDeviceNewModelField"_s);
  _newNameLabel = fieldLabel(_addBox, u"registerDeviceNewModelLabel"_s);
  addColumn->addLayout(fieldRow(_newNameLabel, _newName));
  _vendor = new QLineEdit(_addBox);
  _vendor->setObjectName(u"registerDeviceVendorField"_s);
  _vendorLabel = fieldLabel(_addBox, u"registerDeviceVendorLabel"_s);
  addColumn->addLayout(fieldRow(_vendorLabel, _vendor));
  _kitPicker = new QComboBox(_addBox);
  _kitPicker->setObjectName(u"registerDeviceKitPicker"_s);
  // The items carry only their data here. _render sets the visible texts by position, so index 0
  // has to stay stereo and index 1 quad.
  _kitPicker->addItem(QString(), u"stereo"_s);
  _kitPicker->addItem(QString(), u"quad"_s);
  // Index -1 selects nothing and lets the placeholder show, so a missing kit is not silently taken
  // as the first entry.
  _kitPicker->setCurrentIndex(kit() ? _kitPicker->findData(*kit()) : -1);
  _kitLabel = fieldLabel(_addBox, u"registerDeviceKitLabel"_s);
  addColumn->addLayout(fieldRow(_kitLabel, _kitPicker));
  column->addWidget(_addBox);

  // The flow got the same serial in its constructor. It has to be given in both places, because
  // textEdited reports the user's typing but not text set by code.
  _serial = new QLineEdit(initialSerial, this);
  _serial->setObjectName(u"registerDeviceSerialField"_s);
  _serial->setFont(Theme::monoFont(type::body));
  _serialLabel = fieldLabel(this, u"registerDeviceSerialLabel"_s);
  column->addLayout(fieldRow(_serialLabel, _serial));

  _errorLine = makeLabel(u"error"_s, this, u"registerDeviceError"_s);
  _errorLine->setWordWrap(true);
  _errorLine->setTextInteractionFlags(Qt::TextSelectableByMouse);
  column->addWidget(_errorLine);

  auto* actions = new QHBoxLayout;
  actions->addStretch();
  _submit = makeButton(u"registerDeviceSubmitButton"_s, u"primary"_s, this);
  _submit->setMinimumWidth(120);
  actions->addWidget(_submit);
  column->addLayout(actions);

  // Tab follows the order on screen. Hidden fields are skipped by Qt, so the chain also works
  // while the boxes for a new model are not shown.
  setTabOrder(_modelPicker, _newName);
  setTabOrder(_newName, _vendor);
  setTabOrder(_vendor, _kitPicker);
  setTabOrder(_kitPicker, _serial);
  setTabOrder(_serial, _submit);

  _fillModelPicker();
  // activated fires when the user picks an entry, not when code sets the index. The entry's data
  // is passed on and not its text, which is translated for the first and the last row.
  connect(_modelPicker, &QComboBox::activated, this, [this](int index) {
    if (!_filling && index >= 0) _flow->chooseModel(_modelPicker->itemData(index).toString());
  });
  connect(_kitPicker, &QComboBox::activated, this, [this](int index) {
    const QString value = _kitPicker->itemData(index).toString();
    // An entry without data is passed on as no kit at all, not as an empty string.
    _flow->setKit(value.isEmpty() ? std::nullopt : std::optional<QString>(value));
  });
  connect(_serial, &QLineEdit::textEdited, _flow, &RegisterDeviceFlow::setSerial);
  connect(_newName, &QLineEdit::textChanged, _flow, &RegisterDeviceFlow::setNewModelName);
  connect(_vendor, &QLineEdit::textChanged, _flow, &RegisterDeviceFlow::setVendor);
  connect(_serial, &QLineEdit::returnPressed, this, &RegisterDeviceForm::submit);
  connect(_vendor, &QLineEdit::returnPressed, this, &RegisterDeviceForm::submit);
  connect(_newName, &QLineEdit::returnPressed, this, &RegisterDeviceForm::submit);
  connect(_submit, &QPushButton::clicked, this, &RegisterDeviceForm::submit);
  // All four signals lead to the same full _render, so one user action may run it several times
  // and it has to give the same result each time.
  connect(_flow, &RegisterDeviceFlow::modelChanged, this, &RegisterDeviceForm::_render);
  connect(_flow, &RegisterDeviceFlow::kitChanged, this, &RegisterDeviceForm::_render);
  connect(_flow, &RegisterDeviceFlow::errorChanged, this, &RegisterDeviceForm::_render);
  connect(_flow, &RegisterDeviceFlow::submittingChanged, this, &RegisterDeviceForm::_render);
  // The notice is shown before registered is emitted, because the sheet closes on that signal.
  connect(_flow, &RegisterDeviceFlow::registered, this, [this](const std::optional<QString>& notice) {
    if (notice) _scope.showMessage(*notice);
    Q_EMIT registered();
  });
  connect(&_scope, &AppScope::render, this, &RegisterDeviceForm::_render);
  _render();
}

// Rebuilds the entries in a fixed order: the prompt, the catalogue's models with their names as
// data, then the add entry if the flow allows it. With two models and that permission, index 0 is
// the prompt, 1 and 2 are models and 3 adds one.
void RegisterDeviceForm::_fillModelPicker() {
  // Marks the changes below as made by code, so the activated handler does not pass them to the
  // flow as a choice. It has to be cleared again at the end.
  _filling = true;
  _modelPicker->clear();
  _modelPicker->addItem(tr("Select device model"), kPick);
  for (const DeviceModelChoice& model : _flow->models()) _modelPicker->addItem(model.text(), model.name);
  if (_flow->mayAddModel()) _modelPicker->addItem(tr("+ Add model"), kAdd);
  _modelPicker->setPlaceholderText(tr("Select device model"));
  // findData returns -1 for a model that is not among the entries, and max turns that into 0, the
  // prompt.
  _modelPicker->setCurrentIndex(std::max(0, _modelPicker->findData(model())));
  _filling = false;
}

// Reached from the button and from Return in the serial, name and vendor fields. The values are
// not passed along, since the flow already received them as they were edited; only the question
// about a device bound to someone else comes from here.
void RegisterDeviceForm::submit() {
  // The dialog asks over this form; the flow asks only while it (and so the form) lives.
  _flow->submit(
      [this](DeviceTransferConflict conflict) { return confirmDeviceTransfer(_scope, this, conflict); });
}

// Runs for flow signals, scope renders and language changes alike, possibly while the user is
// typing. It therefore leaves the contents of the serial, name and vendor fields alone, because
// setting their text would move the cursor.
void RegisterDeviceForm::_render() {
  _explanation->setText(tr(
      "Bind to the signed-in account, including administrators. Unassigned devices join your organization; "
      "existing organization assignments are retained."));

  const QString modelLabel = tr("Device model");
  _modelLabel->setText(modelLabel);
  // The picker and the read-only field share one place under the same label, and this flag decides
  // which of them shows.
  const bool ego = _flow->ego4();
  _modelPicker->setVisible(!ego);
  _egoModel->setVisible(ego);
  _egoHelp->setVisible(ego);
  // The buddy follows the visible widget, since a hidden one cannot take the focus.
  _modelLabel->setBuddy(ego ? static_cast<QWidget*>(_egoModel) : _modelPicker);
  if (ego) {
    _egoModel->setText(_flow->ego4ModelText());
    _egoModel->setAccessibleName(modelLabel);
    _egoHelp->setText(tr("Detected from SE4 in the serial"));
  } else {
    // Item texts follow the language; the choice follows the flow's model.
    if (_modelPicker->itemText(0) != tr("Select device model")) _fillModelPicker();
    // The index is set again on each pass so that the picker shows the flow's model even if that
    // changed without a click. A model that is not listed falls back to the prompt at index 0.
    _filling = true;
    const int index = _modelPicker->findData(model());
    _modelPicker->setCurrentIndex(index >= 0 ? index : 0);
    _filling = false;
    _modelPicker->setAccessibleName(modelLabel);
  }

  // Adding alone is not enough: if the add entry was chosen and the serial then turns out to name
  // an Ego 4, the fields for a new model disappear.
  _addBox->setVisible(_flow->adding() && !ego);
  _newNameLabel->setText(tr("New model name"));
  _newName->setAccessibleName(_newNameLabel->text());
  _vendorLabel->setText(tr("Vendor"));
  _vendor->setAccessibleName(_vendorLabel->text());
  _kitLabel->setText(tr("Kit"));
  _kitPicker->setAccessibleName(_kitLabel->text());
  _kitPicker->setItemText(0, kitText(u"stereo"_s));
  _kitPicker->setItemText(1, kitText(u"quad"_s));
  _kitPicker->setPlaceholderText(tr("Select kit"));
  // Setting the index from code does not emit activated, so showing the flow's kit is not reported
  // back to it as a new choice.
  _kitPicker->setCurrentIndex(kit() ? _kitPicker->findData(*kit()) : -1);

  _serialLabel->setText(tr("Device serial"));
  _serial->setAccessibleName(_serialLabel->text());

  // A hidden label takes no room in the layout, so the form has no gap while there is no error.
  _errorLine->setVisible(error().has_value());
  _errorLine->setText(error().value_or(QString()));

  // While a registration is running the button and the inputs are disabled, so what is on screen
  // stays as it was when sent and neither a click nor Return can submit again. The Ego 4 field is
  // left out because it is read-only anyway.
  const bool submitting = _flow->submitting();
  setButtonText(_submit, submitting ? tr("Registering…") : tr("Register"));
  _submit->setEnabled(!submitting);
  for (QWidget* input :
       {static_cast<QWidget*>(_modelPicker), static_cast<QWidget*>(_newName), static_cast<QWidget*>(_vendor),
        static_cast<QWidget*>(_kitPicker), static_cast<QWidget*>(_serial)})
    input->setEnabled(!submitting);
}

// The sheet holds no registration logic. It takes the form's own submit button as its primary
// button and closes itself on the form's and the flow's signals.
RegisterDeviceSheet::RegisterDeviceSheet(AppScope& scope, const DeviceCatalogue& models,
                                         const QString& initialSerial, std::optional<QString> suggestedKit,
                                         QWidget* parent)
    : Dialog(parent), _scope(scope) {
  setObjectName(u"registerDeviceSheet"_s);
  setModal(true);
  titleLabel()->setObjectName(u"registerDeviceTitle"_s);
  setCardWidth(560);
  _form = new RegisterDeviceForm(scope, models, initialSerial, std::move(suggestedKit), card());
  body()->addWidget(_form);
  _cancel = addCancelButton(u"registerDeviceCancelButton"_s);
  addPrimaryButton(_form->submitButton());
  // The sheet is accepted only once the form reports success. Pressing the button does not close
  // it, so an error can be shown in the form and the input corrected.
  connect(_form, &RegisterDeviceForm::registered, this, &QDialog::accept);
  // A sign-out, account switch or change of service ends what the sheet was for.
  connect(_form->flow(), &RegisterDeviceFlow::sessionEnded, this, [this] {
    // The sheet still exists for a while after closing, until its deferred deletion runs. The
    // check keeps a late signal from rejecting a sheet that already has its result.
    if (isVisible()) reject();
  });
  connect(&_scope, &AppScope::render, this, &RegisterDeviceSheet::_render);
  _render();
}

void RegisterDeviceSheet::_render() {
  const QString title = tr("Register device");
  // The comparison avoids setting the same title again on every render.
  if (windowTitle() != title) setTitle(title);
  setButtonText(_cancel, tr("Cancel"));
}

// Returns true only if a device was registered; each early exit gives false. The serial, the
// catalogue and the kit are taken by value because the coroutine goes on after its caller's
// temporaries are gone. The scope is only referenced and has to outlive both waits.
QCoro::Task<bool> showRegisterDeviceSheet(AppScope& scope, QWidget* context, QString initialSerial,
                                          DeviceCatalogue models, std::optional<QString> suggestedKit) {
  if (!isRegisteringRole(scope.fields().role)) {
    scope.showMessage(RegisterDeviceSheet::tr("Only collectors can register devices"));
    co_return false;
  }
  // Being signed out ends the call without a message, unlike the wrong role above.
  if (!scope.fields().signedIn) co_return false;
  // Whoever opened the sheet may go while the catalogue loads.
  const QPointer<QWidget> opener(context);
  auto load = loadDeviceCatalogue(scope.state(), std::move(models));
  DeviceCatalogueAnswer catalogue = co_await std::move(load);
  // Error and models are checked separately: an answer with both shows the message and still opens
  // the sheet. Without models, or once the opener is gone, nothing opens.
  if (catalogue.error && opener) scope.showMessage(*catalogue.error);
  if (!catalogue.models || !opener) co_return false;
  // The sheet belongs to the opener's window, not to the opener itself, so it survives if just
  // that widget goes away. If the window is destroyed, the sheet goes with it and the pointer
  // turns null.
  QPointer<RegisterDeviceSheet> sheet = new RegisterDeviceSheet(scope, *catalogue.models, initialSerial,
                                                                std::move(suggestedKit), opener->window());
  sheet->open();
  auto wait = dialogResult(sheet);
  const int result = co_await std::move(wait);
  if (sheet) sheet->deleteLater();
  const bool registered = result == QDialog::Accepted;
  // Wherever the sheet was opened from, the account's device list shows the new device.
  if (registered) scope.devices().refresh();
  co_return registered;
}

// Completes with true only when the transfer was confirmed; any other way of closing the dialog
// counts as no.
QCoro::Task<bool> confirmDeviceTransfer(AppScope& scope, QWidget* parent, DeviceTransferConflict conflict) {
  const QString serial = conflict.serialNumber.value_or(QString());
  const QString deviceName = conflict.deviceName.value_or(QString());
  // A collector's name that is missing and one that is empty are treated alike, so the sentence
  // reads "is bound to another collector" instead of breaking off.
  const QString holder = conflict.collectorName && !conflict.collectorName->isEmpty()
                             ? *conflict.collectorName
                             : RegisterDeviceSheet::tr("another collector");
  const QString user = scope.fields().operatorName;
  // All four values go into one arg() call, which replaces the markers in a single pass. With
  // chained calls, a device name containing "%3" would itself be filled in by the next value.
  const QString text = RegisterDeviceSheet::tr(
                           "Device %1 (%2) is bound to %3. Transfer it to %4?\n\n"
                           "The previous collector will no longer be bound. Historical "
                           "recordings keep their existing ownership.")
                           .arg(serial, deviceName, holder, user);

  QPointer<Dialog> dialog = new Dialog(parent);
  dialog->setObjectName(u"transferDeviceDialog"_s);
  dialog->setTitle(RegisterDeviceSheet::tr("Transfer device?"));
  dialog->titleLabel()->setObjectName(u"transferDeviceTitle"_s);
  dialog->setCardWidth(480);
  auto* body = makeLabel(u"body"_s, dialog->card(), u"transferDeviceText"_s);
  body->setWordWrap(true);
  body->setText(text);
  dialog->body()->addWidget(body);
  auto* cancel = dialog->addCancelButton(u"transferDeviceCancelButton"_s);
  setButtonText(cancel, RegisterDeviceSheet::tr("Cancel"));
  auto* confirm = dialog->addPrimaryButton(u"transferDeviceConfirmButton"_s, true);
  setButtonText(confirm, RegisterDeviceSheet::tr("Confirm transfer"));
  QObject::connect(confirm, &QPushButton::clicked, dialog, &QDialog::accept);
  dialog->open();
  // Puts the keyboard on the choice that changes nothing, so confirming takes a deliberate step.
  cancel->setFocus();
  auto wait = dialogResult(dialog);
  const int result = co_await std::move(wait);
  // The dialog may already have been destroyed together with its parent during the wait, in which
  // case there is nothing left to delete.
  if (dialog) dialog->deleteLater();
  co_return result == QDialog::Accepted;
}

// _render also notices that the picker's first entry is still in the old language and rebuilds the
// entries.
void RegisterDeviceForm::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::LanguageChange) _render();
}

// Only the sheet's own title and button are renewed here. Qt passes the language event on to child
// widgets, so the form handles its own.
void RegisterDeviceSheet::changeEvent(QEvent* event) {
  Dialog::changeEvent(event);
  if (event->type() == QEvent::LanguageChange) _render();
}

}  // namespace vantrell::gui
