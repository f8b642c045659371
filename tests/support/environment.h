#pragma once

#include <QByteArray>
#include <QString>

// Sets an environment variable for the life of the object, then puts back what was there. With
// emptyUnsets, an empty value removes the variable instead.
class EnvironmentVariable final
{
public:
    EnvironmentVariable(const char *name, const QString &value, bool emptyUnsets = false)
        : m_name(name)
        , m_wasSet(qEnvironmentVariableIsSet(name))
        , m_old(qgetenv(name))
    {
        if (emptyUnsets && value.isEmpty())
            qunsetenv(name);
        else
            qputenv(name, value.toUtf8());
    }
    ~EnvironmentVariable()
    {
        if (m_wasSet)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }
    EnvironmentVariable(const EnvironmentVariable &) = delete;
    EnvironmentVariable &operator=(const EnvironmentVariable &) = delete;

private:
    const char *m_name;
    bool m_wasSet;
    QByteArray m_old;
};
