#pragma once

#include "box/dlg/dlgbase.h"

#include <QMargins>
#include <QString>

namespace base {
class IBrowserVirtrulBase;
}

namespace dlg {

// Sets the view of a page-hosting dialog's browser into the client area below the caption, inset
// from the sides, the caption and the bottom, and shows or hides it. Nothing without a view.
void PlacePageView(base::IDlgBase &dialog, base::IBrowserVirtrulBase *browser,
                   const QMargins &inset, bool shown = true);

// A copy-data message to a page-hosting dialog: the Chromium engine's notification for its
// browser, whose answer is returned; anything else is accepted (1).
base::LResult PageViewCopyData(base::IBrowserVirtrulBase *browser, base::WParam id,
                               const QString &text);

} // namespace dlg
