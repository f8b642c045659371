// An installed patcher (built without KORVATH_TEST_HOOKS) has no test switches: the variables
// that answer and record message boxes in a test build change nothing.

#include "patcher/testhooks.h"

#include "tests/support/sandbox.h"

#include <QFileInfo>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(InstalledSwitches, AnswerAndRecordVariablesAreIgnored)
{
    testing_support::Sandbox sandbox;
    const QString record = sandbox.path(u"msgbox.txt"_s);
    qputenv("KORVATH_PATCHER_ANSWERS", "ok,ok");
    qputenv("KORVATH_PATCHER_MSGBOX_RECORD", record.toUtf8());
    for (const bool question : {true, false}) {
        EXPECT_FALSE(patcher::testhooks::answerMessageBox("提示", "text", question).has_value())
            << "a box of an installed program is always shown";
    }
    EXPECT_FALSE(QFileInfo::exists(record));
    qunsetenv("KORVATH_PATCHER_ANSWERS");
    qunsetenv("KORVATH_PATCHER_MSGBOX_RECORD");
}
