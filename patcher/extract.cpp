#include "patcher/extract.h"

#include "platform/files.h"

#include <QByteArray>
#include <QFile>
#include <QLoggingCategory>
#include <QString>

#include <archive.h>
#include <archive_entry.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>

namespace patcher {
namespace {

Q_LOGGING_CATEGORY(lcExtract, "korvath.patcher.extract", QtInfoMsg)

// Reads of the archive file: the decoder sets the pace already at this size, and larger blocks
// only add to the memory the extraction holds.
constexpr std::size_t kReadBlockSize = 65536;

const char *codeText(int code)
{
    switch (code) {
    case kExtractCannotOpenInput:
        return "can not open input file";
    case kExtractCannotOpenOutput:
        return "can not open output file";
    case kExtractCannotWrite:
        return "can not write output file";
    case kExtractCannotClose:
        return "can not close output file";
    case kExtractUnsupported:
        return "decoder doesn't support this archive";
    case kExtractNoMemory:
        return "can not allocate memory";
    case kExtractCrc:
        return "CRC error";
    default:
        return nullptr;
    }
}

int fail(int code)
{
    if (const char *text = codeText(code))
        std::printf("\nERROR: %s\n", text);
    return code;
}

// libarchive tells its failures by errno and message only; they are sorted here into the codes
// the decoder's status would have given.
int decoderFailure(archive *reader, int status)
{
    const char *text = archive_error_string(reader);
    const QByteArray message = QByteArray(text ? text : "").toLower();
    qCDebug(lcExtract) << "decoder stopped:" << status << message;
    if (archive_errno(reader) == ENOMEM)
        return fail(kExtractNoMemory);
    if (message.contains("crc"))
        return fail(kExtractCrc);
    if (message.contains("codec") || message.contains("support") || message.contains("encrypt")
        || message.contains("invalid options")) {
        return fail(kExtractUnsupported);
    }
    std::printf("\nERROR #%d\n", status);
    return kExtractOtherError;
}

struct ArchiveFree
{
    void operator()(archive *a) const { archive_read_free(a); }
};

using Reader = std::unique_ptr<archive, ArchiveFree>;

Reader newReader()
{
    Reader reader(archive_read_new());
    if (!reader)
        return reader;
    archive_read_support_format_7zip(reader.get());
    return reader;
}

// The bytes the archive's entries say they unpack to. The 7z header lists every entry with its
// size, and stepping over entries without reading them decodes nothing. Nothing when the
// archive cannot be read that far (the extraction itself then tells why).
std::optional<std::int64_t> declaredSize(const QString &archivePath)
{
    QFile input(archivePath);
    if (!input.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return std::nullopt;
    const Reader reader = newReader();
    if (!reader || archive_read_open_fd(reader.get(), input.handle(), kReadBlockSize) != ARCHIVE_OK)
        return std::nullopt;
    std::int64_t total = 0;
    for (;;) {
        archive_entry *entry = nullptr;
        const int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF)
            return total;
        if (status < ARCHIVE_WARN)
            return std::nullopt;
        if (archive_entry_filetype(entry) == AE_IFREG && archive_entry_size_is_set(entry))
            total += archive_entry_size(entry);
    }
}

// Whether the unpacked archive fits on the disk of the output folder; an archive that cannot
// fit fails before a file is written rather than part way through.
bool fitsOnDisk(const QString &archivePath, const QString &outputFolder)
{
    const std::optional<std::int64_t> needed = declaredSize(archivePath);
    const std::optional<std::int64_t> free = platform::freeSpace(outputFolder);
    if (!needed || !free || *needed <= *free)
        return true;
    qCWarning(lcExtract) << "the archive unpacks to" << *needed << "bytes, the disk of"
                         << outputFolder << "has" << *free << "free";
    return false;
}

int extractFile(archive *reader, archive_entry *entry, const QByteArray &path,
                platform::FolderWriter &writer)
{
    using Result = platform::FolderWriter::Result;
    const bool executable = (archive_entry_mode(entry) & 0111) != 0;
    if (writer.createFile(path, executable) != Result::Ok) {
        qCWarning(lcExtract) << "cannot create" << path;
        return fail(kExtractCannotOpenOutput);
    }
    for (;;) {
        const void *block = nullptr;
        std::size_t size = 0;
        la_int64_t offset = 0;
        const int status = archive_read_data_block(reader, &block, &size, &offset);
        if (status == ARCHIVE_EOF)
            break;
        // A file that failed its check or was cut short is not left behind: the installed test
        // would take a damaged game for a complete one.
        if (status != ARCHIVE_OK) {
            writer.discardFile();
            return decoderFailure(reader, status);
        }
        if (size > 0 && writer.write(block, size, offset) != Result::Ok) {
            writer.discardFile();
            return fail(kExtractCannotWrite);
        }
    }
    return writer.closeFile() == Result::Ok ? kExtractOk : fail(kExtractCannotClose);
}

int extractEntry(archive *reader, archive_entry *entry, platform::FolderWriter &writer)
{
    const char *name = archive_entry_pathname(entry);
    const QByteArray path(name ? name : "");
    if (archive_entry_is_encrypted(entry))
        return fail(kExtractUnsupported);
    if (archive_entry_hardlink(entry)) {
        qCWarning(lcExtract) << "refused link entry" << path;
        return fail(kExtractCannotOpenOutput);
    }
    switch (archive_entry_filetype(entry)) {
    case AE_IFDIR:
        if (writer.makeFolder(path) != platform::FolderWriter::Result::Ok) {
            qCWarning(lcExtract) << "cannot create folder" << path;
            return fail(kExtractCannotOpenOutput);
        }
        return kExtractOk;
    case AE_IFREG:
        return extractFile(reader, entry, path, writer);
    default:
        // Links could point anywhere; a version archive has no business holding them.
        qCWarning(lcExtract) << "refused entry that is not a file or folder" << path;
        return fail(kExtractCannotOpenOutput);
    }
}

} // namespace

int ExtractArchive(const std::string &archivePath, const std::string &outputFolder)
{
    // A file-size limit makes the write fail (code 4, the file removed) instead of ending the
    // patcher before it can report.
    platform::ignoreFileSizeSignal();
    const QString inputPath = QString::fromUtf8(archivePath.data(), qsizetype(archivePath.size()));
    const QString outputPath
        = QString::fromUtf8(outputFolder.data(), qsizetype(outputFolder.size()));
    QFile input(inputPath);
    if (archivePath.empty() || !input.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return fail(kExtractCannotOpenInput);

    // Entry names are UTF-16 in the archive; libarchive hands them out in the thread's locale.
    const platform::ScopedUtf8Locale utf8Names;
    if (!fitsOnDisk(inputPath, outputPath))
        return fail(kExtractCannotWrite);
    const Reader reader = newReader();
    if (!reader)
        return fail(kExtractNoMemory);
    int status = archive_read_open_fd(reader.get(), input.handle(), kReadBlockSize);
    if (status != ARCHIVE_OK)
        return decoderFailure(reader.get(), status);

    platform::FolderWriter writer(outputPath);
    if (!writer.isValid())
        return fail(kExtractCannotOpenOutput);

    for (;;) {
        archive_entry *entry = nullptr;
        status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF)
            return kExtractOk;
        // A warning here is a name that did not convert whole; it is used as it came.
        if (status < ARCHIVE_WARN)
            return decoderFailure(reader.get(), status);
        const int code = extractEntry(reader.get(), entry, writer);
        if (code != kExtractOk)
            return code;
    }
}

} // namespace patcher
