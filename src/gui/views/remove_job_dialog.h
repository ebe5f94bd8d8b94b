#pragma once

#include <functional>

class QDialog;
class QObject;
class QWidget;

namespace vantrell::gui {

// Asks whether a job may leave the queue ("Cancel" / filled "Remove"). Does not
// block: `onConfirm` runs once, only after "Remove", and only while `context`
// still exists. The dialog is named "removeJobDialog", its buttons
// "removeJobCancelButton" and "removeJobConfirmButton".
// With `count` above one the question names that many jobs.
QDialog* askRemoveJob(QWidget* parent, QObject* context, std::function<void()> onConfirm, int count = 1);

}  // namespace vantrell::gui
