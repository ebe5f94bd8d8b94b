#pragma once

#include "flows/register_device_flow.h"
#include "widgets/dialog.h"

#include <qcoro/qcorotask.h>
#include <QString>
#include <QWidget>

#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace vantrell::gui {

class AppScope;

// The registration form: draws a RegisterDeviceFlow (model drop-down or the
// detected Ego 4 model, the fields of a new model for administrators, the
// serial) and answers its transfer question with a dialog. Emits registered()
// once the service bound the device.
class RegisterDeviceForm : public QWidget {
  Q_OBJECT

 public:
  static inline const QString kPick = QStringLiteral("__pick__");  // as RegisterDeviceFlow::kPick
  static inline const QString kAdd = QStringLiteral("__add__");    // as RegisterDeviceFlow::kAdd

  RegisterDeviceForm(AppScope& scope, const DeviceCatalogue& models, const QString& initialSerial,
                     std::optional<QString> suggestedKit, QWidget* parent = nullptr);

  RegisterDeviceFlow* flow() const { return _flow; }
  const QString& model() const { return _flow->model(); }
  const std::optional<QString>& kit() const { return _flow->kit(); }
  bool submitting() const { return _flow->submitting(); }
  std::optional<QString> error() const { return _flow->error(); }
  // "Register": a dialog that holds the form places it among its own actions.
  QPushButton* submitButton() const { return _submit; }

  // Checks the form and registers; the outcome shows in the form or as registered().
  void submit();

 Q_SIGNALS:
  void registered();

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void _fillModelPicker();
  void _render();

  AppScope& _scope;
  RegisterDeviceFlow* _flow = nullptr;
  bool _filling = false;

  QLabel* _explanation = nullptr;
  QLabel* _modelLabel = nullptr;
  QComboBox* _modelPicker = nullptr;
  QLineEdit* _egoModel = nullptr;
  QLabel* _egoHelp = nullptr;
  QWidget* _addBox = nullptr;
  QLabel* _newNameLabel = nullptr;
  QLineEdit* _newName = nullptr;
  QLabel* _vendorLabel = nullptr;
  QLineEdit* _vendor = nullptr;
  QLabel* _kitLabel = nullptr;
  QComboBox* _kitPicker = nullptr;
  QLabel* _serialLabel = nullptr;
  QLineEdit* _serial = nullptr;
  QLabel* _errorLine = nullptr;
  QPushButton* _submit = nullptr;
};

// The dialog that holds the form; accepted once a device was registered. It closes itself (rejected) when the
// session it was opened for ends.
class RegisterDeviceSheet : public Dialog {
  Q_OBJECT

 public:
  RegisterDeviceSheet(AppScope& scope, const DeviceCatalogue& models, const QString& initialSerial,
                      std::optional<QString> suggestedKit, QWidget* parent = nullptr);
  RegisterDeviceForm* form() const { return _form; }

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void _render();

  AppScope& _scope;
  RegisterDeviceForm* _form = nullptr;
  QPushButton* _cancel = nullptr;
};

// Opens the registration sheet over `context`'s window and resolves to true when
// a device was registered. Users without a registering role get a message
// instead; an empty catalogue is fetched first.
// (Pass named values: no temporaries into a coroutine's arguments.)
QCoro::Task<bool> showRegisterDeviceSheet(AppScope& scope, QWidget* context, QString initialSerial,
                                          DeviceCatalogue models, std::optional<QString> suggestedKit);

// "Transfer device?": asks whether to move a device bound to another collector
// to the signed-in user; true when confirmed.
QCoro::Task<bool> confirmDeviceTransfer(AppScope& scope, QWidget* parent, DeviceTransferConflict conflict);

}  // namespace vantrell::gui
