// Any bytes as the account store file "pro": loading never fails; a file that is read saves to a
// file that reads back to the same document and saves to the same bytes again; a file without a
// version converts and reads back; one that is not read is moved aside, never lost.
#include "box/task/accountstore.h"

#include "tests/fuzz/fuzzsupport.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>

using namespace Qt::StringLiterals;
using json::CAccountStore;

namespace {

const QString kBoxVersion = u"2.0.0.1"_s;

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void touchLists(CAccountStore &store)
{
    (void)store.mainAccounts();
    (void)store.activeAlternates();
    (void)store.games();
    for (const platform::UINT code :
         {json::kStoreListAccounts, json::kStoreAlternateList, json::kStoreCountAlternates,
          json::kStoreListRegistered, json::kStoreActiveMainAccount})
        (void)store.handle(code, QString());
    // The game list is written with JSON escapes, so it is JSON whatever the file held.
    const std::optional<json::StoreAnswer> games = store.handle(json::kStoreGameList, QString());
    FUZZ_CHECK(games);
    QJsonParseError error;
    (void)QJsonDocument::fromJson(games->text.toUtf8(), &error);
    FUZZ_CHECK(error.error == QJsonParseError::NoError);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::quiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString folder = fuzz::scratch() + u"/box"_s;
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    const QByteArray input = fuzz::bytesOf(data, size);
    {
        QFile f(folder + u"/pro"_s);
        if (!f.open(QIODevice::WriteOnly) || f.write(input) != input.size())
            return 0;
    }

    CAccountStore store(folder, kBoxVersion);
    const CAccountStore::LoadResult result = store.load();
    touchLists(store);
    if (result == CAccountStore::LoadResult::Damaged) {
        // The damaged file is kept beside, byte for byte.
        const QStringList aside = QDir(folder).entryList({u"pro.damaged-*"_s}, QDir::Files);
        FUZZ_CHECK(aside.size() == 1);
        FUZZ_CHECK(readAll(folder + u'/' + aside.first()) == input);
        return 0;
    }
    if (result == CAccountStore::LoadResult::Empty)
        return 0;

    const bool unversioned = store.storeVersion() == u"0.0.0.0"_s;
    const QByteArray text = store.storeText();
    FUZZ_CHECK(store.save());
    const QByteArray saved = readAll(store.filePath());

    CAccountStore again(folder, kBoxVersion);
    FUZZ_CHECK(again.load() == CAccountStore::LoadResult::Loaded);
    FUZZ_CHECK(again.storeVersion() == kBoxVersion);
    FUZZ_CHECK(again.storeText() == text);
    FUZZ_CHECK(again.save());
    FUZZ_CHECK(readAll(again.filePath()) == saved);

    if (unversioned) {
        CAccountStore old(folder, kBoxVersion);
        QFile f(folder + u"/pro"_s);
        FUZZ_CHECK(f.open(QIODevice::WriteOnly) && f.write(input) == input.size());
        f.close();
        FUZZ_CHECK(old.load() == CAccountStore::LoadResult::Loaded);
        FUZZ_CHECK(old.convertUnversioned());
        FUZZ_CHECK(old.storeVersion() == kBoxVersion);
        touchLists(old);
    }
    return 0;
}
