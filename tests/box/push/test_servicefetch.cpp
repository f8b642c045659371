// The time page, the notice service and the player record request as the box makes them, to a
// publisher stand-in whose answers turn faulty: only an answer that arrived whole is kept.
#include "box/push/threadconectserver.h"

#include "box/core/appcontext.h"
#include "box/core/boxini.h"
#include "box/core/threadbase.h"
#include "box/core/webaddresses.h"
#include "box/task/tasklogin.h"
#include "tests/support/httpfaults.h"
#include "tests/support/printers.h"
#include "tests/support/sandbox.h"
#include "tests/support/standin.h"

#include <QJsonObject>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

using testing_support::HttpFault;

// Above the transfer's 30-second stall time; guards against hangs only.
constexpr int kLimitMs = 60000;

class ServiceFetch : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(standin.isRunning());
        const QString hostsIni = standin.writeHostsIni(sandbox.path(u"hosts.ini"_s));
        ASSERT_FALSE(hostsIni.isEmpty());
        m_oldHosts = qgetenv("KORVATH_HOSTS");
        qputenv("KORVATH_HOSTS", hostsIni.toUtf8());
        settings.load();
        push::CThreadConectServer::SetNoticeDelayMs(0);
    }
    void TearDown() override { qputenv("KORVATH_HOSTS", m_oldHosts); }

    // One fetch, run to its end.
    void fetch(const QString &address, push::CThreadConectServer::Mode mode)
    {
        push::CThreadConectServer fetch(address, 0, mode);
        ASSERT_TRUE(fetch.Start());
        ASSERT_TRUE(fetch.Wait(kLimitMs)) << "the fetch did not end";
    }

    testing_support::Sandbox sandbox;
    testing_support::PublisherStandin standin;
    app::BoxSettings &settings = app::AppContext::instance().settings();

private:
    QByteArray m_oldHosts;
};

TEST_F(ServiceFetch, FaultyTimePageLeavesTheLastTimeAsItWas)
{
    const QString ini = settings.boxIniPath();
    for (const HttpFault fault : testing_support::kHttpFaults) {
        SCOPED_TRACE(testing_support::httpFaultName(fault));
        ASSERT_TRUE(standin.loadScenario(testing_support::withHttpFault(
            {{u"time"_s, u"1700000000"_s}}, u"/gamebox/time.php"_s, fault)));
        app::writeIni(ini, u"last_exit_time", u"1600000000"_s);
        fetch(app::web::timePageAddress(), push::CThreadConectServer::kModeTime);
        EXPECT_EQ(app::readIni(ini, u"last_exit_time"),
                  fault == HttpFault::Overlong ? u"1700000000"_s : u"1600000000"_s);
    }
}

TEST_F(ServiceFetch, FaultyNoticeServiceLeavesNoNotice)
{
    const QJsonObject notice {{u"rc"_s, u"0"_s}, {u"title"_s, u"Event"_s}};
    const QString address = app::web::playerServiceAddress(u"7"_s, u"c"_s, u"tr"_s, u"g"_s, u"1"_s);
    app::PendingNotice &pending = app::AppContext::instance().pendingNotice();
    for (const HttpFault fault : testing_support::kHttpFaults) {
        SCOPED_TRACE(testing_support::httpFaultName(fault));
        ASSERT_TRUE(standin.loadScenario(testing_support::withHttpFault(
            {{u"notices"_s, QJsonObject {{u"*"_s, notice}}}}, u"/api/player.php"_s, fault)));
        pending.setText(u"an earlier notice"_s);
        fetch(address, push::CThreadConectServer::kModeNotice);
        EXPECT_EQ(pending.text(),
                  fault == HttpFault::Overlong ? uR"({"rc":"0","title":"Event"})"_s : QString());
    }
}

// Without a notice client the login asks the player service on a thread of its own, which the
// process waits for at exit: whatever the service does, the thread ends by the transfer's own
// time-outs.
TEST_F(ServiceFetch, FaultyPlayerServiceNeverHoldsTheProcess)
{
    int asked = 0;
    for (const HttpFault fault : testing_support::kHttpFaults) {
        SCOPED_TRACE(testing_support::httpFaultName(fault));
        ASSERT_TRUE(
            standin.loadScenario(testing_support::withHttpFault({}, u"/api/player.php"_s, fault)));
        task::RequestPlayerRecord(app::AppContext::instance(), u"7"_s);
        EXPECT_TRUE(base::thread_base::WaitForDetached(kLimitMs)) << "the request did not end";
        // The stand-in logs a stalled answer once a change of scenario ends it.
        ASSERT_TRUE(standin.loadScenario({}));
        ++asked;
        EXPECT_EQ(standin.waitReceived(u"requests"_s, asked).size(), asked);
    }
}

} // namespace
