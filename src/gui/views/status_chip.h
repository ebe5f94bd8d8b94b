#pragma once

#include "model/models.h"
#include "theme/theme.h"

#include <QSize>
#include <QString>
#include <QWidget>

class QPainter;

namespace vantrell::gui {

// A job's status as a small label on a faintly tinted rounded box; the colour
// tells the status. The queue list paints the same chip through paintChip.
class StatusChip : public QWidget {
  Q_OBJECT

 public:
  explicit StatusChip(QWidget* parent = nullptr);

  void setStatus(JobStatusUi status, const QString& label);
  JobStatusUi status() const { return _status; }
  QString label() const { return _label; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

  // The colour token of a status.
  static Token tokenFor(JobStatusUi status);
  static QFont chipFont();
  static QSize chipSize(const QString& label);
  // Paints a chip of chipSize(label) with its top left at `topLeft`.
  static void paintChip(QPainter& painter, QPoint topLeft, JobStatusUi status, const QString& label);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  JobStatusUi _status = JobStatusUi::queued;
  QString _label;
};

}  // namespace vantrell::gui
