#include "patcher/extract.h"

#include "platform/files.h"

#include <QByteArray>
#include <QFile>
#include <QLoggingCategory>
#include <QString>

#include <archive.h>
#include <archive_entry.h>

#include <cerrno>
#include <cstdio>
#include <memory>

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
    QFile input(QString::fromUtf8(archivePath.data(), qsizetype(archivePath.size())));
    if (archivePath.empty() || !input.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return fail(kExtractCannotOpenInput);

    // Entry names are UTF-16 in the archive; libarchive hands them out in the thread's locale.
    const platform::ScopedUtf8Locale utf8Names;
    const std::unique_ptr<archive, ArchiveFree> reader(archive_read_new());
    if (!reader)
        return fail(kExtractNoMemory);
    archive_read_support_format_7zip(reader.get());
    int status = archive_read_open_fd(reader.get(), input.handle(), kReadBlockSize);
    if (status != ARCHIVE_OK)
        return decoderFailure(reader.get(), status);

    platform::FolderWriter writer(
        QString::fromUtf8(outputFolder.data(), qsizetype(outputFolder.size())));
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
