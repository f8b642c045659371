/*
 * Checks how the Internet Explorer major version is read from svcVersion under the local-machine
 * hive, which browser-emulation value each major version maps to, and that writeIeFeatures stores
 * its feature values under both hives. Each test builds its own Sandbox, so registry writes start
 * from an empty sandbox and stay inside it.
 */
#include "box/app/iefeatures.h"

#include "platform/registry.h"
#include "tests/support/printers.h"
#include "tests/support/sandbox.h"

#include <QDir>

#include <gtest/gtest.h>

#include <optional>

using namespace Qt::StringLiterals;
using platform::registry::Hive;

namespace {

const QString kIeKey = u"Software\\Microsoft\\Internet Explorer"_s;
const QString kFeatures = u"Software\\Microsoft\\Internet Explorer\\Main\\FeatureControl\\"_s;

// Reads the DWORD named Korvath under FeatureControl\name, the same value name writeIeFeatures is
// given below; nullopt when the key or the value is missing.
std::optional<std::uint32_t> feature(Hive hive, const QString &name)
{
    return platform::registry::queryDword(hive, kFeatures + name, u"Korvath"_s);
}

TEST(IeFeatures, MajorVersionAndEmulationValue)
{
    struct Case
    {
        std::optional<QString> svcVersion;
        int major;
        std::optional<std::uint32_t> emulation;
    };
    // Missing, lower and unparsable versions all still report a major number: none, 6.0.2900 and
    // junk give 7, and " 9x.1" gives 9. Only 12.0 maps to no emulation value at all.
    const Case cases[] = {
        {std::nullopt, 7, 7000},       {u"6.0.2900"_s, 7, 7000},
        {u"8.0.7601"_s, 8, 8888},      {u"9.11"_s, 9, 9999},
        {u"10.0.9200"_s, 10, 10001},   {u"11.0.9600.19036"_s, 11, 10001},
        {u"12.0"_s, 12, std::nullopt}, {u"junk"_s, 7, 7000},
        {u" 9x.1"_s, 9, 9999},
    };
    for (const Case &c : cases) {
        // Built inside the loop, so one case's svcVersion is gone before the next case reads it.
        testing_support::Sandbox sandbox;
        if (c.svcVersion) {
            ASSERT_TRUE(platform::registry::setString(Hive::LocalMachine, kIeKey, u"svcVersion"_s,
                                                      *c.svcVersion));
        }
        EXPECT_EQ(app::ieMajorVersion(), c.major)
            << c.svcVersion.value_or(u"(none)"_s).toStdString();
        EXPECT_EQ(app::browserEmulationValue(c.major), c.emulation);
    }
}

TEST(IeFeatures, EveryFeatureIsWrittenToBothHives)
{
    testing_support::Sandbox sandbox;
    ASSERT_TRUE(
        platform::registry::setString(Hive::LocalMachine, kIeKey, u"svcVersion"_s, u"11.0"_s));
    app::writeIeFeatures(u"Korvath"_s);
    const std::pair<QString, std::uint32_t> samples[] = {
        {u"FEATURE_BROWSER_EMULATION"_s, 10001},
        {u"FEATURE_ACTIVEX_REPURPOSEDETECTION"_s, 1},
        {u"FEATURE_ZONE_ELEVATION"_s, 1},
        {u"FEATURE_MAXCONNECTIONSPERSERVER"_s, 19},
        {u"FEATURE_MAXCONNECTIONSPER1_0SERVER"_s, 19},
        {u"Feature_Enable_Compat_Logging"_s, 0},
        {u"FEATURE_LAYOUT9_QUIRKS_EMULATION"_s, 0},
    };
    for (const Hive hive : {Hive::LocalMachine, Hive::CurrentUser}) {
        for (const auto &[name, value] : samples)
            EXPECT_EQ(feature(hive, name), value) << name.toStdString();
    }
    // Written again over a changed value, as every page process does.
    ASSERT_TRUE(platform::registry::setDword(Hive::CurrentUser, kFeatures + u"FEATURE_FEEDS"_s,
                                             u"Korvath"_s, 5));
    // The second call overwrites the 5 set just before, so FEATURE_FEEDS reads 0 again.
    app::writeIeFeatures(u"Korvath"_s);
    EXPECT_EQ(feature(Hive::CurrentUser, u"FEATURE_FEEDS"_s), 0u);
}

TEST(IeFeatures, NewerEngineGetsNoEmulationValue)
{
    testing_support::Sandbox sandbox;
    ASSERT_TRUE(
        platform::registry::setString(Hive::LocalMachine, kIeKey, u"svcVersion"_s, u"12.1"_s));
    app::writeIeFeatures(u"Korvath"_s);
    // A version above 11 leaves FEATURE_BROWSER_EMULATION unset, while other features such as
    // FEATURE_XSSFILTER are still written.
    EXPECT_EQ(feature(Hive::CurrentUser, u"FEATURE_BROWSER_EMULATION"_s), std::nullopt);
    EXPECT_EQ(feature(Hive::CurrentUser, u"FEATURE_XSSFILTER"_s), 1u);
}

TEST(IeFeatures, UnwritableHivesAreIgnored)
{
    testing_support::Sandbox sandbox;
    // Folders where the hive files should be: nothing can be read or written.
    ASSERT_TRUE(QDir().mkpath(platform::registry::hivePath(Hive::LocalMachine)));
    ASSERT_TRUE(QDir().mkpath(platform::registry::hivePath(Hive::CurrentUser)));
    EXPECT_EQ(app::ieMajorVersion(), 7);
    app::writeIeFeatures(u"Korvath"_s);
    EXPECT_EQ(feature(Hive::CurrentUser, u"FEATURE_XSSFILTER"_s), std::nullopt);
}

} // namespace
