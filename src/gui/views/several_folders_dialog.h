#pragma once

#include "widgets/dialog.h"

#include <QStringList>

class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;

namespace vantrell::gui {

// Chooses several folders at once, inside the window: the folders of one
// place, each with a tick box; ticks stay while the user moves to other
// places. Folders are listed by their bytes, so a name that is not UTF-8 is
// shown and chosen like any other (Qt's own file dialog leaves such names
// out, and the desktop's picker chooses one folder only).
// Keys: the arrows move, Space ticks, Enter opens a folder, Backspace goes up.
class SeveralFoldersDialog : public Dialog {
  Q_OBJECT

 public:
  // `start` is a core path; the home folder when it is not a folder.
  SeveralFoldersDialog(QWidget* parent, const QString& title, const QString& start);

  // The ticked folders' core paths, in the order they were ticked.
  QStringList chosen() const { return _chosen; }
  // The place shown (a core path).
  QString folder() const { return _folder; }
  // Shows the folders inside `corePath`.
  void openFolder(const QString& corePath);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void _up();
  void _openCurrent();
  void _goToTyped();
  void _ticked(QListWidgetItem* item);
  void _retranslate();
  void _renderState();

  QString _folder;
  QStringList _chosen;
  bool _filling = false;
  bool _unreadable = false;
  bool _typedMissing = false;

  QLabel* _hint = nullptr;
  QPushButton* _upButton = nullptr;
  QLineEdit* _path = nullptr;
  QListWidget* _list = nullptr;
  QLabel* _status = nullptr;
  QLabel* _error = nullptr;
  QLabel* _count = nullptr;
  QPushButton* _cancel = nullptr;
  QPushButton* _choose = nullptr;
};

// Runs the dialog over `parent`'s window; the chosen folders' core paths,
// none when cancelled.
QStringList chooseSeveralFolders(QWidget* parent, const QString& title, const QString& start);

}  // namespace vantrell::gui
