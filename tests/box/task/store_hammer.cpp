// Saves the account store in a loop, one more main account each time, and prints the number of
// accounts after every completed save. The crash test kills it at random moments.

#include "box/task/accountstore.h"
#include "platform/text.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

using namespace Qt::StringLiterals;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 2)
        return 2;
    json::CAccountStore store(args[1], u"2.0.0.1"_s);
    if (store.load() == json::CAccountStore::LoadResult::Damaged)
        return 3;
    for (;;) {
        const qsizetype n = qsizetype(store.mainAccounts().size()) + 1;
        const QString name = platform::text::base64EncodeText(QString::number(n));
        store.handle(
            json::kStoreSaveMainAccount,
            uR"({"type":"dmxt","username":"%1","pwd":"cHcx","remember":"1","automatic":"0"})"_s.arg(
                name));
        std::printf("%lld\n", static_cast<long long>(n));
        std::fflush(stdout);
    }
}
