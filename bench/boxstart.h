#pragma once

// The start of the whole-box benchmarks: the real box against the publisher stand-in, its pages
// served by the stand-in, up to its home tab's page shown. Needs an X display (xvfb-run).

#include "box/core/appids.h"
#include "box/core/stringtable.h"
#include "box/ui/uiids.h"
#include "tests/support/boxsession.h"

#include <QJsonObject>
#include <QString>

#include <cstdio>

namespace bench {

// Starts box with the stand-in's pages (the "pages" member of its scenario) as the push version;
// its main window once the home tab's page is shown, 0 (told on standard error) when it did not
// come up.
inline platform::Hwnd startBox(testing_support::BoxSession &box, const QJsonObject &pages)
{
    using namespace Qt::StringLiterals;
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "needs an X display\n");
        return 0;
    }
    if (!box.ready() || !box.standin().loadScenario(QJsonObject {{u"pages"_s, pages}})
        || !box.start({u"--boxtype=pushversion"_s})) {
        std::fprintf(stderr, "the box did not start\n");
        return 0;
    }
    const platform::Hwnd main = box.waitMainWindow(app::loadString(app::kStrTitle));
    if (main == 0 || !box.waitPageShown(ui::kHomeTabId)) {
        std::fprintf(stderr, "the box's home page did not come up\n");
        return 0;
    }
    return main;
}

} // namespace bench
