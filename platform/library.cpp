#include "platform/library.h"

#include "platform/log.h"

#include <QFile>

#include <dlfcn.h>

namespace platform {

std::unique_ptr<Library> Library::open(const QString &path)
{
    // Only an explicit path: a bare name would let the search path pick some other library.
    if (!path.startsWith(u'/')) {
        qCDebug(lcPlatform) << "library path is not absolute:" << path;
        return {};
    }
    void *handle = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        qCDebug(lcPlatform) << "cannot load library" << path << ::dlerror();
        return {};
    }
    return std::unique_ptr<Library>(new Library(handle));
}

Library::Library(void *handle)
    : m_handle(handle)
{
}

Library::~Library()
{
    if (m_handle)
        ::dlclose(m_handle);
}

void *Library::symbol(const char *name) const
{
    return ::dlsym(m_handle, name);
}

void *programHandle()
{
    // The main program's own handle; dlopen(nullptr) never loads anything new.
    static void *const handle = ::dlopen(nullptr, RTLD_NOW);
    return handle;
}

} // namespace platform
