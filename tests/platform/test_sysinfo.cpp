/*
 * Tests boxVersion against the build's version macro, and tests machineId's reshaping of the
 * machine-id file, whose path is chosen through KORVATH_MACHINE_ID_FILE. The MachineId fixture
 * saves that variable's prior state in SetUp and restores it in TearDown, and useFile writes
 * contents into a sandbox file and points the variable at it.
 */
#include "platform/sysinfo.h"

#include "tests/support/printers.h"
#include "tests/support/sandbox.h"

#include <korvath/version.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace platform::sysinfo;

namespace {

class MachineId : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_sandbox.isValid());
        // Both the flag and the value are kept, because a variable that is set but empty must be
        // restored as set, not unset.
        m_hadOverride = qEnvironmentVariableIsSet(kOverride);
        m_oldOverride = qgetenv(kOverride);
    }

    void TearDown() override
    {
        if (m_hadOverride)
            qputenv(kOverride, m_oldOverride);
        else
            qunsetenv(kOverride);
    }

    // Points the machine id at a file holding contents.
    void useFile(const QByteArray &contents)
    {
        const QString file = m_sandbox.path(u"machine-id"_s);
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(contents);
        qputenv(kOverride, file.toUtf8());
    }

    static constexpr const char *kOverride = "KORVATH_MACHINE_ID_FILE";
    testing_support::Sandbox m_sandbox;
    bool m_hadOverride = false;
    QByteArray m_oldOverride;
};

} // namespace

TEST(SysInfo, BoxVersionIsTheBuildVersion)
{
    // The version must equal KORVATH_VERSION and have four dot-separated numbers.
    EXPECT_EQ(boxVersion(), QString::fromUtf8(KORVATH_VERSION));
    EXPECT_TRUE(QRegularExpression(u"^\\d+\\.\\d+\\.\\d+\\.\\d+$"_s).match(boxVersion()).hasMatch())
        << boxVersion().toStdString();
}

TEST_F(MachineId, IsTheMachineIdShapedAsAnAdapterGuid)
{
    // Exactly 32 hex digits, in either case and with surrounding whitespace allowed, become
    // uppercase 8-4-4-4-12 groups between "a" and "b"; for example "12abCDEF...ffff" gives
    // "a12ABCDEF-0000-0000-0000-00000000FFFFb". Thirty-one or 33 digits, a "g", the dashed form, a
    // split over two lines or an empty file give "null".
    const QList<QPair<QByteArray, QString>> cases = {
        {"0123456789abcdef0123456789abcdef\n", u"a01234567-89AB-CDEF-0123-456789ABCDEFb"_s},
        {"12abCDEF00000000000000000000ffff", u"a12ABCDEF-0000-0000-0000-00000000FFFFb"_s},
        {"  0123456789abcdef0123456789abcdef \n\n", u"a01234567-89AB-CDEF-0123-456789ABCDEFb"_s},
        {"0123456789abcdef0123456789abcde\n", u"null"_s},
        {"0123456789abcdef0123456789abcdef0\n", u"null"_s},
        {"0123456789abcdeg0123456789abcdef\n", u"null"_s},
        {"01234567-89ab-cdef-0123-456789abcdef\n", u"null"_s},
        {"0123456789abcdef\n0123456789abcdef\n", u"null"_s},
        {"", u"null"_s},
    };
    for (const auto &[contents, id] : cases) {
        useFile(contents);
        EXPECT_EQ(machineId(), id) << contents.constData();
    }

    // A missing file and a folder also give "null".
    qputenv(kOverride, m_sandbox.path(u"absent"_s).toUtf8());
    EXPECT_EQ(machineId(), u"null"_s);
    QDir().mkpath(m_sandbox.path(u"folder"_s));
    qputenv(kOverride, m_sandbox.path(u"folder"_s).toUtf8());
    EXPECT_EQ(machineId(), u"null"_s);

    // This machine's own id has the same shape, or reads "null" where there is none.
    qunsetenv(kOverride);
    const QRegularExpression shape(
        u"^a[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}b$|^null$"_s);
    EXPECT_TRUE(shape.match(machineId()).hasMatch()) << machineId().toStdString();
}
