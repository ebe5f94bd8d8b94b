#include "pages/register_device_sheet.h"

#include "app/app_scope.h"
#include "capture/capture_identity.h"
#include "service/api.h"
#include "service/api_exception.h"
#include "theme/theme.h"
#include "util/errors.h"
#include "views/device_common.h"
#include "widgets/controls.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace vantrell::gui {

namespace {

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
  label->setBuddy(field);
  return row;
}

}  // namespace

RegisterDeviceForm::RegisterDeviceForm(AppScope& scope, std::shared_ptr<VantrellApi> client, Json names,
                                       const QString& initialSerial, std::optional<QString> suggestedKit,
                                       QWidget* parent)
    : QWidget(parent), _scope(scope), _client(std::move(client)), _names(std::move(names)) {
  setObjectName(u"registerDeviceForm"_s);
  if (!_names.is_array()) _names = Json::array();
  _model = modelForSerial(initialSerial, _names).value_or(kPick);
  if (suggestedKit == u"quad"_s || suggestedKit == u"stereo"_s) _kit = suggestedKit;

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(space::xl, space::l, space::xl, space::xl);
  column->setSpacing(space::m);

  auto* header = new QHBoxLayout;
  header->setSpacing(space::s);
  _title = makeLabel(u"section"_s, this, u"registerDeviceTitle"_s);
  header->addWidget(_title, 1);
  _close = makeIconButton(u"registerDeviceCloseButton"_s, u"close"_s, this);
  header->addWidget(_close);
  column->addLayout(header);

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
  _modelPicker->setMinimumContentsLength(12);
  modelBox->addWidget(_modelPicker);
  _egoModel = new QLineEdit(this);
  _egoModel->setObjectName(u"registerDeviceEgoModelField"_s);
  _egoModel->setReadOnly(true);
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
  _kitPicker->addItem(QString(), u"stereo"_s);
  _kitPicker->addItem(QString(), u"quad"_s);
  _kitPicker->setCurrentIndex(_kit ? _kitPicker->findData(*_kit) : -1);
  _kitLabel = fieldLabel(_addBox, u"registerDeviceKitLabel"_s);
  addColumn->addLayout(fieldRow(_kitLabel, _kitPicker));
  column->addWidget(_addBox);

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
  column->addStretch();

  setTabOrder(_modelPicker, _newName);
  setTabOrder(_newName, _vendor);
  setTabOrder(_vendor, _kitPicker);
  setTabOrder(_kitPicker, _serial);
  setTabOrder(_serial, _submit);
  setTabOrder(_submit, _close);

  _fillModelPicker();
  connect(_modelPicker, &QComboBox::activated, this, &RegisterDeviceForm::_modelChosen);
  connect(_kitPicker, &QComboBox::activated, this, [this](int index) {
    const QString value = _kitPicker->itemData(index).toString();
    _kit = value.isEmpty() ? std::nullopt : std::optional<QString>(value);
  });
  connect(_serial, &QLineEdit::textEdited, this, &RegisterDeviceForm::_serialEdited);
  connect(_serial, &QLineEdit::returnPressed, this, [this] { submit(); });
  connect(_vendor, &QLineEdit::returnPressed, this, [this] { submit(); });
  connect(_newName, &QLineEdit::returnPressed, this, [this] { submit(); });
  connect(_submit, &QPushButton::clicked, this, [this] { submit(); });
  connect(_close, &QPushButton::clicked, this, &RegisterDeviceForm::closeRequested);
  connect(&_scope, &AppScope::render, this, &RegisterDeviceForm::_render);
  _render();
}

void RegisterDeviceForm::_fillModelPicker() {
  _filling = true;
  const bool zh = _scope.zh();
  _modelPicker->clear();
  _modelPicker->addItem(zh ? u"请选择设备型号"_s : u"Select device model"_s, kPick);
  for (const Json& model : _names) {
    if (!model.is_object()) continue;
    const std::optional<QString> name = jsonString(model, "name");
    if (!name || name->isEmpty()) continue;
    const QString shown = jsonString(model, "client_model").value_or(*name);
    const QString kit =
        jsonString(model, "kit") == u"quad"_s ? kitText(u"quad"_s, zh) : kitText(u"stereo"_s, zh);
    _modelPicker->addItem(shown + u"（"_s + kit + u"）"_s, *name);
  }
  if (isModelAddingRole(_scope.fields().role))
    _modelPicker->addItem(zh ? u"＋ 新增型号"_s : u"+ Add model"_s, kAdd);
  _modelPicker->setPlaceholderText(zh ? u"请选择设备型号"_s : u"Select device model"_s);
  _modelPicker->setCurrentIndex(std::max(0, _modelPicker->findData(_model)));
  _filling = false;
}

void RegisterDeviceForm::_modelChosen(int index) {
  if (_filling || index < 0) return;
  _model = _modelPicker->itemData(index).toString();
  _error.reset();
  _render();
}

void RegisterDeviceForm::_serialEdited() {
  _model = modelForSerial(_serial->text(), _names).value_or(kPick);
  _error.reset();
  _render();
}

void RegisterDeviceForm::_setError(const QString& text) {
  _error = text;
  _render();
}

QCoro::Task<> RegisterDeviceForm::submit() {
  if (_submitting) co_return;
  const bool zh = _scope.zh();
  auto tr2 = [zh](const QString& chinese, const QString& english) { return zh ? chinese : english; };
  const QString serial = _serial->text().trimmed();
  if (isEgo4Serial(serial)) {
    const std::optional<QString> model = modelForSerial(serial, _names);
    if (!model) {
      _setError(tr2(u"SN 对应 Ego 4，但系统型号配置缺失或重复，请联系管理员"_s,
                    u"Ego 4 model configuration is missing or ambiguous. Contact an administrator."_s));
      co_return;
    }
    _model = *model;
  }
  if (!_picked()) {
    _setError(tr2(u"请选择设备型号"_s, u"Select a device model"_s));
    co_return;
  }
  if (serial.isEmpty()) {
    _setError(tr2(u"请填写序列号"_s, u"Enter serial number"_s));
    co_return;
  }
  const QString name = _adding() ? _newName->text().trimmed() : _model;
  if (name.isEmpty()) {
    _setError(tr2(u"请填写设备型号"_s, u"Enter device model"_s));
    co_return;
  }
  if (_adding() && _vendor->text().trimmed().isEmpty()) {
    _setError(tr2(u"新增型号需填写厂商"_s, u"Vendor required for a new model"_s));
    co_return;
  }
  if (_adding() && _kit != u"stereo"_s && _kit != u"quad"_s) {
    _setError(tr2(u"请选择套件（双目/四目）"_s, u"Select kit (stereo/quad)"_s));
    co_return;
  }

  DeviceRegistration request;
  request.name = name;
  request.serialNumber = serial;
  if (_adding()) {
    request.vendor = _vendor->text().trimmed();
    request.kit = _kit;
  }
  _submitting = true;
  _error.reset();
  _render();

  const int generation = ++_generation;
  QPointer<RegisterDeviceForm> self(this);
  const std::shared_ptr<VantrellApi> client = _client;
  std::optional<QString> failure;
  bool done = false;
  try {
    while (!done) {
      if (!client) throw ApiException(401, tr2(u"未登录"_s, u"Not signed in"_s));
      Json body = request.toJson();
      auto call = client->createDevice(std::move(body));
      std::optional<Json> answer;
      std::optional<DeviceTransferConflict> conflict;
      try {
        answer = co_await std::move(call);
      } catch (const ApiException& error) {
        conflict = DeviceTransferConflict::from(error);
        if (!conflict) failure = error.message;
      }
      if (!self || generation != _generation) co_return;
      if (failure) break;
      if (answer) {
        const std::optional<QString> registeredName = jsonString(*answer, "name");
        if (registeredName && *registeredName != name)
          _scope.showMessage(tr2(u"已绑定，使用系统登记型号："_s, u"Bound using registered model: "_s) +
                             *registeredName);
        done = true;
        break;
      }
      auto ask = confirmDeviceTransfer(_scope, this, *conflict);
      const bool confirmed = co_await std::move(ask);
      if (!self || generation != _generation) co_return;
      if (!confirmed) break;
      request.confirmedTransfer = conflict;
    }
  } catch (const std::exception& error) {
    if (!self || generation != _generation) co_return;
    failure = errorText(error, zh);
  }
  _submitting = false;
  _error = failure;
  _render();
  if (done) Q_EMIT registered();
}

void RegisterDeviceForm::_render() {
  const bool zh = _scope.zh();
  auto tr2 = [zh](const QString& chinese, const QString& english) { return zh ? chinese : english; };
  _title->setText(tr2(u"登记设备"_s, u"Register device"_s));
  setIconTooltip(_close, tr2(u"关闭"_s, u"Close"_s));
  _explanation->setText(tr2(
      u"绑定到当前登录账号（管理员也可作为采集员上传）。未分配组织的设备归属当前账号所在组织；已分配组织保持不变。"_s,
      u"Bind to the signed-in account, including administrators. Unassigned devices join your organization; "
      u"existing organization assignments are retained."_s));

  const QString modelLabel = tr2(u"设备型号"_s, u"Device model"_s);
  _modelLabel->setText(modelLabel);
  const bool ego = isEgo4Serial(_serial->text());
  _modelPicker->setVisible(!ego);
  _egoModel->setVisible(ego);
  _egoHelp->setVisible(ego);
  _modelLabel->setBuddy(ego ? static_cast<QWidget*>(_egoModel) : _modelPicker);
  if (ego) {
    _egoModel->setText(_model == kPick ? u"Ego 4"_s : u"Ego 4 ("_s + _model + u")"_s);
    _egoModel->setAccessibleName(modelLabel);
    _egoHelp->setText(tr2(u"已根据 SN 中的 SE4 自动识别"_s, u"Detected from SE4 in the serial"_s));
  } else {
    // Item texts follow the language; the choice follows _model.
    if (_modelPicker->itemText(0) != tr2(u"请选择设备型号"_s, u"Select device model"_s)) _fillModelPicker();
    _filling = true;
    const int index = _modelPicker->findData(_model);
    _modelPicker->setCurrentIndex(index >= 0 ? index : 0);
    _filling = false;
    _modelPicker->setAccessibleName(modelLabel);
  }

  _addBox->setVisible(_adding() && !ego);
  _newNameLabel->setText(tr2(u"新型号名称"_s, u"New model name"_s));
  _newName->setAccessibleName(_newNameLabel->text());
  _vendorLabel->setText(tr2(u"厂商"_s, u"Vendor"_s));
  _vendor->setAccessibleName(_vendorLabel->text());
  _kitLabel->setText(tr2(u"套件"_s, u"Kit"_s));
  _kitPicker->setAccessibleName(_kitLabel->text());
  _kitPicker->setItemText(0, kitText(u"stereo"_s, zh));
  _kitPicker->setItemText(1, kitText(u"quad"_s, zh));
  _kitPicker->setPlaceholderText(tr2(u"请选择套件"_s, u"Select kit"_s));
  _kitPicker->setCurrentIndex(_kit ? _kitPicker->findData(*_kit) : -1);

  _serialLabel->setText(tr2(u"设备序列号"_s, u"Device serial"_s));
  _serial->setAccessibleName(_serialLabel->text());

  _errorLine->setVisible(_error.has_value());
  _errorLine->setText(_error.value_or(QString()));

  setButtonText(_submit, _submitting ? tr2(u"登记中…"_s, u"Registering…"_s) : tr2(u"登记"_s, u"Register"_s));
  _submit->setEnabled(!_submitting);
  for (QWidget* input :
       {static_cast<QWidget*>(_modelPicker), static_cast<QWidget*>(_newName), static_cast<QWidget*>(_vendor),
        static_cast<QWidget*>(_kitPicker), static_cast<QWidget*>(_serial)})
    input->setEnabled(!_submitting);
}

RegisterDeviceSheet::RegisterDeviceSheet(AppScope& scope, std::shared_ptr<VantrellApi> client, Json names,
                                         const QString& initialSerial, std::optional<QString> suggestedKit,
                                         QWidget* parent)
    : QDialog(parent), _scope(scope), _session(sessionKey(scope.fields())) {
  setObjectName(u"registerDeviceSheet"_s);
  setModal(true);
  setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  _form = new RegisterDeviceForm(scope, std::move(client), std::move(names), initialSerial,
                                 std::move(suggestedKit), this);
  layout->addWidget(_form);
  connect(_form, &RegisterDeviceForm::registered, this, &QDialog::accept);
  connect(_form, &RegisterDeviceForm::closeRequested, this, &QDialog::reject);
  auto follow = [this] {
    setWindowTitle(_scope.tr2(u"登记设备"_s, u"Register device"_s));
    // A sign-out, account switch or change of service ends what the sheet was for.
    if (isVisible() && sessionKey(_scope.fields()) != _session) reject();
  };
  connect(&_scope, &AppScope::render, this, follow);
  follow();
}

void RegisterDeviceSheet::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // A sheet: as wide as the content allows (at most 600), along the bottom edge of the window.
  QWidget* host = parentWidget() ? parentWidget()->window() : nullptr;
  const QRect area =
      host ? host->geometry() : (screen() ? screen()->availableGeometry() : QRect(0, 0, 1280, 720));
  const int width = std::min(600, std::max(360, area.width() - 2 * space::xl));
  const int height = std::min(std::max(sizeHint().height(), minimumSizeHint().height()), area.height());
  resize(width, height);
  move(area.x() + (area.width() - width) / 2, area.y() + area.height() - height);
}

QCoro::Task<bool> showRegisterDeviceSheet(AppScope& scope, QWidget* context, QString initialSerial,
                                          Json names, std::optional<QString> suggestedKit) {
  if (!isRegisteringRole(scope.fields().role)) {
    scope.showMessage(scope.tr2(u"只有采集员能登记设备"_s, u"Only collectors can register devices"_s));
    co_return false;
  }
  const std::shared_ptr<VantrellApi> client = scope.fields().api;
  if (!scope.fields().signedIn || !client) co_return false;
  const void* session = sessionKey(scope.fields());
  QPointer<QWidget> guard(context);
  if (!names.is_array() || names.empty()) {
    try {
      auto call = client->deviceNames();
      names = co_await std::move(call);
    } catch (const ApiException& error) {
      if (guard && sessionKey(scope.fields()) == session) scope.showMessage(error.message);
      co_return false;
    } catch (const std::exception& error) {
      if (guard && sessionKey(scope.fields()) == session) scope.showMessage(errorText(error, scope.zh()));
      co_return false;
    }
  }
  if (!guard || sessionKey(scope.fields()) != session) co_return false;
  QPointer<RegisterDeviceSheet> sheet = new RegisterDeviceSheet(
      scope, client, std::move(names), initialSerial, std::move(suggestedKit), guard->window());
  sheet->open();
  auto wait = dialogResult(sheet);
  const int result = co_await std::move(wait);
  if (sheet) sheet->deleteLater();
  co_return result == QDialog::Accepted;
}

QCoro::Task<bool> confirmDeviceTransfer(AppScope& scope, QWidget* parent, DeviceTransferConflict conflict) {
  const bool zh = scope.zh();
  auto tr2 = [zh](const QString& chinese, const QString& english) { return zh ? chinese : english; };
  const QString serial = conflict.serialNumber.value_or(QString());
  const QString deviceName = conflict.deviceName.value_or(QString());
  const QString holder = conflict.collectorName && !conflict.collectorName->isEmpty()
                             ? *conflict.collectorName
                             : tr2(u"其他采集员"_s, u"another collector"_s);
  const QString user = scope.fields().operatorName;
  const QString text = zh ? u"设备 "_s + serial + u"（"_s + deviceName + u"）当前绑定给「"_s + holder +
                                u"」。是否转移到当前账号「"_s + user +
                                u"」？\n\n转移后，原采集员将不再绑定此设备，历史采集记录归属保持不变。"_s
                          : u"Device "_s + serial + u" ("_s + deviceName + u") is bound to "_s + holder +
                                u". Transfer it to "_s + user +
                                u"?\n\nThe previous collector will no longer be bound. Historical recordings "
                                u"keep their existing "
                                u"ownership."_s;

  QPointer<QDialog> dialog = new QDialog(parent ? parent->window() : nullptr);
  dialog->setObjectName(u"transferDeviceDialog"_s);
  dialog->setWindowTitle(tr2(u"确认转移设备"_s, u"Transfer device?"_s));
  dialog->setModal(true);
  auto* column = new QVBoxLayout(dialog);
  column->setContentsMargins(space::xl, space::xl, space::xl, space::l);
  column->setSpacing(space::m);
  auto* title = makeLabel(u"section"_s, dialog, u"transferDeviceTitle"_s);
  title->setText(dialog->windowTitle());
  column->addWidget(title);
  auto* body = makeLabel(u"body"_s, dialog, u"transferDeviceText"_s);
  body->setWordWrap(true);
  body->setText(text);
  body->setMinimumWidth(360);
  column->addWidget(body);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  auto* cancel = makeButton(u"transferDeviceCancelButton"_s, u"text"_s, dialog);
  setButtonText(cancel, tr2(u"取消"_s, u"Cancel"_s));
  auto* confirm = makeButton(u"transferDeviceConfirmButton"_s, u"primary"_s, dialog);
  setButtonText(confirm, tr2(u"确认转移"_s, u"Confirm transfer"_s));
  buttons->addWidget(cancel);
  buttons->addWidget(confirm);
  column->addLayout(buttons);
  QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
  QObject::connect(confirm, &QPushButton::clicked, dialog, &QDialog::accept);
  dialog->setMaximumWidth(520);
  dialog->open();
  cancel->setFocus();
  auto wait = dialogResult(dialog);
  const int result = co_await std::move(wait);
  if (dialog) dialog->deleteLater();
  co_return result == QDialog::Accepted;
}

}  // namespace vantrell::gui
