#pragma once

#include "util/ui_text.h"
#include "widgets/dialog.h"

#include <QString>

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace vantrell::gui {

class AppScope;

// The dialog in which the signed-in user changes the display name. Cancel
// closes it with the result false, a successful save with true. While saving,
// nothing can be edited and the dialog cannot be dismissed.
class ProfileEditor : public Dialog {
  Q_OBJECT

 public:
  static constexpr int kMaxName = 64;
  static constexpr int kContentWidth = 420;

  explicit ProfileEditor(AppScope& scope, QWidget* parent = nullptr);

  bool isSaving() const { return _saving; }
  // In the language in force now.
  QString error() const { return _error ? _error->toString() : QString(); }

  void save();
  void reject() override;

 protected:
  void changeEvent(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void _render();
  void _nameEdited(const QString& text);
  void _saved(const std::optional<UiText>& message);

  AppScope& _scope;
  QLabel* _nameLabel = nullptr;
  QLineEdit* _name = nullptr;
  QLabel* _counter = nullptr;
  QLabel* _organizationLabel = nullptr;
  QLabel* _organization = nullptr;
  QLabel* _note = nullptr;
  QLabel* _errorLabel = nullptr;
  QPushButton* _cancel = nullptr;
  QPushButton* _save = nullptr;
  QString _lastName;
  std::optional<UiText> _error;
  bool _saving = false;
};

}  // namespace vantrell::gui
