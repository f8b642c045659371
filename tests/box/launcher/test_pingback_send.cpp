#include "box/launcher/pingback.h"

#include "box/core/boxsettings.h"
#include "box/core/commandline.h"
#include "platform/ini.h"
#include "tests/support/httpfaults.h"
#include "tests/support/printers.h"
#include "tests/support/sandbox.h"
#include "tests/support/standin.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

constexpr int kLimitMs = 30000; // guards against hangs only

class PingbackSendTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(standin.isRunning());
        hostsIni = standin.writeHostsIni(sandbox.path(u"hosts.ini"_s));
        ASSERT_FALSE(hostsIni.isEmpty());
        m_oldHosts = qgetenv("KORVATH_HOSTS");
        qputenv("KORVATH_HOSTS", hostsIni.toUtf8());
        settings.load();
    }
    void TearDown() override { qputenv("KORVATH_HOSTS", m_oldHosts); }

    testing_support::Sandbox sandbox;
    testing_support::PublisherStandin standin;
    QString hostsIni;
    app::CommandLine commandLine;
    // Built from commandLine, which is declared just above and so is constructed first.
    app::BoxSettings settings {commandLine};

private:
    QByteArray m_oldHosts;
};

TEST_F(PingbackSendTest, SynchronousAndThreadedEventsReachTheCollector)
{
    launcher::SendPingback(settings, true, u"MaxTabNum"_s, u"{\"MaxTabNum\":\"3\"}"_s);
    ASSERT_EQ(standin.received(u"statistics"_s).size(), 1) << "sent before the call returned";

    // Four threaded sends with no params. Waiting for them brings the collector's total to five.
    for (int i = 0; i < 4; ++i)
        launcher::SendPingback(settings, false, u"BtSpeedUp"_s, QString());
    EXPECT_TRUE(launcher::WaitForPendingPingbacks(kLimitMs));
    const QJsonArray events = standin.waitReceived(u"statistics"_s, 5, kLimitMs);
    ASSERT_EQ(events.size(), 5);

    const QJsonObject first = events.at(0).toObject();
    EXPECT_EQ(first.value(u"httpVersion"_s).toString(), u"HTTP/1.0"_s);
    EXPECT_EQ(first.value(u"userAgent"_s).toString(), u"VlmOpen"_s);
    const QJsonObject doc
        = QJsonDocument::fromJson(first.value(u"body"_s).toString().toUtf8()).object();
    EXPECT_EQ(doc.value(u"event"_s).toString(), u"maxtabnum"_s);
    EXPECT_EQ(doc.value(u"params"_s).toObject().value(u"maxtabnum"_s).toString(), u"3"_s);
    // Sends without params end on the event member, as the document tests show.
    for (int i = 1; i < 5; ++i) {
        const QString body = events.at(i).toObject().value(u"body"_s).toString();
        EXPECT_TRUE(body.endsWith(u"\"event\":\"btspeedup\"}"_s)) << body.toStdString();
    }
}

TEST_F(PingbackSendTest, PortComesFromTheConfiguredCollectorAndDefaultsTo80)
{
    // The collector address is built when a pingback is constructed, so only the second object
    // sees the rewritten entry.
    const launcher::pingback configured(settings, u"e"_s, QString(), true);
    EXPECT_EQ(configured.collectorAddress(),
              u"http://127.0.0.1:"_s + QString::number(standin.port()) + u"/mdata.php"_s);
    ASSERT_EQ(platform::ini::write(hostsIni, u"statistics"_s, u"collector.test"_s, u"hosts"_s),
              platform::ini::WriteResult::Ok);
    const launcher::pingback bare(settings, u"e"_s, QString(), true);
    EXPECT_EQ(bare.collectorAddress(), u"http://collector.test:80/mdata.php"_s);
}

TEST_F(PingbackSendTest, ADeadCollectorFailsSilently)
{
    // Port 1 on the loopback address, where the send cannot get through.
    ASSERT_EQ(platform::ini::write(hostsIni, u"statistics"_s, u"127.0.0.1:1"_s, u"hosts"_s),
              platform::ini::WriteResult::Ok);
    // A direct Send reports false. The threaded send must still finish, so the wait returns true
    // instead of timing out.
    launcher::pingback event(settings, u"start"_s, QString(), true);
    EXPECT_FALSE(event.Send());
    launcher::SendPingback(settings, false, u"start"_s, QString());
    EXPECT_TRUE(launcher::WaitForPendingPingbacks(kLimitMs));
}

// The collector keeps every event; what its answer does decides only whether the box counts the
// event as delivered, never a hang beyond the send's 5-second limit, and a redirect to another
// scheme is not followed.
TEST_F(PingbackSendTest, FaultyCollectorAnswersEndTheSend)
{
    using testing_support::HttpFault;
    int sent = 0;
    for (const HttpFault fault : testing_support::kHttpFaults) {
        SCOPED_TRACE(testing_support::httpFaultName(fault));
        ASSERT_TRUE(
            standin.loadScenario(testing_support::withHttpFault({}, u"/mdata.php"_s, fault)));
        launcher::pingback event(settings, u"start"_s, QString(), true);
        // A 200 whose body is cut at its length or is noise still took the event.
        EXPECT_EQ(event.Send(), fault == HttpFault::Overlong || fault == HttpFault::Garbage);
        EXPECT_EQ(standin.received(u"statistics"_s).size(), ++sent);
    }
}

} // namespace
