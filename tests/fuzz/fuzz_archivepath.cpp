// Any lines as the entry names of an archive, each made a folder or a file beneath the extraction
// folder: nothing is ever created outside it, not through "..", an absolute name, or a link that
// stands in the folder; and a name with a ".." part is never accepted.
#include "platform/files.h"

#include "tests/fuzz/fuzzsupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

using namespace Qt::StringLiterals;
using Result = platform::FolderWriter::Result;

namespace {

// Every name below top that is neither the path down to root nor beneath root.
bool onlyInside(const QString &top, const QString &root)
{
    QDirIterator it(top, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path == root || path.startsWith(root + u'/') || (root.startsWith(path + u'/')))
            continue;
        std::fprintf(stderr, "created outside the folder: %s\n", qPrintable(path));
        return false;
    }
    return true;
}

bool hasDotDotPart(const QByteArray &path)
{
    for (const QByteArray &part : path.split('/')) {
        if (part == "..")
            return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::quiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString top = fuzz::scratch() + u"/walk"_s;
    const QString root = top + u"/a/b/c/out"_s;
    QDir(top).removeRecursively();
    QDir().mkpath(root);
    // A link left in the folder (by an older extraction, or put there) that points out of it.
    QFile::link(u"../../.."_s, root + u"/up"_s);
    QFile::link(top + u"/a"_s, root + u"/abs"_s);

    {
        platform::FolderWriter writer(root);
        FUZZ_CHECK(writer.isValid());
        int count = 0;
        for (const QByteArray &line : fuzz::bytesOf(data, size).split('\n')) {
            if (line.isEmpty() || ++count > 32)
                continue;
            const QByteArray name = line.mid(1);
            Result result;
            if (line.at(0) & 1) {
                result = writer.makeFolder(name);
            } else {
                result = writer.createFile(name, line.at(0) & 2);
                if (result == Result::Ok) {
                    FUZZ_CHECK(writer.write(name.constData(), std::size_t(name.size()), 0)
                               == Result::Ok);
                    // Looked at before a discarded file is gone again.
                    FUZZ_CHECK(onlyInside(top, root));
                    if (line.at(0) & 4)
                        writer.discardFile();
                    else
                        FUZZ_CHECK(writer.closeFile() == Result::Ok);
                }
            }
            if (name.startsWith('/') || hasDotDotPart(name))
                FUZZ_CHECK(result != Result::Ok);
        }
    }
    // Folders made on the way to a refusal stay, so the last look covers them too.
    FUZZ_CHECK(onlyInside(top, root));
    return 0;
}
