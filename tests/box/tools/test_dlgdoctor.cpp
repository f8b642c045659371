// The repair dialog as a widget: its button runs the repair once on its thread and the dialog
// says when it is done.
#include "box/tools/dlgdoctor.h"
#include "box/tools/toolids.h"

#include "box/core/appcontext.h"
#include "box/task/taskowner.h"

#include "tests/platform/msg/testwindow.h"
#include "tests/support/printers.h"
#include "tests/support/sandbox.h"

#include <QDir>
#include <QFile>
#include <QLabel>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using testing_support::waitFor;

namespace {

// Creates the parent folders first (everything before the last '/'). Reports success only if the
// file opened and every byte was written.
bool writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(path.section(u'/', 0, -2));
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

TEST(DoctorDialog, RepairsOnceAtATimeAndSaysWhenDone)
{
    testing_support::Sandbox sandbox;
    app::AppContext::instance().language().load(u"tr_tr"_s);
    QStringList events;
    // The hook records every statistics event name, so the test can count how many repairs
    // actually started.
    task::taskHooks().statistics
        = [&](app::AppContext &, const QString &event, const QString &) { events << event; };
    const QString box = sandbox.path(u"box"_s);
    ASSERT_TRUE(writeFile(box + u"/temp/cache/index"_s, "cached"));
    ASSERT_TRUE(writeFile(box + u"/temp/cookie/a/Cookies"_s, "cookie"));

    dlg::CDlgDoctor doctor(tools::boxRepairFolders(box));
    ASSERT_NE(doctor.CreateModeless(0), 0);
    // The status label is the child label whose text starts out empty. After the repair, the test
    // expects it to show the repair-done text.
    const auto *status = [&]() -> QLabel * {
        for (QLabel *label : doctor.findChildren<QLabel *>()) {
            if (label->text().isEmpty())
                return label;
        }
        return nullptr;
    }();
    ASSERT_NE(status, nullptr);

    // Two presses while the first runs: one repair, one event.
    platform::sendMessage(doctor.hwnd(), platform::kWmCommand, tools::kIdRepair, 0);
    EXPECT_TRUE(doctor.Repairing());
    // This press arrives while Repairing() is still true. The single "btrepair" event expected
    // below shows it was ignored.
    platform::sendMessage(doctor.hwnd(), platform::kWmCommand, tools::kIdRepair, 0);
    ASSERT_TRUE(waitFor([&] { return !doctor.Repairing(); }));
    EXPECT_EQ(events, QStringList {u"btrepair"_s});
    EXPECT_EQ(status->text(), app::AppContext::instance().language().text(tools::kLangRepairDone));
    EXPECT_FALSE(QFile::exists(box + u"/temp/cache/index"_s));
    // Cookies under temp/cookie survive, while the cache file under temp/cache is removed.
    EXPECT_TRUE(QFile::exists(box + u"/temp/cookie/a/Cookies"_s));
    // The hook captures the local list by reference, so it is cleared before that list goes out of
    // scope.
    task::taskHooks().statistics = nullptr;
}

} // namespace
