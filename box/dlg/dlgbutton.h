#pragma once

#include "box/control/custombitmapbutton.h"

#include <QString>

namespace base {

class IDlgBase;

// Creates an image button of the dialog, registers it as the dialog item controlId and sets it
// up (image frames, tooltip, shown or hidden) with an optional text drawn over the image.
control::CCustomBitmapButton *MakeBitmapButton(IDlgBase *dialog, int controlId, int imageId,
                                               int frameWidth, bool shown, const QString &tooltip,
                                               const QString &text = QString());

} // namespace base
