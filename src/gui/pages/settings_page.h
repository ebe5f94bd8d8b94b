#pragma once

#include "views/profile_editor.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>

class QComboBox;
class QFrame;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace vantrell::gui {

class AppScope;

// The Settings tab: who is signed in and in which role and organization, the
// profile editor, the version, appearance and language, sign-out, and the local
// history of jobs queued for a service that is no longer used. It keeps no
// state of its own; everything is re-read from AppState on every render.
class SettingsPage : public QWidget {
  Q_OBJECT

 public:
  explicit SettingsPage(AppScope& scope, QWidget* parent = nullptr);

  // The display name of an account role in the chosen language.
  static QString roleName(const QString& role);

  // The open profile editor, if any (tests).
  ProfileEditor* editor() const { return _editor; }
  void openProfileEditor();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  // A new theme (the system's scheme may change it without a state change)
  // re-tints what the page colours itself.
  void changeEvent(QEvent* event) override;

 private:
  class Text;
  struct InfoRow {
    QWidget* row = nullptr;
    QLabel* icon = nullptr;
    QLabel* title = nullptr;
    Text* value = nullptr;
  };
  InfoRow _makeRow(QWidget* parent, QVBoxLayout* into, const QString& name, const QString& icon);
  void _placeContent();
  void _render();
  void _renderHistory();
  void _renderAccount();
  void _renderTransfers();
  void _signOut();
  void _openLogFolder();
  void _copyDiagnostics();

  AppScope& _scope;
  bool _rendering = false;
  QWidget* _viewport = nullptr;
  QWidget* _content = nullptr;
  QVBoxLayout* _column = nullptr;
  QLabel* _title = nullptr;

  QFrame* _history = nullptr;
  QLabel* _historyTitle = nullptr;
  QLabel* _historySubtitle = nullptr;
  QPushButton* _historyToggle = nullptr;
  QWidget* _historyBody = nullptr;
  QVBoxLayout* _historyList = nullptr;
  QStringList _historyShown;  // what the entries were last built from
  bool _historyOpen = false;

  InfoRow _account;
  InfoRow _phone;
  InfoRow _role;
  InfoRow _organization;
  InfoRow _version;
  QPushButton* _editProfile = nullptr;
  QFrame* _transferHint = nullptr;
  QLabel* _transferHintText = nullptr;
  QLabel* _themeLabel = nullptr;
  QComboBox* _theme = nullptr;
  QLabel* _languageLabel = nullptr;
  QComboBox* _language = nullptr;
  QPushButton* _signOutButton = nullptr;
  QPushButton* _openLogFolderButton = nullptr;
  QPushButton* _copyDiagnosticsButton = nullptr;
  QPointer<ProfileEditor> _editor;
  bool _signingOut = false;
  std::optional<bool> _iconsDark;  // the theme the button icons were tinted for
};

}  // namespace vantrell::gui
