// The machine-tool buttons as a user meets them: the real Korvath main process under X, the
// companion tool's uninstall entry in the registry store, its installer from the publisher
// stand-in.
#include "box/core/appids.h"
#include "box/core/stringtable.h"
#include "box/tools/companiontool.h"

#include "platform/folders.h"
#include "platform/msg/bus.h"
#include "platform/msg/msg.h"
#include "platform/registry.h"
#include "tests/support/boxsession.h"
#include "tests/support/httpfaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using testing_support::BoxSession;
using testing_support::waitUntil;

namespace {

constexpr platform::WParam kCmdSpeedUp = 1308;
constexpr platform::WParam kCmdCleanUp = 1311;
constexpr platform::WParam kConfirm = 1002;

QString boxFolder()
{
    return platform::folders::appData() + u"/Marliven/Player/"_s
        + app::loadString(app::kStrLanguage) + u'/' + app::loadString(app::kStrTitle);
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A shell script that writes its arguments, one a line, to out (whole, by rename).
QByteArray recordingScript(const QString &out)
{
    const QByteArray o = out.toUtf8();
    return "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + o + ".tmp'\nmv '" + o + ".tmp' '" + o + "'\n";
}

class ToolsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(box.ready());
        ASSERT_TRUE(QDir().mkpath(toolFolder));
        // The companion tool's uninstall entry, as its installer leaves it.
        ASSERT_TRUE(platform::registry::setString(
            platform::registry::Hive::LocalMachine, tools::companionUninstallKey(),
            u"UninstallString"_s, u"\""_s + toolFolder + u"/ZQunInstall.exe\""_s));
    }

    void installTool()
    {
        QFile tool(toolFolder + u"/ZQStart.exe"_s);
        ASSERT_TRUE(tool.open(QIODevice::WriteOnly));
        tool.write(recordingScript(toolRecord));
        tool.close();
        ASSERT_TRUE(tool.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }

    platform::Hwnd startBox()
    {
        if (!box.start())
            return 0;
        return box.waitMainWindow(app::loadString(app::kStrTitle));
    }

    // The statistics events the box sent so far.
    QStringList events()
    {
        QStringList names;
        for (const auto &item : box.standin().received(u"statistics"_s)) {
            const QJsonObject body
                = QJsonDocument::fromJson(item.toObject().value(u"body"_s).toString().toUtf8())
                      .object();
            names << body.value(u"event"_s).toString();
        }
        return names;
    }

    // The visible top-level windows of the main process other than the main window and its
    // stacking anchor.
    std::vector<platform::msg::WindowInfo> dialogs(platform::Hwnd main)
    {
        std::vector<platform::msg::WindowInfo> found;
        for (const auto &w : platform::msg::listWindows(box.pid())) {
            if (w.topLevel && w.visible && w.hwnd != main && w.text != u"TopVlm"_s)
                found.push_back(w);
        }
        return found;
    }

    BoxSession box {QStringLiteral(KORVATH_PATH)};
    const QString toolFolder = box.sandbox().path(u"Program Files/Tool"_s);
    const QString toolRecord = box.sandbox().path(u"tool-arguments"_s);
};

TEST_F(ToolsTest, SpeedUpButtonStartsTheInstalledCompanionTool)
{
    installTool();
    const platform::Hwnd main = startBox();
    ASSERT_NE(main, 0);
    ASSERT_TRUE(platform::postMessage(main, platform::kWmCommand, kCmdSpeedUp, 0));
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(toolRecord); }));
    EXPECT_EQ(readFile(toolRecord), "/speedup\n/select1\n/channel=100\n");
    EXPECT_TRUE(waitUntil([&] { return events().contains(u"btspeedup"_s); }));
    EXPECT_FALSE(events().contains(u"startzqfalse"_s));
    EXPECT_EQ(box.close(), 1);
}

TEST_F(ToolsTest, CleanButtonWithoutTheToolAsksThenDownloadsAndInstallsIt)
{
    // The installer the stand-in serves puts the tool where the uninstall entry says and
    // records how it was run.
    const QString installerRecord = box.sandbox().path(u"installer-arguments"_s);
    const QByteArray tool = recordingScript(toolRecord);
    const QByteArray installer = recordingScript(installerRecord) + "cat > '" + toolFolder.toUtf8()
        + "/ZQStart.exe' <<'TOOL'\n" + tool + "TOOL\nchmod +x '" + toolFolder.toUtf8()
        + "/ZQStart.exe'\n";
    ASSERT_TRUE(box.standin().loadScenario(QJsonObject {
        {u"downloads"_s, QJsonObject {{u"ZQSetup.exe"_s, QString::fromUtf8(installer)}}}}));
    const platform::Hwnd main = startBox();
    ASSERT_NE(main, 0);

    // No tool: the retry question, over the main window.
    ASSERT_TRUE(platform::postMessage(main, platform::kWmCommand, kCmdCleanUp, 0));
    ASSERT_TRUE(waitUntil([&] { return dialogs(main).size() == 1; }));
    const platform::Hwnd question = dialogs(main).front().hwnd;
    EXPECT_TRUE(waitUntil([&] {
        const QStringList sent = events();
        return sent.contains(u"btcleanup"_s) && sent.contains(u"startzqfalse"_s);
    }));

    // OK: the download dialog fetches the installer from the web host and runs it silently;
    // then the tool it installed runs the clean-up.
    ASSERT_TRUE(platform::postMessage(question, platform::kWmCommand, kConfirm, 0));
    const QString host = u"127.0.0.1:"_s + QString::number(box.standin().port());
    EXPECT_TRUE(waitUntil([&] {
        for (const auto &w : dialogs(main)) {
            if (w.text == host)
                return true;
        }
        return QFileInfo::exists(installerRecord);
    })) << "the download dialog shows";
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(toolRecord); }, 60000));
    EXPECT_EQ(readFile(installerRecord), "-silence\n-nowindow\n");
    EXPECT_EQ(readFile(toolRecord), "/clean\n/select2\n/channel=100\n");
    const QStringList sent = events();
    for (const QString &event : {u"restartzq"_s, u"dwzq"_s, u"ddown"_s, u"ddownsuccess"_s})
        EXPECT_TRUE(sent.contains(event)) << event.toStdString();
    EXPECT_FALSE(sent.contains(u"dwzqfalse"_s));
    // The installer does not outlive its run.
    EXPECT_TRUE(waitUntil([&] {
        return QDir(boxFolder()).entryList({u"*.exe"_s, u"*.part"_s}, QDir::Files).isEmpty();
    }));
    EXPECT_TRUE(waitUntil([&] { return dialogs(main).empty(); }));
    EXPECT_EQ(box.close(), 1);
}

// A faulty download host (the installer cut at half, refused, redirected to a file): the
// download dialog reports the failure and closes, nothing runs, no file is left in the box
// folder, and the box goes on.
TEST_F(ToolsTest, CleanButtonWithAFaultyDownloadHostEndsTheDialogAndLeavesNothing)
{
    using testing_support::HttpFault;
    const QString installerRecord = box.sandbox().path(u"installer-arguments"_s);
    for (const HttpFault fault : {HttpFault::Reset, HttpFault::Status, HttpFault::RedirectFile}) {
        SCOPED_TRACE(testing_support::httpFaultName(fault));
        ASSERT_TRUE(box.standin().reset());
        ASSERT_TRUE(box.standin().loadScenario(testing_support::withHttpFault(
            {{u"downloads"_s,
              QJsonObject {
                  {u"ZQSetup.exe"_s, QString::fromUtf8(recordingScript(installerRecord))}}}},
            u"/download/"_s, fault)));
        const platform::Hwnd main = startBox();
        ASSERT_NE(main, 0);
        ASSERT_TRUE(platform::postMessage(main, platform::kWmCommand, kCmdCleanUp, 0));
        ASSERT_TRUE(waitUntil([&] { return dialogs(main).size() == 1; }));
        ASSERT_TRUE(
            platform::postMessage(dialogs(main).front().hwnd, platform::kWmCommand, kConfirm, 0));
        EXPECT_TRUE(waitUntil([&] { return events().contains(u"dwzqfalse"_s); }));
        EXPECT_TRUE(waitUntil([&] { return dialogs(main).empty(); }));
        EXPECT_FALSE(events().contains(u"ddownsuccess"_s));
        EXPECT_FALSE(QFileInfo::exists(installerRecord)) << "nothing ran";
        EXPECT_TRUE(QDir(boxFolder()).entryList({u"*.exe"_s, u"*.part"_s}, QDir::Files).isEmpty());
        EXPECT_EQ(box.close(), 1);
    }
}

} // namespace
