#pragma once

// The desktop's default browser, as tests see it: a script that records every address it is
// handed. The box's opener is pointed at it (KORVATH_XDG_OPEN) for the life of the object.

#include "tests/support/environment.h"

#include <QFile>
#include <QString>
#include <QStringList>

namespace testing_support {

class DefaultBrowserRecorder final
{
public:
    explicit DefaultBrowserRecorder(const QString &folder)
        : m_script(folder + QStringLiteral("/xdg-open"))
        , m_opener("KORVATH_XDG_OPEN", m_script)
    {
        QFile script(m_script);
        m_valid = script.open(QIODevice::WriteOnly)
            && script.write("#!/bin/sh\nprintf '%s\\n' \"$*\" >> \"$0.log\"\n") > 0;
        script.close();
        m_valid = m_valid
            && script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                     | QFileDevice::ExeOwner);
    }
    DefaultBrowserRecorder(const DefaultBrowserRecorder &) = delete;
    DefaultBrowserRecorder &operator=(const DefaultBrowserRecorder &) = delete;

    bool isValid() const { return m_valid; }

    // Every address handed to the default browser so far, in order.
    QStringList addresses() const
    {
        QFile log(m_script + QStringLiteral(".log"));
        if (!log.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(log.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

private:
    QString m_script;
    EnvironmentVariable m_opener;
    bool m_valid = false;
};

} // namespace testing_support
