#pragma once

#include <QWidget>

class QLabel;

namespace vantrell::gui {

// The product title: the name (bold, elided when too long) and the version in
// a smaller, dimmer type on the same baseline.
class BrandTitle : public QWidget {
  Q_OBJECT

 public:
  explicit BrandTitle(QWidget* parent = nullptr, int pixelSize = 18);
  void setTitle(const QString& title);
  QString title() const { return _title; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString _title;
  int _pixelSize;
};

}  // namespace vantrell::gui
