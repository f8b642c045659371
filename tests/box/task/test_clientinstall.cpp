// The client edition's program and installer as real processes: the program starts in its folder
// with the argument vector, untouched by any shell, and an installer runs only when it arrived
// whole from an http or https address (served by the publisher stand-in).
#include "box/task/clientedition.h"

#include "tests/support/httpfaults.h"
#include "tests/support/printers.h"
#include "tests/support/sandbox.h"
#include "tests/support/standin.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>

using namespace Qt::StringLiterals;

namespace {

TEST(ClientProgram, StartsInItsFolderWithTheArgumentVector)
{
    testing_support::Sandbox sandbox;
    const QString folder = sandbox.path(u"box/77"_s);
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString out = sandbox.path(u"out"_s);
    const QString program = folder + u"/client"_s;
    QFile script(program);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\n{ pwd; printf '%s\\n' \"$@\"; } > '" + out.toUtf8() + "'.tmp\nmv '"
                 + out.toUtf8() + "'.tmp '" + out.toUtf8() + "'\n");
    script.close();
    ASSERT_TRUE(
        QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QStringList arguments {u"--token=a b"_s, u"--lg=$(touch x)"_s};
    ASSERT_TRUE(task::startClient({folder, program}, arguments));
    QFile written(out);
    for (int i = 0; i < 1000 && !written.exists(); ++i)
        QThread::msleep(10);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(written.readAll()),
              QFileInfo(folder).canonicalFilePath() + u"\n--token=a b\n--lg=$(touch x)\n"_s);
    EXPECT_FALSE(QFileInfo::exists(folder + u"/x"_s));
}

// The installer served by the stand-in creates the program file beside itself.
class ClientInstallTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(standin.isRunning());
        ASSERT_TRUE(QDir().mkpath(archives + u"/1"_s));
        ASSERT_TRUE(QDir().mkpath(folder));
        QFile installer(archives + u"/1/setup"_s);
        ASSERT_TRUE(installer.open(QIODevice::WriteOnly));
        installer.write("#!/bin/sh\n[ \"$#\" = 1 ] && [ \"$1\" = /verysilent ] || exit 3\n"
                        "cd \"$(dirname \"$0\")\" && printf '#!/bin/sh\\n' > client"
                        " && chmod +x client\n");
        installer.close();
        ASSERT_TRUE(standin.loadScenario(
            QJsonObject {{u"patch"_s, QJsonObject {{u"archives"_s, archives}}}}));
    }

    QString address(const QString &file) const
    {
        return standin.baseUrl() + u"/logintools/1/"_s + file + u"?dt=client"_s;
    }

    testing_support::Sandbox sandbox;
    testing_support::PublisherStandin standin;
    const QString archives = sandbox.path(u"archives"_s);
    const QString folder = sandbox.path(u"box/77"_s);
    const QString file = folder + u"/setup.exe"_s;
    std::atomic<bool> cancel {false};
    task::InstallProgress progress;
};

TEST_F(ClientInstallTest, AWholeDownloadRunsTheInstallerSilently)
{
    EXPECT_EQ(task::downloadAndInstall(address(u"setup"_s), file, cancel, progress),
              task::InstallEnd::Installed);
    EXPECT_TRUE(QFileInfo(folder + u"/client"_s).isExecutable());
    EXPECT_EQ(progress.percent.load(), 100);
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_FALSE(QFileInfo::exists(file + u".part"_s));
}

TEST_F(ClientInstallTest, NothingRunsWithoutAWholeDownloadFromTheWeb)
{
    // A body cut short, a missing file, a cancelled download and an address that is not http or
    // https: no installer runs and no file is left under the installer's name.
    ASSERT_TRUE(standin.loadScenario(QJsonObject {
        {u"patch"_s,
         QJsonObject {
             {u"archives"_s, archives},
             {u"hosts"_s,
              QJsonObject {
                  {u"1"_s, QJsonObject {{u"mode"_s, u"reset-after"_s}, {u"bytes"_s, 20}}}}}}}}));
    EXPECT_EQ(task::downloadAndInstall(address(u"setup"_s), file, cancel, progress),
              task::InstallEnd::DownloadFailed);
    ASSERT_TRUE(
        standin.loadScenario(QJsonObject {{u"patch"_s, QJsonObject {{u"archives"_s, archives}}}}));
    EXPECT_EQ(task::downloadAndInstall(address(u"missing"_s), file, cancel, progress),
              task::InstallEnd::DownloadFailed);
    cancel = true;
    EXPECT_EQ(task::downloadAndInstall(address(u"setup"_s), file, cancel, progress),
              task::InstallEnd::DownloadFailed);
    cancel = false;
    for (const QString &refused : {u"file://"_s + archives + u"/1/setup?dt=client"_s,
                                   u"ftp://127.0.0.1/setup?dt=client"_s, u"setup?dt=client"_s})
        EXPECT_EQ(task::downloadAndInstall(refused, file, cancel, progress),
                  task::InstallEnd::Refused)
            << refused.toStdString();
    EXPECT_FALSE(progress.settingUp.load());
    EXPECT_FALSE(QFileInfo::exists(folder + u"/client"_s));
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_FALSE(QFileInfo::exists(file + u".part"_s));
}

// A faulty host never gets an installer run from a part of it: the download fails and leaves no
// file. Noise of the promised length is a whole download, which then fails to set up.
TEST_F(ClientInstallTest, FaultyHostRunsNoPartOfAnInstaller)
{
    using testing_support::HttpFault;
    for (const HttpFault fault : testing_support::kHttpFaults) {
        SCOPED_TRACE(testing_support::httpFaultName(fault));
        ASSERT_TRUE(standin.loadScenario(testing_support::withHttpFault(
            {{u"patch"_s, QJsonObject {{u"archives"_s, archives}}}}, u"/logintools/"_s, fault)));
        QFile::remove(folder + u"/client"_s);
        const task::InstallEnd expected = fault == HttpFault::Overlong ? task::InstallEnd::Installed
            : fault == HttpFault::Garbage ? task::InstallEnd::SetupFailed
                                          : task::InstallEnd::DownloadFailed;
        EXPECT_EQ(task::downloadAndInstall(address(u"setup"_s), file, cancel, progress), expected);
        EXPECT_EQ(QFileInfo(folder + u"/client"_s).isExecutable(), fault == HttpFault::Overlong);
        EXPECT_FALSE(QFileInfo::exists(file));
        EXPECT_FALSE(QFileInfo::exists(file + u".part"_s));
    }
}

} // namespace
