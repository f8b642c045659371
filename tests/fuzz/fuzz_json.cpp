// Any text as a JSON document: reading never throws, the serialised document reads back to the
// same text, and every member can be read in each way and replaced in its place, plain or as
// Base64, and read back as written.
#include "box/core/json.h"

#include "tests/fuzz/fuzzsupport.h"

#include <QString>
#include <QStringList>

using namespace Qt::StringLiterals;

namespace {

QStringList names(const json::Document &document)
{
    QStringList out;
    if (document.isObject()) {
        for (const auto &item : document.value().items())
            out << QString::fromStdString(item.key());
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString text = QString::fromUtf8(fuzz::bytesOf(data, size));
    json::Document document = json::Document::parse(text);
    if (!document.isValid())
        FUZZ_CHECK(document.isObject() && document.serialize() == u"{}"_s);

    const QString once = document.serialize();
    const json::Document again = json::Document::parse(once);
    FUZZ_CHECK(again.isValid());
    FUZZ_CHECK(again.serialize() == once);

    const QStringList members = names(document);
    for (const QString &name : members) {
        FUZZ_CHECK(document.has(name));
        const QString plain = document.get(name);
        const QString spelled = document.getJson(name);
        (void)document.getDecoded(name);
        (void)document.isNull(name);
        if (!document.isNull(name))
            FUZZ_CHECK(json::Document::parse(u"{\"v\":"_s + spelled + u'}').isValid());
        else
            FUZZ_CHECK(plain.isEmpty() && spelled.isEmpty());
        (void)document.member(name).serialize();
    }
    // Each member replaced by the input text (a text UTF-8 can carry), as Base64 and plain,
    // stays where it was.
    for (qsizetype i = 0; i < members.size(); ++i) {
        document.set(members.at(i), text, true);
        FUZZ_CHECK(document.getDecoded(members.at(i)) == text);
        document.set(members.at(i), text);
        FUZZ_CHECK(document.get(members.at(i)) == text);
        FUZZ_CHECK(names(document) == members);
    }
    document.setNumber(u"n"_s, double(size));
    FUZZ_CHECK(document.get(u"n"_s) == QString::number(size));
    document.remove(u"n"_s);
    FUZZ_CHECK(!document.has(u"n"_s));
    FUZZ_CHECK(json::Document::parse(document.serialize()).serialize() == document.serialize());
    return 0;
}
