// A box killed at any moment of a save leaves the account store readable, holding the document
// before or after that save.

#include "tests/platform/msg/testwindow.h"
#include "tests/support/printers.h"
#include "tests/support/sandbox.h"

#include "box/task/accountstore.h"
#include "platform/text.h"

#include <QDir>
#include <QProcess>
#include <QRandomGenerator>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(AccountStoreCrash, KilledDuringSavesLeavesTheOldOrTheNewDocument)
{
    testing_support::Sandbox sandbox;
    const QString folder = sandbox.path(u"box"_s);
    qsizetype stored = 0;
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(::testing::Message() << "round " << round);
        QProcess hammer;
        hammer.start(QStringLiteral(STORE_HAMMER_PATH), {folder});
        ASSERT_TRUE(hammer.waitForStarted());
        // Kill it after a random number of completed saves, most likely in the middle of the next.
        const qsizetype target = stored + 1 + QRandomGenerator::global()->bounded(40);
        qsizetype reported = stored;
        QByteArray pending;
        ASSERT_TRUE(testing_support::waitFor([&] {
            hammer.waitForReadyRead(20);
            pending += hammer.readAllStandardOutput();
            while (pending.contains('\n')) {
                const qsizetype eol = pending.indexOf('\n');
                reported = pending.left(eol).toLongLong();
                pending.remove(0, eol + 1);
            }
            return reported >= target || hammer.state() == QProcess::NotRunning;
        }));
        ASSERT_EQ(hammer.state(), QProcess::Running);
        hammer.kill();
        ASSERT_TRUE(hammer.waitForFinished());
        pending += hammer.readAllStandardOutput();
        for (const QByteArray &line : pending.split('\n'))
            if (!line.isEmpty())
                reported = line.toLongLong();

        json::CAccountStore store(folder, u"2.0.0.1"_s);
        ASSERT_EQ(store.load(), json::CAccountStore::LoadResult::Loaded);
        const auto &accounts = store.mainAccounts();
        // The save that was cut off is either fully there or not at all.
        ASSERT_TRUE(qsizetype(accounts.size()) == reported
                    || qsizetype(accounts.size()) == reported + 1)
            << accounts.size() << " accounts, " << reported << " reported";
        for (std::size_t i = 0; i < accounts.size(); ++i)
            ASSERT_EQ(accounts[i].username,
                      platform::text::base64EncodeText(QString::number(i + 1)));
        stored = qsizetype(accounts.size());
    }
    // Nothing but the store and its lock is left in the box folder.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden),
              QStringList({u"pro"_s, u"pro.lock"_s}));
}
