#pragma once

#include "app/app_scope.h"
#include "support/app_harness.h"
#include "support/app_state_access.h"
#include "support/run_task.h"
#include "util/translations.h"

#include <qcoro/qcorotimer.h>

#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>

namespace vantrell::test {

// Stands in for the program's language loader: the window's Chinese texts
// while `zh`, its English source texts otherwise. Widgets hear of a change
// through QEvent::LanguageChange, as they do in the program.
inline void installTestLanguage(bool zh) {
  installLanguage(zh ? Language::chinese : Language::english);
}

// One AppState (memory stores, stubbed or real service) with the AppScope the
// pages render from, and helpers that drive widgets by object name.
struct GuiFixture {
  AppHarness harness;
  std::unique_ptr<AppState> state;
  std::unique_ptr<gui::AppScope> scope;
  QStringList messages;    // short messages shown at the bottom
  QList<QUrl> openedUrls;  // what the pages asked the browser to open
  bool openSucceeds = true;

  explicit GuiFixture(const QString& server = kTestDefaultServer, bool stubVersion = true) {
    state = harness.make(server, stubVersion);
    installTestLanguage(state->fields().zh);
    scope = std::make_unique<gui::AppScope>(*state);
    QObject::connect(scope.get(), &gui::AppScope::messageRequested,
                     [this](const QString& text) { messages.append(text); });
    scope->openUrl = [this](const QUrl& url) {
      openedUrls.append(url);
      return openSucceeds;
    };
  }

  ~GuiFixture() {
    // Widgets go before the state they render.
    scope.reset();
    state.reset();
  }

  void restore() { runTask(state->restore()); }

  // Lets queued renders and timers run for a moment.
  static void settle(std::chrono::milliseconds time = std::chrono::milliseconds(150)) {
    runEventsUntil([] { return false; }, QDeadlineTimer(time));
  }
};

// The child of `root` with this object name and type; fails the test when absent.
template <typename T = QWidget>
T* find(QWidget* root, const QString& name) {
  T* widget = root->findChild<T*>(name);
  EXPECT_NE(widget, nullptr) << "no widget named " << name.toStdString();
  return widget;
}

inline void click(QWidget* root, const QString& name) {
  auto* button = find<QAbstractButton>(root, name);
  if (!button) return;
  EXPECT_TRUE(button->isEnabled()) << name.toStdString() << " is disabled";
  button->click();
}

inline void type(QWidget* root, const QString& name, const QString& text) {
  auto* edit = find<QLineEdit>(root, name);
  if (!edit) return;
  edit->setFocus();
  edit->clear();
  QTest::keyClicks(edit, text);
}

inline QString textOf(QWidget* root, const QString& name) {
  if (auto* label = root->findChild<QLabel*>(name)) return label->text();
  if (auto* edit = root->findChild<QLineEdit*>(name)) return edit->text();
  if (auto* button = root->findChild<QAbstractButton*>(name)) return button->text();
  ADD_FAILURE() << "no text widget named " << name.toStdString();
  return {};
}

// Visible on screen (it and every parent up to root).
inline bool shown(QWidget* root, const QString& name) {
  QWidget* widget = root->findChild<QWidget*>(name);
  return widget && widget->isVisibleTo(root);
}

}  // namespace vantrell::test
