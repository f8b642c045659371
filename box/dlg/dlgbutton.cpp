/*
 * Builds one image button owned by the dialog, registers it under controlId before applying its
 * text and image setup, and returns the same pointer the dialog now holds.
 */
#include "box/dlg/dlgbutton.h"

#include "box/dlg/dlgbase.h"

namespace base {

control::CCustomBitmapButton *MakeBitmapButton(IDlgBase *dialog, int controlId, int imageId,
                                               int frameWidth, bool shown, const QString &tooltip,
                                               const QString &text)
{
    auto *button = new control::CCustomBitmapButton(controlId, dialog);
    dialog->SetDlgItem(controlId, button);
    button->SetText(text);
    control::SetupBitmapButton(*button, imageId, frameWidth, shown, tooltip);
    return button;
}

} // namespace base
