// The secret switch values of a child's line travel in a private file, not on its command line.
#include "box/core/childsecrets.h"
#include "box/core/commandline.h"

#include "platform/cmdline.h"
#include "tests/support/environment.h"
#include "tests/support/printers.h"
#include "tests/support/sandbox.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

QString b64(const QString &text)
{
    return u"base64_"_s + QString::fromLatin1(text.toUtf8().toBase64());
}

// The parent hands over, the child parses its argv with the file named in its environment: the
// child sees every value, the argv none of the secret ones, and the file is gone after reading.
TEST(ChildSecrets, RoundTripThroughThePrivateFile)
{
    testing_support::Sandbox sandbox;
    const QString token = u"t0k3n/+= secret"_s;
    const QString address = u"http://127.0.0.1/template/game.php?token=abc"_s;
    const QString line = u"--COOKIES="_s + b64(u"cookie=http://h;a=b;"_s) + u" --GAMEPAGE --LG="_s
        + b64(u"tr"_s) + u" --MAINTOKEN="_s + b64(token) + u" --URL="_s + b64(address)
        + u" --MAINUSER="_s + b64(u"ayşe"_s) + u" --LOGINJSON=plain"_s;

    const auto handOver = app::handOverSecrets(line);
    ASSERT_TRUE(handOver.has_value());
    ASSERT_FALSE(handOver->file.isEmpty());
    EXPECT_EQ(QFileInfo(handOver->file).permissions() & 0x7777,
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser
                  | QFileDevice::WriteUser);
    for (const QString &secret : {b64(token), b64(address), u"plain"_s})
        EXPECT_FALSE(handOver->parameters.contains(secret)) << secret.toStdString();
    EXPECT_TRUE(handOver->parameters.contains(u"--MAINUSER="_s + b64(u"ayşe"_s)));
    EXPECT_TRUE(
        handOver->parameters.contains(u"--MAINTOKEN="_s + app::kHandOverPlaceholder.toString()));

    const EnvironmentVariable variable(app::kHandOverVariable.toLatin1().constData(),
                                       handOver->file);
    app::CommandLine child;
    child.parse(platform::cmdline::split(u"Korvath "_s + handOver->parameters));
    EXPECT_EQ(child.value(u"--MAINTOKEN"), token);
    EXPECT_EQ(child.value(u"--URL"), address);
    EXPECT_EQ(child.value(u"--LOGINJSON"), u"plain"_s);
    EXPECT_EQ(child.value(u"--COOKIES"), u"cookie=http://h;a=b;"_s);
    EXPECT_EQ(child.value(u"--MAINUSER"), u"ayşe"_s);
    EXPECT_TRUE(child.hasGamePage());
    EXPECT_FALSE(QFile::exists(handOver->file)) << "deleted on read";
    EXPECT_FALSE(qEnvironmentVariableIsSet(app::kHandOverVariable.toLatin1().constData()))
        << "no grandchild inherits the name";

    const auto plain = app::handOverSecrets(u"--GAMEPAGE --LG=x --MAINTOKEN"_s);
    ASSERT_TRUE(plain.has_value());
    EXPECT_TRUE(plain->file.isEmpty()) << "nothing secret, no file";
    EXPECT_EQ(plain->parameters, u"--GAMEPAGE --LG=x --MAINTOKEN"_s);
}

} // namespace
