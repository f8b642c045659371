#pragma once

#include "platform/msg/msg.h"

// Task ids and sizes of the Chromium engine's reactions that the other engine does not share.
namespace base::cef_ids {

using platform::UINT;

// Task command to the main window: open the record in a tab.
constexpr UINT kCommandOpenInTab = 1186;
// lParam of the document-complete task message the Chromium engine posts.
constexpr platform::LParam kDocumentCompleteFromCef = 1;
// Pop-up web dialog size for a page's pop-up.
constexpr int kPopUpWidth = 640;
constexpr int kPopUpHeight = 800;

} // namespace base::cef_ids
