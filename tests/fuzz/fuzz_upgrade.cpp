// Any text as the update service's answer: cleaning keeps a braced part of the answer, an answer
// read names only web addresses and reads back the same when written again, and the decision
// follows the answer's flags.
#include "box/launcher/upgrade.h"

#include "tests/fuzz/fuzzsupport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

using namespace Qt::StringLiterals;
using launcher::UpgradeAction;

namespace {

bool isWebOrEmpty(const QString &address)
{
    if (address.isEmpty())
        return true;
    const QUrl url(address);
    const QString scheme = url.scheme().toLower();
    return (scheme == u"http"_s || scheme == u"https"_s) && !url.host().isEmpty();
}

// Covers exactly the eight fields written back below, so a round trip that drops or alters any of
// them fails.
bool sameAnswer(const launcher::UpgradeAnswer &a, const launcher::UpgradeAnswer &b)
{
    return a.url == b.url && a.file == b.file && a.type == b.type && a.md5 == b.md5
        && a.newVersion == b.newVersion && a.changeLog == b.changeLog && a.flag == b.flag
        && a.update == b.update;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::quiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString text = QString::fromUtf8(fuzz::bytesOf(data, size));

    const std::optional<QString> cleaned = launcher::cleanUpgradeAnswer(text);
    // A cleaned answer, when there is one, is a braced part that is never longer than the input.
    if (cleaned) {
        FUZZ_CHECK(cleaned->startsWith(u'{') && cleaned->endsWith(u'}'));
        FUZZ_CHECK(cleaned->size() <= text.size());
    }

    const std::optional<launcher::UpgradeAnswer> answer = launcher::parseUpgradeAnswer(text);
    // Parsing succeeds only for input that cleaning accepts.
    FUZZ_CHECK(!answer || cleaned);
    if (answer) {
        FUZZ_CHECK(isWebOrEmpty(answer->url) && isWebOrEmpty(answer->file));
        QJsonObject object;
        object[u"url"_s] = answer->url;
        object[u"file"_s] = answer->file;
        object[u"type"_s] = answer->type;
        object[u"md5"_s] = answer->md5;
        object[u"newversion"_s] = answer->newVersion;
        object[u"changelog"_s] = answer->changeLog;
        object[u"flag"_s] = answer->flag;
        object[u"update"_s] = answer->update;
        // Written indented, so the read-back goes through text whose layout differs from the
        // fuzzed input's.
        const QString written
            = QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Indented));
        const std::optional<launcher::UpgradeAnswer> again = launcher::parseUpgradeAnswer(written);
        FUZZ_CHECK(again && sameAnswer(*again, *answer));
    }

    for (const int boxType : {0, 1}) {
        const launcher::UpgradeIniValues ini {u"9.9.9.9"_s, u"8.8.8.8"_s};
        const launcher::UpgradeDecision decision
            = launcher::decideUpgrade(text, u"1.0.0.0"_s, boxType, ini);
        // Without a parsed answer, the decision is no action and never forced.
        if (!answer) {
            FUZZ_CHECK(decision.action == UpgradeAction::None && !decision.forced);
            continue;
        }
        FUZZ_CHECK(sameAnswer(decision.answer, *answer));
        if (!answer->flag)
            FUZZ_CHECK(decision.action == UpgradeAction::None);
        // A dialog is shown only for type "1", and it is forced exactly when boxType is 0.
        if (decision.action == UpgradeAction::ShowDialog)
            FUZZ_CHECK(answer->type == u"1"_s && decision.forced == (boxType == 0));
        // A forced decision always leads to a dialog, or to an offer made when ready.
        if (decision.forced)
            FUZZ_CHECK(decision.action == UpgradeAction::ShowDialog
                       || decision.action == UpgradeAction::OfferWhenReady);
    }
    return 0;
}
