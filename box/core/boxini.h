#pragma once

#include <QString>
#include <QStringView>

// The box's ini files ("gamebox.ini", "sdrecord.ini"): one section "config", booleans "true" and
// "false". Failures are silent: a failed read gives the empty text, a failed write is dropped.
namespace app {

QString readIni(const QString &file, QStringView key);
void writeIni(const QString &file, QStringView key, const QString &value);
// True when the key is missing or reads exactly "true".
bool readIniBool(const QString &file, QStringView key);
void writeIniBool(const QString &file, QStringView key, bool flag);

} // namespace app
