#pragma once

#include <QDialog>
#include <QPointer>

class QFrame;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace vantrell::gui {

// The one dialog look of the window: the window behind dimmed, a card centred
// over it with a title, the content, and the actions with cancel on the left of
// the primary one.
//
// With a parent the dialog lives inside the parent's window, covering all of it
// (the dimmed backdrop takes every click and the keyboard stays in the card);
// without one it is a window of its own holding just the card.
class Dialog : public QDialog {
  Q_OBJECT

 public:
  explicit Dialog(QWidget* parent = nullptr);

  // The title above the content; the window title follows it.
  void setTitle(const QString& title);
  QLabel* titleLabel() const { return _title; }
  // Where the content goes, between the title and the actions.
  QVBoxLayout* body() const { return _body; }
  QFrame* card() const { return _card; }
  // The card's width; its height follows the content.
  void setCardWidth(int width);

  // A text button on the left of the actions that rejects the dialog.
  QPushButton* addCancelButton(const QString& objectName);
  // The filled action on the right; a destructive one (remove, sign out,
  // transfer) is filled in the error red. Its click is the caller's to connect.
  QPushButton* addPrimaryButton(const QString& objectName, bool destructive = false);
  // The same for a button made elsewhere (a form's own submit button).
  void addPrimaryButton(QPushButton* button, bool destructive = false);

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  bool focusNextPrevChild(bool next) override;

 private:
  void _cover();

  QPointer<QWidget> _host;
  QFrame* _card = nullptr;
  QLabel* _title = nullptr;
  QVBoxLayout* _body = nullptr;
  QHBoxLayout* _actions = nullptr;
};

}  // namespace vantrell::gui
