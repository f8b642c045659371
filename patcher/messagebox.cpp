#include "patcher/messagebox.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QLoggingCategory>
#include <QMessageBox>

using namespace Qt::StringLiterals;

namespace patcher {
namespace {

Q_LOGGING_CATEGORY(lcMessageBox, "korvath.patcher.msgbox", QtInfoMsg)

constexpr char kAnswersVariable[] = "KORVATH_PATCHER_ANSWERS";
constexpr char kRecordVariable[] = "KORVATH_PATCHER_MSGBOX_RECORD";

void record(const std::string &caption, const std::string &text)
{
    const QString path = qEnvironmentVariable(kRecordVariable);
    if (path.isEmpty())
        return;
    QFile file(path);
    if (!file.open(QIODevice::Append))
        return;
    file.write(QByteArray::fromStdString(caption + '\t' + text + '\n'));
}

// The test switch's answer to the next question.
Answer scriptedAnswer()
{
    static int next = 0;
    const QList<QByteArray> answers = qgetenv(kAnswersVariable).split(',');
    const QByteArray answer = next < answers.size() ? answers[next].trimmed().toLower() : "";
    ++next;
    return answer == "ok" ? Answer::Ok : Answer::Cancel;
}

} // namespace

Answer showMessageBox(QWidget *owner, const std::string &text, const std::string &caption,
                      MessageButtons buttons)
{
    record(caption, text);
    if (qEnvironmentVariableIsSet(kAnswersVariable)) {
        const Answer answer = buttons == MessageButtons::Ok ? Answer::Ok : scriptedAnswer();
        qCDebug(lcMessageBox) << "answered" << (answer == Answer::Ok ? "OK" : "Cancel")
                              << text.c_str();
        return answer;
    }
    QMessageBox box(owner);
    box.setWindowTitle(QString::fromStdString(caption));
    box.setText(QString::fromStdString(text));
    if (buttons == MessageButtons::OkCancel) {
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        box.setDefaultButton(QMessageBox::Ok);
    } else {
        box.setStandardButtons(QMessageBox::Ok);
    }
    return box.exec() == QMessageBox::Ok ? Answer::Ok : Answer::Cancel;
}

} // namespace patcher
