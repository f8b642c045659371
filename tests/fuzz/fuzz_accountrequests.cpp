// Any lines as the store requests pages send (each line: a byte choosing the request, then its
// JSON text): handling never fails, the game list answered is JSON, and after every request the
// document saves to a file that reads back to the same document.
#include "box/task/accountstore.h"

#include "tests/fuzz/fuzzsupport.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>

#include <array>

using namespace Qt::StringLiterals;
using json::CAccountStore;

namespace {

const QString kBoxVersion = u"2.0.0.1"_s;

// Every request but the main account's deletion, which asks the system for a mutex by name.
constexpr std::array kCodes {
    json::kStoreRecordGame,
    json::kStoreSaveMainAccount,
    json::kStoreCountAlternatesForAdd,
    json::kStoreCountAlternates,
    json::kStoreSaveAlternate,
    json::kStoreListAccounts,
    json::kStoreChangeAlternateServer,
    json::kStoreDeleteAlternate,
    json::kStoreReplaceAlternate,
    json::kStoreListRegistered,
    json::kStoreActiveMainAccount,
    json::kStoreAlternateList,
    json::kStoreGameList,
    json::kStoreDeleteGame,
};

bool isJson(const QString &text)
{
    QJsonParseError error;
    (void)QJsonDocument::fromJson(text.toUtf8(), &error);
    return error.error == QJsonParseError::NoError;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::quiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString folder = fuzz::scratch() + u"/requests"_s;
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);

    CAccountStore store(folder, kBoxVersion);
    FUZZ_CHECK(store.load() == CAccountStore::LoadResult::Empty);
    int count = 0;
    for (const QByteArray &line : fuzz::bytesOf(data, size).split('\n')) {
        if (line.isEmpty() || ++count > 16)
            continue;
        const platform::UINT code = kCodes[std::size_t(std::uint8_t(line.at(0))) % kCodes.size()];
        const std::optional<json::StoreAnswer> answer
            = store.handle(code, QString::fromUtf8(line.mid(1)));
        // The game list is written with JSON escapes; the account lists are texts put together
        // without any (a page's own quote comes back to it as it was sent).
        if (answer && code == json::kStoreGameList)
            FUZZ_CHECK(isJson(answer->text));

        const QByteArray text = store.storeText();
        FUZZ_CHECK(store.save());
        CAccountStore again(folder, kBoxVersion);
        FUZZ_CHECK(again.load() == CAccountStore::LoadResult::Loaded);
        FUZZ_CHECK(again.storeText() == text);
    }
    return 0;
}
