// The account store (box/task) with 1000 main accounts: a save (render, Base64, atomic owner-only
// write under the file lock, synced) and a load (read, Base64, version, parse, lists), each
// against a plain QSaveFile write and QFile read of the same bytes, which is what the disk alone
// costs.
#include "bench/storefixture.h"
#include "box/task/accountstore.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace {

constexpr int kAccounts = 1000;
const QString kVersion = u"2.0.0.1"_s;

struct Fixture
{
    QTemporaryDir dir;
    QByteArray bytes = bench::storeFile(kAccounts, kVersion);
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
