#pragma once

#include "service/device_registration.h"
#include "util/json.h"

#include <qcoro/qcorotask.h>
#include <QDialog>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace vantrell {
class VantrellApi;
}

namespace vantrell::gui {

class AppScope;

// The registration form: model (drop-down, or the detected Ego 4 model), the
// fields of a new model for administrators, the serial, and the submit with its
// transfer confirmation. Emits registered() once the service bound the device.
class RegisterDeviceForm : public QWidget {
  Q_OBJECT

 public:
  static inline const QString kPick = QStringLiteral("__pick__");
  static inline const QString kAdd = QStringLiteral("__add__");

  RegisterDeviceForm(AppScope& scope, std::shared_ptr<VantrellApi> client, Json names,
                     const QString& initialSerial, std::optional<QString> suggestedKit,
                     QWidget* parent = nullptr);

  const QString& model() const { return _model; }
  const std::optional<QString>& kit() const { return _kit; }
  bool submitting() const { return _submitting; }
  const std::optional<QString>& error() const { return _error; }

  // Checks the form and registers; the outcome shows in the form or as registered().
  QCoro::Task<> submit();

 Q_SIGNALS:
  void registered();
  void closeRequested();

 private:
  bool _adding() const { return _model == kAdd; }
  bool _picked() const { return !_model.isEmpty() && _model != kPick; }
  void _serialEdited();
  void _modelChosen(int index);
  void _fillModelPicker();
  void _setError(const QString& text);
  void _render();

  AppScope& _scope;
  std::shared_ptr<VantrellApi> _client;
  Json _names;
  QString _model = kPick;
  std::optional<QString> _kit;
  bool _submitting = false;
  std::optional<QString> _error;
  int _generation = 0;
  bool _filling = false;

  QLabel* _title = nullptr;
  QPushButton* _close = nullptr;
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

// The modal sheet at the bottom of the window that holds the form; accepted
// once a device was registered. It closes itself (rejected) when the session
// it was opened for ends.
class RegisterDeviceSheet : public QDialog {
  Q_OBJECT

 public:
  RegisterDeviceSheet(AppScope& scope, std::shared_ptr<VantrellApi> client, Json names,
                      const QString& initialSerial, std::optional<QString> suggestedKit,
                      QWidget* parent = nullptr);
  RegisterDeviceForm* form() const { return _form; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  AppScope& _scope;
  RegisterDeviceForm* _form = nullptr;
  const void* _session = nullptr;
};

// Opens the registration sheet over `context`'s window and resolves to true when
// a device was registered. Users without a registering role get a message
// instead; without a model list the catalogue is fetched first.
// (Pass named values: no temporaries into a coroutine's arguments.)
QCoro::Task<bool> showRegisterDeviceSheet(AppScope& scope, QWidget* context, QString initialSerial,
                                          Json names, std::optional<QString> suggestedKit);

// "Transfer device?": asks whether to move a device bound to another collector
// to the signed-in user; true when confirmed.
QCoro::Task<bool> confirmDeviceTransfer(AppScope& scope, QWidget* parent, DeviceTransferConflict conflict);

}  // namespace vantrell::gui
