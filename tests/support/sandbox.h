#pragma once

#include <QString>
#include <QTemporaryDir>

namespace testing_support {

// Points every folder of platform::folders (and HOME, TMPDIR) into a fresh temporary folder for
// the life of the object, and puts the old environment back afterwards. The runtime folder (where
// the message bus keeps its sockets) is private to the sandbox, so tests running in parallel never
// see each other's processes.
class Sandbox final
{
public:
    Sandbox();
    ~Sandbox();
    Sandbox(const Sandbox &) = delete;
    Sandbox &operator=(const Sandbox &) = delete;

    bool isValid() const { return m_dir.isValid(); }
    // The sandbox root.
    QString root() const { return m_dir.path(); }
    // root() + "/" + relative.
    QString path(const QString &relative) const;

private:
    QTemporaryDir m_dir;
    QList<QPair<QByteArray, QByteArray>> m_saved;
    QList<QByteArray> m_unset;
};

} // namespace testing_support
