#pragma once

namespace app {

// Fills the hooks through which the browsers reach the parts above them: the pop-up web dialog
// and the statistics sender. Called once at start-up, before any page is shown.
void InstallBoxHooks();

} // namespace app
