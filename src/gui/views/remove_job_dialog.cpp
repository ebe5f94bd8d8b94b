#include "views/remove_job_dialog.h"

#include "theme/theme.h"
#include "widgets/controls.h"

#include <QCoreApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace vantrell::gui {

QDialog* askRemoveJob(QWidget* parent, QObject* context, std::function<void()> onConfirm, int count) {
  auto* dialog = new QDialog(parent);
  dialog->setObjectName(u"removeJobDialog"_s);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowModality(Qt::WindowModal);
  const QString removeText = QCoreApplication::translate("vantrell::gui::RemoveJobDialog", "Remove");
  dialog->setWindowTitle(removeText);

  auto* column = new QVBoxLayout(dialog);
  column->setContentsMargins(space::xl, space::xl, space::xl, space::l);
  column->setSpacing(space::xl);
  auto* text = makeLabel(u"body"_s, dialog, u"removeJobText"_s);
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
  text->setMinimumWidth(320);
  text->setMaximumWidth(400);
  column->addWidget(text);

  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(space::s);
  buttons->addStretch();
  auto* cancel = makeButton(u"removeJobCancelButton"_s, u"text"_s, dialog);
  setButtonText(cancel, QCoreApplication::translate("vantrell::gui::RemoveJobDialog", "Cancel"));
  auto* confirm = makeButton(u"removeJobConfirmButton"_s, u"primary"_s, dialog);
  setButtonText(confirm, removeText);
  confirm->setDefault(true);
  buttons->addWidget(cancel);
  buttons->addWidget(confirm);
  column->addLayout(buttons);

  QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
  QObject::connect(confirm, &QPushButton::clicked, dialog, &QDialog::accept);
  QObject::connect(dialog, &QDialog::accepted, context, std::move(onConfirm));
  dialog->open();
  confirm->setFocus();
  return dialog;
}

}  // namespace vantrell::gui
