// Choosing several folders at once in the window, driven with the keyboard as
// a user would.
#include "gui_fixture.h"
#include "util/native_path.h"
#include "views/several_folders_dialog.h"

#include <QApplication>
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/stat.h>

#include <filesystem>

using namespace vantrell;
using namespace vantrell::gui;
using namespace vantrell::test;
using namespace std::chrono_literals;

namespace {

struct Folders {
  GuiFixture f;
  QTemporaryDir tmp;
  QByteArray root = QFile::encodeName(tmp.path());
  QWidget host;

  Folders() {
    installTestLanguage(false);  // the source texts, whatever the translations say
    // b holds a folder of its own; c's name is not UTF-8.
    for (const QByteArray& name :
         {QByteArray("a"), QByteArray("b"), QByteArray("b/b1"), QByteArray("c-\xff")})
      EXPECT_EQ(::mkdir((root + '/' + name).constData(), 0700), 0);
    QFile notes(tmp.filePath("notes.txt"));  // files are not offered
    EXPECT_TRUE(notes.open(QIODevice::WriteOnly));
    host.resize(960, 640);
    host.show();
    host.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&host));
  }
  ~Folders() {
    std::error_code error;
    std::filesystem::remove_all(root.toStdString(), error);
  }

  // Runs `drive` on the open dialog; the dialog is closed whatever happens,
  // so a failure cannot leave it waiting.
  QStringList pick(const std::function<void(SeveralFoldersDialog*, QListWidget*)>& drive) {
    QTimer::singleShot(0, &host, [&] {
      SeveralFoldersDialog* dialog = nullptr;
      spinUntil([&] { return (dialog = host.findChild<SeveralFoldersDialog*>()) && dialog->isVisible(); },
                10s);
      if (!dialog) {
        ADD_FAILURE() << "no dialog";
        return;
      }
      drive(dialog, find<QListWidget>(dialog, "severalFoldersList"));
      if (dialog->isVisible()) dialog->reject();
    });
    return f.scope->pickFolders(&host, "Choose several sessions", tmp.path());
  }
};

QStringList names(QListWidget* list) {
  QStringList shown;
  for (int row = 0; row < list->count(); ++row) shown << list->item(row)->text();
  return shown;
}

void key(QWidget* dialog, Qt::Key code, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QWidget* target = QApplication::focusWidget();
  ASSERT_NE(target, nullptr);
  ASSERT_TRUE(target == dialog || dialog->isAncestorOf(target)) << target->objectName().toStdString();
  QTest::keyClick(target, code, modifiers);
}

}  // namespace

TEST(SeveralFoldersDialog, FoldersTickedWithTheKeyboardInTwoPlacesComeBackWithTheirOwnBytes) {
  Folders folders;
  const QStringList paths = folders.pick([&](SeveralFoldersDialog* dialog, QListWidget* list) {
    EXPECT_EQ(names(list), QStringList({"a", "b", QStringLiteral(u"c-\uFFFD")}));
    EXPECT_EQ(QApplication::focusWidget(), list);
    EXPECT_FALSE(find<QPushButton>(dialog, "severalFoldersChooseButton")->isEnabled());
    key(dialog, Qt::Key_Space);  // a
    key(dialog, Qt::Key_Down);
    key(dialog, Qt::Key_Return);  // into b
    EXPECT_EQ(names(list), QStringList({"b1"}));
    key(dialog, Qt::Key_Space);  // b/b1
    key(dialog, Qt::Key_Backspace);
    EXPECT_EQ(list->currentItem()->text(), "b");          // back where it was
    EXPECT_EQ(list->item(0)->checkState(), Qt::Checked);  // a is still ticked
    key(dialog, Qt::Key_Down);
    key(dialog, Qt::Key_Space);  // c-\xff
    EXPECT_EQ(textOf(dialog, "severalFoldersCount"), "Chosen: 3");
    // Every control a user reaches is named for assistive technology.
    for (QWidget* widget : dialog->findChildren<QWidget*>()) {
      if (!widget->isVisible() || widget->focusPolicy() == Qt::NoFocus) continue;
      EXPECT_FALSE(widget->objectName().isEmpty()) << widget->metaObject()->className();
      EXPECT_FALSE(widget->accessibleName().isEmpty()) << widget->objectName().toStdString();
    }
    // Tab round to the choose button, and Enter.
    auto* choose = find<QPushButton>(dialog, "severalFoldersChooseButton");
    for (int n = 0; n < 6 && QApplication::focusWidget() != choose; ++n) key(dialog, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), choose);
    key(dialog, Qt::Key_Return);
    EXPECT_FALSE(dialog->isVisible());
  });
  QList<QByteArray> natives;
  for (const QString& path : paths) natives << nativeFromCorePath(path);
  // In the order ticked.
  EXPECT_EQ(natives,
            QList<QByteArray>({folders.root + "/a", folders.root + "/b/b1", folders.root + "/c-\xff"}));
}

TEST(SeveralFoldersDialog, TypedPlacesOpenAndEscapeChoosesNothing) {
  Folders folders;
  const QStringList none = folders.pick([&](SeveralFoldersDialog* dialog, QListWidget* list) {
    key(dialog, Qt::Key_Space);
    auto* path = find<QLineEdit>(dialog, "severalFoldersPath");
    EXPECT_EQ(path->text(), folders.tmp.path());
    // A place that is not there says so and stays where it was.
    type(dialog, "severalFoldersPath", folders.tmp.filePath("gone"));
    key(dialog, Qt::Key_Return);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(shown(dialog, "severalFoldersError"));
    EXPECT_TRUE(textOf(dialog, "severalFoldersError").contains(folders.tmp.filePath("gone")));
    EXPECT_EQ(names(list).size(), 3);
    type(dialog, "severalFoldersPath", folders.tmp.filePath("b"));
    key(dialog, Qt::Key_Return);
    EXPECT_EQ(names(list), QStringList({"b1"}));
    EXPECT_FALSE(shown(dialog, "severalFoldersError"));
    EXPECT_EQ(QApplication::focusWidget(), list);
    key(dialog, Qt::Key_Escape);
    EXPECT_FALSE(dialog->isVisible());
  });
  EXPECT_TRUE(none.isEmpty()) << none.join(' ').toStdString();
}
