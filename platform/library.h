#pragma once

#include <QString>

#include <memory>

// Shared libraries loaded at run time by path, as the box loads its outside components by name.
namespace platform {

class Library final
{
public:
    // Loads the library at path (resolving its symbols at once); null when it cannot be loaded.
    static std::unique_ptr<Library> open(const QString &path);

    ~Library();
    Library(const Library &) = delete;
    Library &operator=(const Library &) = delete;

    // The address of an exported symbol, or null when the library does not export it.
    void *symbol(const char *name) const;

    // Casts an export to the function type the caller knows it by.
    template <typename Function>
    Function function(const char *name) const
    {
        return reinterpret_cast<Function>(symbol(name));
    }

private:
    explicit Library(void *handle);

    void *m_handle = nullptr;
};

// A handle that stands for the running program itself (the module instance of its executable).
void *programHandle();

} // namespace platform
