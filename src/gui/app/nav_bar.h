#pragma once

#include <QAbstractButton>
#include <QWidget>

namespace vantrell::gui {

// One destination of the bottom navigation: icon above label, accent when
// selected. Assistive technology sees a page tab (see nav_bar.cpp).
class NavButton : public QAbstractButton {
  Q_OBJECT

 public:
  NavButton(const QString& icon, QWidget* parent = nullptr);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void nextCheckState() override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  QString _icon;
  bool _hover = false;
};

class NavBar : public QWidget {
  Q_OBJECT

 public:
  explicit NavBar(QWidget* parent = nullptr);
  NavButton* button(int index) const { return _buttons[index]; }
  void setLabels(const QStringList& labels);
  // Selects exactly this destination.
  void setSelected(int index);

 Q_SIGNALS:
  void selected(int index);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  NavButton* _buttons[4] = {};
};

}  // namespace vantrell::gui
