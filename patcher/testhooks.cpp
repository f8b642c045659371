// The test switches, built into test builds only.

#include "patcher/testhooks.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QLoggingCategory>

namespace patcher::testhooks {
namespace {

Q_LOGGING_CATEGORY(lcTestHooks, "korvath.patcher.testhooks", QtInfoMsg)

constexpr char kAnswersVariable[] = "KORVATH_PATCHER_ANSWERS";
constexpr char kRecordVariable[] = "KORVATH_PATCHER_MSGBOX_RECORD";

void record(const std::string &caption, const std::string &text)
{
    // An unset or empty variable, or a file that cannot be opened, records nothing.
    const QString path = qEnvironmentVariable(kRecordVariable);
    if (path.isEmpty())
        return;
    QFile file(path);
    // Opened for appending, so lines already in the file are kept.
    if (!file.open(QIODevice::Append))
        return;
    file.write(QByteArray::fromStdString(caption + '\t' + text + '\n'));
}

// The next answer of the list; Cancel when it is used up.
Answer nextAnswer()
{
    // Static, so the position survives across calls and each question takes the next entry; the
    // variable itself is read again on every call.
    static int next = 0;
    const QList<QByteArray> answers = qgetenv(kAnswersVariable).split(',');
    // Entries are trimmed and lower-cased, so " OK" counts as ok. Any other entry, or a slot past
    // the end, gives Cancel.
    const QByteArray answer = next < answers.size() ? answers[next].trimmed().toLower() : "";
    ++next;
    return answer == "ok" ? Answer::Ok : Answer::Cancel;
}

} // namespace

std::optional<Answer> answerMessageBox(const std::string &caption, const std::string &text,
                                       bool question)
{
    record(caption, text);
    if (!qEnvironmentVariableIsSet(kAnswersVariable))
        return std::nullopt;
    // A plain message is acknowledged without taking an entry from the list.
    const Answer answer = question ? nextAnswer() : Answer::Ok;
    qCDebug(lcTestHooks) << "answered" << (answer == Answer::Ok ? "OK" : "Cancel") << text.c_str();
    return answer;
}

} // namespace patcher::testhooks
