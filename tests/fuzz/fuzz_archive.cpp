// Any bytes as a version archive: extraction ends with one of its codes, and whatever it writes
// stays beneath the output folder, where no link is ever made.
//
// A 7z header names the memory its decoders take (an LZMA dictionary, a PPMd model: up to 4 GiB
// and more), and the decoder library asks for it as the header says; the extractor then reports
// a refused allocation as code 7. So here an allocation larger than the address space fails as
// it does outside the sanitizer, and a single large allocation is no fault by itself: the memory
// actually used is still held to -rss_limit_mb.
#include "patcher/extract.h"

#include "tests/fuzz/fuzzsupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <vector>

using namespace Qt::StringLiterals;

extern "C" const char *__asan_default_options()
{
    return "allocator_may_return_null=1";
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzz::quiet();
    // libFuzzer reads its flags after this call; a flag of the command line still wins.
    static std::vector<char *> args(*argv, *argv + *argc);
    static char noMallocLimit[] = "-malloc_limit_mb=1048576";
    args.insert(args.begin() + 1, noMallocLimit);
    args.push_back(nullptr);
    *argc = int(args.size()) - 1;
    *argv = args.data();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString top = fuzz::scratch() + u"/unpack"_s;
    const QString archive = top + u"/version.7z"_s;
    const QString out = top + u"/a/b/out"_s;
    QDir(top).removeRecursively();
    QDir().mkpath(out);
    {
        QFile f(archive);
        const QByteArray bytes = fuzz::bytesOf(data, size);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            return 0;
    }

    const int code = patcher::ExtractArchive(archive.toStdString(), out.toStdString());
    FUZZ_CHECK(code >= patcher::kExtractOk && code <= patcher::kExtractOtherError);
    FUZZ_CHECK(code != patcher::kExtractNoGameExecutable);

    QDirIterator it(top, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path == archive || out.startsWith(path + u'/') || path == out)
            continue;
        FUZZ_CHECK(path.startsWith(out + u'/'));
        FUZZ_CHECK(!QFileInfo(path).isSymLink());
    }
    return 0;
}
