/*
 * Shows a modal Qt message box with Ok or with Ok and Cancel, unless a test hook supplies the
 * answer first.
 */
#include "patcher/messagebox.h"

#include "patcher/testhooks.h"

#include <QMessageBox>

namespace patcher {

Answer showMessageBox(QWidget *owner, const std::string &text, const std::string &caption,
                      MessageButtons buttons)
{
    // A hook answer skips the box entirely, so tests never block in exec.
    if (const auto answer
        = testhooks::answerMessageBox(caption, text, buttons == MessageButtons::OkCancel)) {
        return *answer;
    }
    QMessageBox box(owner);
    box.setWindowTitle(QString::fromStdString(caption));
    box.setText(QString::fromStdString(text));
    if (buttons == MessageButtons::OkCancel) {
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        box.setDefaultButton(QMessageBox::Ok);
    } else {
        box.setStandardButtons(QMessageBox::Ok);
    }
    // Anything but the Ok button counts as Cancel.
    return box.exec() == QMessageBox::Ok ? Answer::Ok : Answer::Cancel;
}

} // namespace patcher
