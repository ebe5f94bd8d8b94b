/*
 * Builds the confirmation for removing one or more jobs and opens it without blocking. The
 * caller's function runs only after the dialog is accepted; cancelling just closes it.
 */
#include "views/remove_job_dialog.h"

#include "theme/theme.h"
#include "widgets/controls.h"
#include "widgets/dialog.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace vantrell::gui {

// Returns while the dialog is still open, so the answer arrives through onConfirm and not through
// the result.
QDialog* askRemoveJob(QWidget* parent, QObject* context, std::function<void()> onConfirm, int count) {
  auto* dialog = new Dialog(parent);
  dialog->setObjectName(u"removeJobDialog"_s);
  // The dialog deletes itself once closed; a caller that keeps the returned pointer longer needs a
  // QPointer.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  const QString removeText = QCoreApplication::translate("vantrell::gui::RemoveJobDialog", "Remove");
  dialog->setTitle(removeText);

  auto* text = makeLabel(u"body"_s, dialog->card(), u"removeJobText"_s);
  if (count > 1) {
    text->setText(QCoreApplication::translate(
        "vantrell::gui::RemoveJobDialog",
        "Remove these %n jobs from the queue? Running uploads stop. Uploaded data on the server is kept.",
        nullptr, count));
  } else {
    text->setText(
        QCoreApplication::translate("vantrell::gui::RemoveJobDialog",
                                    "Remove this job from the queue? Uploaded data on the server is kept."));
  }
  text->setWordWrap(true);
  dialog->body()->addWidget(text);

  auto* cancel = dialog->addCancelButton(u"removeJobCancelButton"_s);
  setButtonText(cancel, QCoreApplication::translate("vantrell::gui::RemoveJobDialog", "Cancel"));
  auto* confirm = dialog->addPrimaryButton(u"removeJobConfirmButton"_s, true);
  setButtonText(confirm, removeText);
  confirm->setDefault(true);

  QObject::connect(confirm, &QPushButton::clicked, dialog, &QDialog::accept);
  // Tied to context: if that object is destroyed first, the connection goes with it and onConfirm
  // is not called on something that no longer exists.
  QObject::connect(dialog, &QDialog::accepted, context, std::move(onConfirm));
  dialog->open();
  confirm->setFocus();
  return dialog;
}

}  // namespace vantrell::gui
