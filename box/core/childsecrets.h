#pragma once

#include <QMap>
#include <QString>
#include <QStringView>

#include <optional>

// Every local user can read a process's command line, so the values of the secret switches of a
// child's line (the account token, the login text, the cookies, the page address with its token)
// travel in a private file instead: the argv holds a placeholder, the file's name is in the
// child's environment, and the child reads the file once and deletes it.
namespace app {

// The environment variable that names the hand-over file.
inline constexpr QStringView kHandOverVariable = u"KORVATH_HANDOVER_FILE";
// The argv value of a switch whose value was handed over.
inline constexpr QStringView kHandOverPlaceholder = u"@handed-over";

struct HandOver
{
    // The parameter text with placeholders in place of the secret values.
    QString parameters;
    // The file that holds them; empty when the text had none (nothing was written).
    QString file;
};

// Whether the switch's value never shows on a child's command line.
bool isSecretSwitch(QStringView name);

// Takes the secret switch values out of a rendered parameter text (Windows argument rules) and
// writes them to a new owner-only file in the private runtime folder. Nothing when that file
// cannot be written: the child must then not be started.
std::optional<HandOver> handOverSecrets(const QString &parameters);

// In a child: the raw switch values handed over to this process (name -> value as it stood on
// the parent's line). Read once from the file the environment names; the file is deleted and
// the variable removed on that first call, so no later child inherits either.
const QMap<QString, QString> &handedOverSecrets();

} // namespace app
