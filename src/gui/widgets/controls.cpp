/*
 * Builds the small themed controls and makes other clickable widgets readable as buttons. The make
 * functions mark each widget with dynamic properties such as "kind", "textStyle" or "card" and
 * leave ownership to the given parent. exposeAsButton works through a property too: it marks the
 * widget, and an accessibility factory installed on first use answers for marked widgets only.
 */
#include "widgets/controls.h"

#include "theme/theme.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFrame>
#include <QLabel>
#include <QPushButton>

using namespace Qt::StringLiterals;

namespace vantrell::gui {

namespace {

constexpr char kButtonLike[] = "accessibleButton";

class ButtonLikeAccessible : public QAccessibleWidget {
 public:
  explicit ButtonLikeAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Button) {}

  // An explicit accessible name wins. Otherwise the labels inside are joined, so "Drop files" and
  // "or browse" read as "Drop files or browse". isVisibleTo leaves out labels hidden within the
  // widget yet still works when the window itself is not on screen.
  QString text(QAccessible::Text t) const override {
    QString text = QAccessibleWidget::text(t);
    if (t == QAccessible::Name && text.isEmpty()) {
      // The visible words inside it name it.
      QStringList words;
      for (const QLabel* label : widget()->findChildren<QLabel*>())
        if (label->isVisibleTo(widget()) && !label->text().isEmpty()) words << label->text();
      text = words.join(u' ');
    }
    return text;
  }

  QStringList actionNames() const override {
    QStringList names = QAccessibleWidget::actionNames();
    // A disabled widget offers no press action, and doAction checks again because the state may
    // change between the two calls.
    if (widget()->isEnabled()) names.prepend(pressAction());
    return names;
  }

  void doAction(const QString& name) override {
    if (name == pressAction()) {
      // Called by name because the widget's class is not known here. It must have a clicked()
      // signal or slot without arguments, or nothing happens.
      if (widget()->isEnabled()) QMetaObject::invokeMethod(widget(), "clicked");
      return;
    }
    QAccessibleWidget::doAction(name);
  }
};

// Returning null for unmarked objects lets Qt go on to its other factories.
QAccessibleInterface* buttonLikeAccessible(const QString&, QObject* object) {
  if (!object || !object->isWidgetType() || !object->property(kButtonLike).toBool()) return nullptr;
  return new ButtonLikeAccessible(static_cast<QWidget*>(object));
}

}  // namespace

// The static makes the factory install once, however many widgets are marked. Mark a widget before
// its accessibility interface is first requested, since Qt keeps the interface it has already
// created.
void exposeAsButton(QWidget* widget) {
  static const bool installed = [] {
    QAccessible::installFactory(buttonLikeAccessible);
    return true;
  }();
  (void)installed;
  widget->setProperty(kButtonLike, true);
}

QPushButton* makeButton(const QString& objectName, const QString& kind, QWidget* parent) {
  auto* button = new QPushButton(parent);
  button->setObjectName(objectName);
  button->setProperty("kind", kind);
  button->setCursor(Qt::PointingHandCursor);
  // In a QDialog an auto-default button answers Enter whenever it has focus; switched off, only a
  // button explicitly made default does.
  button->setAutoDefault(false);
  return button;
}

QPushButton* makeIconButton(const QString& objectName, const QString& icon, QWidget* parent) {
  auto* button = makeButton(objectName, u"icon"_s, parent);
  // The text is a glyph of the icon font, which says nothing to a screen reader, so callers should
  // add a name with setIconTooltip.
  button->setText(Theme::icon(icon));
  button->setFont(Theme::iconFont(20));
  button->setFixedSize(36, 36);
  return button;
}

void setButtonText(QPushButton* button, const QString& text) {
  // Setting equal text is skipped, but the accessible name is always renewed.
  if (button->text() != text) button->setText(text);
  button->setAccessibleName(text);
}

void setIconTooltip(QPushButton* button, const QString& tooltip) {
  button->setToolTip(tooltip);
  button->setAccessibleName(tooltip);
}

QLabel* makeLabel(const QString& textStyle, QWidget* parent, const QString& objectName) {
  auto* label = new QLabel(parent);
  label->setProperty("textStyle", textStyle);
  if (!objectName.isEmpty()) label->setObjectName(objectName);
  return label;
}

QFrame* makeCard(QWidget* parent, const QString& objectName) {
  auto* card = new QFrame(parent);
  card->setProperty("card", true);
  if (!objectName.isEmpty()) card->setObjectName(objectName);
  return card;
}

QFrame* makeDivider(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setProperty("divider", true);
  line->setFixedHeight(1);
  return line;
}

QLabel* makeIconLabel(const QString& icon, int pixelSize, QWidget* parent) {
  auto* label = new QLabel(Theme::icon(icon), parent);
  label->setFont(Theme::iconFont(pixelSize));
  label->setStyleSheet(QString());
  label->setProperty("textStyle", u"icon"_s);
  // Leaves 2 pixels on each side of the glyph: an icon of 20 gets a box of 24.
  label->setFixedSize(pixelSize + 4, pixelSize + 4);
  label->setAlignment(Qt::AlignCenter);
  return label;
}

}  // namespace vantrell::gui
