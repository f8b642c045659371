#pragma once

// Real 7z archives for the patcher tests, made by Debian's 7-Zip in the test's sandbox.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace testing_support {

// Writes data to path, creating its folders; executable sets the owner's x bit.
inline bool writeFile(const QString &path, const QByteArray &data, bool executable = false)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size())
        return false;
    file.close();
    if (executable)
        file.setPermissions(file.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeUser);
    return true;
}

inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Bytes that compress a little, like program files, different for each seed.
inline QByteArray sampleBytes(int size, int seed)
{
    QByteArray data(size, '\0');
    quint32 state = 0x9E3779B9u * static_cast<quint32>(seed + 1);
    for (int i = 0; i < size; ++i) {
        state = state * 1664525u + 1013904223u;
        data[i] = (i % 7 == 0) ? char(state >> 24) : char('a' + (i / 13 + seed) % 26);
    }
    return data;
}

// Runs 7zz in folder with the arguments; true when it succeeded.
inline bool run7z(const QString &folder, const QStringList &arguments)
{
    QProcess zip;
    zip.setWorkingDirectory(folder);
    zip.setProgram(QStringLiteral("7zz"));
    zip.setArguments(arguments);
    zip.start();
    return zip.waitForFinished(600000) && zip.exitStatus() == QProcess::NormalExit
        && zip.exitCode() == 0;
}

// Packs everything in folder (paths relative to it) into archive, with the extra switches
// (methods, filters).
inline bool makeArchive(const QString &archive, const QString &folder,
                        const QStringList &switches = {QStringLiteral("-m0=lzma2")})
{
    QFile::remove(archive);
    return run7z(folder,
                 QStringList {QStringLiteral("a"), QStringLiteral("-bd"), QStringLiteral("-bso0"),
                              archive, QStringLiteral(".")}
                     + switches);
}

// A version folder's content: the game executable (a copy of executable, or a small stand-in)
// and the main assembly.
inline bool makeGameFolder(const QString &folder, const QString &executable = {})
{
    const QString exe = folder + QStringLiteral("/PDNX.exe");
    const bool exeOk = executable.isEmpty()
        ? writeFile(exe, sampleBytes(200000, 1), true)
        : (QDir().mkpath(folder) && QFile::copy(executable, exe));
    return exeOk
        && writeFile(folder + QStringLiteral("/PDNX_Data/Managed/Assembly-CSharp.dll"),
                     sampleBytes(150000, 2));
}

} // namespace testing_support
