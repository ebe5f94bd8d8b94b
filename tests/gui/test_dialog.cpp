/*
 * Puts a Dialog over a shown host window and drives it with simulated clicks and keys, checking
 * that it covers, dims and blocks the page and hands control back once closed. Host supplies the
 * window and a button underneath; each dialog test builds its own pair, opens the dialog and reads
 * geometry, pixels, focus and result from it. Two short tests at the end cover a slider's jump to
 * the clicked point and the label helper that shortens text to a width.
 */
#include "theme/theme.h"
#include "widgets/dialog.h"
#include "widgets/elide.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QVBoxLayout>

using vantrell::gui::Dialog;
using vantrell::gui::Theme;
using vantrell::gui::Token;

namespace {

// A window with a button in its top-left corner, the way pages sit behind a dialog.
struct Host {
  QWidget window;
  QPushButton* behind = nullptr;
  Host() {
    window.setAttribute(Qt::WA_StyledBackground);
    window.setProperty("surface", QStringLiteral("window"));
    behind = new QPushButton(QStringLiteral("Behind"), &window);
    behind->setObjectName(QStringLiteral("behind"));
    behind->setGeometry(4, 4, 120, 36);
    window.resize(960, 640);
    window.show();
    // EXPECT is used because a fatal ASSERT returns from its function and does not compile in a
    // constructor.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
  }
};

}  // namespace

TEST(Dialog, CoversTheWholeWindowDimsItAndKeepsClicksFromThePage) {
  Host host;
  auto* child = new QWidget(&host.window);  // opened from somewhere inside the window
  child->setGeometry(500, 500, 10, 10);
  Dialog dialog(child);
  dialog.setTitle(QStringLiteral("Remove"));
  dialog.addCancelButton(QStringLiteral("cancel"));
  auto* confirm = dialog.addPrimaryButton(QStringLiteral("confirm"), true);
  dialog.open();
  QApplication::processEvents();

  // The constructor was given the small child, yet the parent is the window around it. Geometry is
  // therefore in window coordinates and equals rect(), at first 0,0 and 960x640.
  EXPECT_EQ(dialog.parentWidget(), &host.window);
  EXPECT_EQ(dialog.geometry(), host.window.rect());
  // The card sits in the middle; cancel on the left of the destructive primary.
  EXPECT_EQ(dialog.card()->geometry().center().x(), host.window.rect().center().x());
  auto* cancel = dialog.findChild<QPushButton*>(QStringLiteral("cancel"));
  ASSERT_NE(cancel, nullptr);
  // The buttons may sit in different layouts, so both positions are mapped into the dialog before
  // they are compared.
  EXPECT_LT(cancel->mapTo(&dialog, QPoint()).x(), confirm->mapTo(&dialog, QPoint()).x());
  EXPECT_EQ(confirm->property("tone").toString(), QStringLiteral("danger"));

  // The window behind is drawn darker than without the dialog.
  const QColor window = Theme::color(Token::window);
  // grab() paints the window with its child widgets, so the backdrop shows only if the dialog is
  // drawn inside the window. The sample at x = 940, y = 300 is clear of the button behind.
  const QColor dimmed = host.window.grab().toImage().pixelColor(host.window.width() - 20, 300);
  EXPECT_LT(dimmed.lightness(), window.lightness());
  const QColor expected = Theme::over(Theme::backdrop(), window);
  // A margin of 2 per channel absorbs rounding in the blend.
  EXPECT_NEAR(dimmed.red(), expected.red(), 2);
  EXPECT_NEAR(dimmed.green(), expected.green(), 2);
  EXPECT_NEAR(dimmed.blue(), expected.blue(), 2);

  // A click on the page's button lands on the backdrop instead and closes nothing.
  QSignalSpy clicked(host.behind, &QPushButton::clicked);
  // The dialog starts at the window's origin, so 20,20 lies over the button behind, which spans 4
  // to 124 across and 4 to 40 down.
  QTest::mouseClick(&dialog, Qt::LeftButton, {}, QPoint(20, 20));
  EXPECT_EQ(clicked.count(), 0);
  EXPECT_TRUE(dialog.isVisible());

  // The window's size changes: the dialog follows.
  host.window.resize(1280, 720);
  QApplication::processEvents();
  EXPECT_EQ(dialog.geometry(), host.window.rect());

  QTest::mouseClick(cancel, Qt::LeftButton);
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

TEST(Dialog, TabStaysInsideAndEscapeCancels) {
  Host host;
  // Makes the button a real Tab stop; otherwise its absence from the visited list would prove
  // nothing.
  host.behind->setFocusPolicy(Qt::StrongFocus);
  Dialog dialog(&host.window);
  auto* field = new QLineEdit(dialog.card());
  field->setObjectName(QStringLiteral("field"));
  dialog.body()->addWidget(field);
  auto* cancel = dialog.addCancelButton(QStringLiteral("cancel"));
  auto* save = dialog.addPrimaryButton(QStringLiteral("save"));
  for (QWidget* w : {static_cast<QWidget*>(cancel), static_cast<QWidget*>(save)})
    w->setFocusPolicy(Qt::StrongFocus);
  dialog.open();
  // Without an active window focusWidget() can be null, and the key clicks below need a target.
  host.window.activateWindow();
  field->setFocus();
  QApplication::processEvents();

  QList<QWidget*> visited;
  // Six Tabs go twice round field, cancel and save if these are the only stops, so the wrap at the
  // end is tested too.
  for (int i = 0; i < 6; ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    visited << QApplication::focusWidget();
  }
  EXPECT_FALSE(visited.contains(host.behind));
  EXPECT_TRUE(visited.contains(cancel));
  EXPECT_TRUE(visited.contains(save));
  EXPECT_TRUE(visited.contains(field));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
  EXPECT_NE(QApplication::focusWidget(), host.behind);

  // The window's shortcuts wait while the dialog is open.
  auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_N), &host.window);
  QSignalSpy activated(shortcut, &QShortcut::activated);
  QTest::keyClick(field, Qt::Key_N, Qt::ControlModifier);
  EXPECT_EQ(activated.count(), 0);

  QTest::keyClick(field, Qt::Key_Escape);
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
  // The same keys work once the dialog is closed, which shows that the count of 0 above came from
  // the dialog and not from a dead shortcut.
  QTest::keyClick(host.behind, Qt::Key_N, Qt::ControlModifier);
  EXPECT_EQ(activated.count(), 1);
}

TEST(Slider, AClickOnTheTrackJumpsThere) {
  QSlider slider(Qt::Horizontal);
  slider.setRange(0, 100000);
  slider.setSingleStep(5000);
  slider.resize(400, 28);
  slider.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&slider));
  // 300 of 400 pixels is 75000 of 100000. The tolerance of 5000 equals 20 pixels of track.
  QTest::mouseClick(&slider, Qt::LeftButton, {}, QPoint(300, 14));
  // Three quarters along, give or take the handle's width.
  EXPECT_NEAR(slider.value(), 75000, 5000);
  slider.setFocus();
  const int before = slider.value();
  QTest::keyClick(&slider, Qt::Key_Right);
  EXPECT_EQ(slider.value(), before + 5000);
}

TEST(Elide, ACutTextKeepsItsFullTextInTheTooltipAndAFittingOneHasNone) {
  QLabel label;
  const QString full = QStringLiteral("ego_VS24A0137_20260310_093012_a_rather_long_session_name");
  // The text is far wider than 80 pixels, so the label ends in an ellipsis (U+2026) and the full
  // text survives in the tooltip and the property.
  vantrell::gui::setElidedText(&label, full, 80);
  EXPECT_TRUE(label.text().endsWith(QChar(0x2026))) << label.text().toStdString();
  EXPECT_EQ(label.toolTip(), full);
  EXPECT_EQ(label.property(vantrell::gui::kFullTextProperty).toString(), full);

  // Room enough later: the whole text, and the tooltip goes.
  vantrell::gui::setElidedText(&label, full, 2000);
  EXPECT_EQ(label.text(), full);
  EXPECT_TRUE(label.toolTip().isEmpty());
}
