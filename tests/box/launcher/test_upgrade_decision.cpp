/*
 * Tests the upgrade check. cleanUpgradeAnswer cuts the server's text to its outermost braces and
 * drops spaces outside string values. parseUpgradeAnswer reads the fields and refuses any install
 * or page address that is not web. decideUpgrade combines that answer with the box version, the
 * box type and the two ini values to pick an action and a forced flag. A skipped version stored in
 * the ini is not offered again, and claimUpgradeCheck lets only one claim succeed across processes
 * until the markers are released.
 */
#include "box/launcher/upgrade.h"

#include "box/core/appcontext.h"
#include "platform/namedmutex.h"
#include "tests/support/printers.h"
#include "tests/support/sandbox.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using launcher::UpgradeAction;

namespace {

// Already clean, so cleaning it must return it unchanged.
const QString kObject = uR"({"flag":true,"update":false,"type":"2","newversion":"2.0"})"_s;

struct CleanCase
{
    const char *name;
    QString text;
    std::optional<QString> cleaned;
};

TEST(UpgradeAnswerTest, CleaningCutsToTheOutermostBracesWithoutSpaces)
{
    // The cut runs from the first opening brace to the last closing brace, which is why a brace in
    // the trailer pulls the junk in. With no such pair in that order, there is no result.
    const CleanCase cases[] = {
        {"clean object", kObject, kObject},
        {"garbage before and after", u"\xef\xbb\xbfok\r\n"_s + kObject + u"\n<!-- 12ms -->"_s,
         kObject},
        {"spaces anywhere", uR"(  x { "flag" : true } y )"_s, uR"({"flag":true})"_s},
        {"spaces inside a text value stay",
         uR"( { "changelog" : "Daha hızlı \" açılış" , "type":"1" } )"_s,
         uR"({"changelog":"Daha hızlı \" açılış","type":"1"})"_s},
        {"nested braces", uR"(a{"o":{"p":{}}}b)"_s, uR"({"o":{"p":{}}})"_s},
        {"brace in the trailer counts", uR"({"a":1}junk})"_s, uR"({"a":1}junk})"_s},
        {"no braces", u"flag:true"_s, std::nullopt},
        {"empty", QString(), std::nullopt},
        {"only an opening brace", u"{\"flag\":true"_s, std::nullopt},
        {"closing before opening", u"}{"_s, std::nullopt},
    };
    for (const CleanCase &c : cases)
        EXPECT_EQ(launcher::cleanUpgradeAnswer(c.text), c.cleaned) << c.name;
}

TEST(UpgradeAnswerTest, ReadsEveryValueAndRefusesAddressesThatAreNotWeb)
{
    // Page markup around the object is cut away before parsing. Both addresses use web schemes, so
    // the answer is accepted.
    const auto full = launcher::parseUpgradeAnswer(
        uR"(<html>{"url":"https://up.test/page","file":"http://up.test/Setup.exe","type":"2",
            "md5":"abc","flag":true,"update":true,"newversion":"3.1","changelog":"fixes"}</html>)"_s);
    ASSERT_TRUE(full);
    EXPECT_EQ(full->url, u"https://up.test/page"_s);
    EXPECT_EQ(full->file, u"http://up.test/Setup.exe"_s);
    EXPECT_EQ(full->type, u"2"_s);
    EXPECT_EQ(full->md5, u"abc"_s);
    EXPECT_EQ(full->newVersion, u"3.1"_s);
    EXPECT_EQ(full->changeLog, u"fixes"_s);
    EXPECT_TRUE(full->flag);
    EXPECT_TRUE(full->update);

    // Missing or mistyped values read as empty and false.
    const auto sparse = launcher::parseUpgradeAnswer(uR"({"flag":"true","type":1})"_s);
    ASSERT_TRUE(sparse);
    EXPECT_FALSE(sparse->flag);
    EXPECT_TRUE(sparse->type.isEmpty());
    EXPECT_TRUE(sparse->url.isEmpty());

    for (const QString &bad :
         {u"javascript:alert(1)"_s, u"file:///etc/passwd"_s, u"ftp://up.test/Setup.exe"_s,
          u"/relative/Setup.exe"_s, u"http://"_s}) {
        EXPECT_FALSE(launcher::parseUpgradeAnswer(u"{\"flag\":true,\"type\":\"1\",\"file\":\""_s
                                                  + bad + u"\"}"_s))
            << bad.toStdString();
        EXPECT_FALSE(launcher::parseUpgradeAnswer(u"{\"flag\":true,\"url\":\""_s + bad + u"\"}"_s))
            << bad.toStdString();
    }
    // Cleaning leaves "{broken}", which still fails as JSON.
    EXPECT_FALSE(launcher::parseUpgradeAnswer(u"{broken"_s + u'}'));
    // Two objects cut together are no JSON object.
    EXPECT_FALSE(launcher::parseUpgradeAnswer(uR"({"flag":true}{"flag":false})"_s));
}

struct DecisionCase
{
    const char *name;
    QString answer;
    int boxType;
    launcher::UpgradeIniValues ini;
    UpgradeAction action;
    bool forced;
};

// Wraps a full answer in junk and fixes its url and file to web addresses, so a case varies only
// flag, type, update and newversion.
QString answerWith(const char *flag, const char *type, const char *update, const char *version)
{
    return QString::fromLatin1(R"(garbage {"flag":%1,"type":"%2","update":%3,"newversion":"%4",)"
                               R"("url":"http://up.test/p","file":"http://up.test/s.exe"} tail)")
        .arg(QLatin1StringView(flag), QLatin1StringView(type), QLatin1StringView(update),
             QLatin1StringView(version));
}

TEST(UpgradeDecisionTest, FlagTypeUpdateAndTheIniVersionsChooseWhatToShow)
{
    // The box runs 1.0. skip2 fills the first ini value and set2 the second, each with 2.0. Trace:
    // type 2, update true, newversion 2.1 and skip2 give OfferWhenReady with forced set, because
    // only 2.0 is skipped.
    const QString box = u"1.0"_s;
    const launcher::UpgradeIniValues none;
    const launcher::UpgradeIniValues skip2 {u"2.0"_s, QString()};
    const launcher::UpgradeIniValues set2 {QString(), u"2.0"_s};
    const DecisionCase cases[] = {
        {"no answer", QString(), 0, none, UpgradeAction::None, false},
        {"no braces", u"flag true"_s, 0, none, UpgradeAction::None, false},
        {"no flag", uR"({"type":"1","update":true,"newversion":"2.0"})"_s, 0, none,
         UpgradeAction::None, false},
        {"flag false", answerWith("false", "1", "true", "2.0"), 0, none, UpgradeAction::None,
         false},
        {"type 1 in the plain box: forced, whatever the skip",
         answerWith("true", "1", "true", "2.0"), 0, skip2, UpgradeAction::ShowDialog, true},
        {"type 1 in another box type: not forced", answerWith("true", "1", "false", "1.0"), 2, set2,
         UpgradeAction::ShowDialog, false},
        {"update, version skipped", answerWith("true", "2", "true", "2.0"), 0, skip2,
         UpgradeAction::None, false},
        {"update, another version skipped", answerWith("true", "2", "true", "2.1"), 2, skip2,
         UpgradeAction::OfferWhenReady, true},
        {"update ignores the set version", answerWith("true", "2", "true", "2.0"), 0, set2,
         UpgradeAction::OfferWhenReady, true},
        {"no update, new version", answerWith("true", "2", "false", "2.0"), 0, skip2,
         UpgradeAction::MarkOnly, false},
        {"no update, set version", answerWith("true", "2", "false", "2.0"), 0, set2,
         UpgradeAction::None, false},
        {"no update, the box's own version", answerWith("true", "2", "false", "1.0"), 0, none,
         UpgradeAction::None, false},
        {"non-web installer address", uR"({"flag":true,"type":"1","file":"file:///bin/sh"})"_s, 0,
         none, UpgradeAction::None, false},
    };
    for (const DecisionCase &c : cases) {
        const launcher::UpgradeDecision d
            = launcher::decideUpgrade(c.answer, box, c.boxType, c.ini);
        EXPECT_EQ(d.action, c.action) << c.name;
        EXPECT_EQ(d.forced, c.forced) << c.name;
    }
}

TEST(UpgradeDecisionTest, ASkippedVersionIsNotOfferedAgain)
{
    testing_support::Sandbox sandbox;
    const QString ini = sandbox.path(u"box/box.ini"_s);
    const QString answer = answerWith("true", "2", "true", "2.0");

    // The fresh sandbox has no ini yet, so the first decision offers 2.0.
    auto first = launcher::decideUpgrade(answer, u"1.0"_s, 0, launcher::readUpgradeIni(ini));
    ASSERT_EQ(first.action, UpgradeAction::OfferWhenReady);
    // Stores the offered version as the skipped one; the next read of the ini picks it up.
    ASSERT_TRUE(launcher::storeSkippedVersion(ini, first.answer.newVersion));

    const auto again = launcher::decideUpgrade(answer, u"1.0"_s, 0, launcher::readUpgradeIni(ini));
    EXPECT_EQ(again.action, UpgradeAction::None);
    EXPECT_TRUE(again.answer.flag) << "the menu still knows an upgrade exists";
    // A newer version than the skipped one is offered again.
    EXPECT_EQ(launcher::decideUpgrade(answerWith("true", "2", "true", "2.1"), u"1.0"_s, 0,
                                      launcher::readUpgradeIni(ini))
                  .action,
              UpgradeAction::OfferWhenReady);
}

// Whether a fresh process could claim the upgrade check now: its exit code says.
bool anotherProcessClaims()
{
    // The child builds its own markers and reports the claim's result through its exit code. It
    // uses _exit so that it leaves without running the parent's exit handlers.
    const pid_t pid = ::fork();
    if (pid == 0) {
        app::InstanceMarkers markers;
        ::_exit(launcher::claimUpgradeCheck(markers) ? 0 : 1);
    }
    int status = 0;
    // A failed fork, a failed wait or an abnormal end all count as "could not claim".
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return false;
    return WEXITSTATUS(status) == 0;
}

TEST(UpgradeMarkerTest, OnlyTheFirstClaimOfAllProcessesChecks)
{
    testing_support::Sandbox sandbox;
    app::InstanceMarkers markers;
    ASSERT_TRUE(launcher::claimUpgradeCheck(markers));
    // A successful claim leaves a named mutex that other processes can see.
    EXPECT_TRUE(platform::NamedMutex::exists(u"mutex_updata_i_run_login"_s));
    EXPECT_FALSE(launcher::claimUpgradeCheck(markers)) << "a second page registration";
    EXPECT_FALSE(anotherProcessClaims()) << "a second box process";

    // After the release, a fresh process can claim. So can this process, whose marker object is
    // reused.
    markers.release();
    EXPECT_TRUE(anotherProcessClaims()) << "released with the main-process marker";
    EXPECT_TRUE(launcher::claimUpgradeCheck(markers));
}

} // namespace
