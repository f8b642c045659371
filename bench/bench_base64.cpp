// Base64 of the box (platform/text) on 1 MiB: the codec carries command-line values, bridge
// values and stored account data, so it must stay far below a frame's time on any size we use.
#include "platform/text.h"

#include <benchmark/benchmark.h>

#include <QRandomGenerator>

namespace {

constexpr qsizetype kSize = 1024 * 1024;

QByteArray randomBytes(qsizetype size)
{
    QRandomGenerator random(1);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char &b : bytes)
        b = static_cast<char>(random.bounded(256));
    return bytes;
}

void encode1MiB(benchmark::State &state)
{
    const QByteArray input = randomBytes(kSize);
    for (auto _ : state)
        benchmark::DoNotOptimize(platform::text::base64Encode(input));
    state.SetBytesProcessed(state.iterations() * kSize);
}
BENCHMARK(encode1MiB)->Unit(benchmark::kMillisecond);

void decode1MiB(benchmark::State &state)
{
    const QByteArray input = platform::text::base64Encode(randomBytes(kSize));
    for (auto _ : state)
        benchmark::DoNotOptimize(platform::text::base64Decode(input));
    state.SetBytesProcessed(state.iterations() * kSize);
}
BENCHMARK(decode1MiB)->Unit(benchmark::kMillisecond);

} // namespace
