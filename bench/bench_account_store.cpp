// The account store (box/task) with 1000 main accounts: a save (render, Base64, atomic owner-only
// write under the file lock, synced) and a load (read, Base64, version, parse, lists), each
// against a plain QSaveFile write and QFile read of the same bytes, which is what the disk alone
// costs.
#include "box/task/accountstore.h"
#include "platform/text.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace {

constexpr int kAccounts = 1000;
const QString kVersion = u"2.0.0.1"_s;

QString b64(const QString &s)
{
    return platform::text::base64EncodeText(s);
}

// A store text with alternate accounts and played games under each main account.
QByteArray storeFile()
{
    QString json = u"{"_s;
    for (int i = 1; i <= kAccounts; ++i) {
        if (i > 1)
            json += u',';
        json
            += uR"("zhanghao%1":{"zuhao":{"type":"dmxt","username":"%2","pwd":"%3","remember":"1","automatic":"0"},"xiahao":[{"type":"dmxt","username":"%4","pwd":"%3","service_area":"%5","discription_":"%6"},{"type":"dmxt","username":"%7","pwd":"%3","service_area":"%5","discription_":"%6"}],"playlist":[{"gameid":"%8","language":"ZW4=","server_sid":"12","url":"%9"},{"gameid":"%8","language":"ZW4=","server_sid":"13","url":"%9"}],"active_of_this_User":"%10"})"_s
                   .arg(i)
                   .arg(b64(u"player%1@example.org"_s.arg(i)), b64(u"secret pass %1"_s.arg(i)),
                        b64(u"alt%1a"_s.arg(i)), b64(u"server 7"_s), b64(u"my second account"_s),
                        b64(u"alt%1b"_s.arg(i)), b64(u"game%1"_s.arg(i % 37)),
                        b64(u"http://127.0.0.1/game/%1?server=12"_s.arg(i % 37)))
                   .arg(i == kAccounts ? b64(u"true"_s) : b64(u"false"_s));
    }
    json += u'}';
    return platform::text::base64Encode((kVersion + u"_version_="_s + json).toUtf8());
}

struct Fixture
{
    QTemporaryDir dir;
    QByteArray bytes = storeFile();
    QString folder() const { return dir.path(); }
    QString file() const { return dir.path() + u"/pro"_s; }
    void write() const
    {
        QFile f(file());
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
    }
};

void saveStore(benchmark::State &state)
{
    Fixture fx;
    fx.write();
    json::CAccountStore store(fx.folder(), kVersion);
    if (store.load() != json::CAccountStore::LoadResult::Loaded) {
        state.SkipWithError("store did not load");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(store.save());
    state.SetBytesProcessed(state.iterations() * fx.bytes.size());
}
BENCHMARK(saveStore)->Unit(benchmark::kMillisecond);

void saveSameBytesWithQSaveFile(benchmark::State &state)
{
    Fixture fx;
    for (auto _ : state) {
        QSaveFile f(fx.file());
        f.open(QIODevice::WriteOnly);
        f.write(fx.bytes);
        benchmark::DoNotOptimize(f.commit());
    }
    state.SetBytesProcessed(state.iterations() * fx.bytes.size());
}
BENCHMARK(saveSameBytesWithQSaveFile)->Unit(benchmark::kMillisecond);

void loadStore(benchmark::State &state)
{
    Fixture fx;
    fx.write();
    json::CAccountStore store(fx.folder(), kVersion);
    for (auto _ : state) {
        if (store.load() != json::CAccountStore::LoadResult::Loaded
            || store.mainAccounts().size() != kAccounts) {
            state.SkipWithError("store did not load");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * fx.bytes.size());
}
BENCHMARK(loadStore)->Unit(benchmark::kMillisecond);

void readSameBytesWithQFile(benchmark::State &state)
{
    Fixture fx;
    fx.write();
    for (auto _ : state) {
        QFile f(fx.file());
        f.open(QIODevice::ReadOnly);
        benchmark::DoNotOptimize(f.readAll());
    }
    state.SetBytesProcessed(state.iterations() * fx.bytes.size());
}
BENCHMARK(readSameBytesWithQFile)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
