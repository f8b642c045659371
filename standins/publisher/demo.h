#pragma once

#include "receivedstore.h"

#include <string>

namespace standin {

// What the demo scenario holds beside its fixed parts.
struct DemoOptions
{
    std::string language = "tr"; // the notice's and the upgrade page's language: "tr" or "en"
    bool upgrade = false;        // offer a box upgrade (with the harmless demo installer)
};

// The scenario of `publisher-standin --demo`: a notice for every player whose click opens the
// game, the client edition's patch page (the archives come from <root>/archives) and, when asked
// for, an upgrade answer. Its texts carry the placeholders of pages.h, filled as they are served.
Json demoScenario(const DemoOptions &options);

} // namespace standin
