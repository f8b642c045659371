#pragma once

#include <QString>

#include <cstdint>
#include <optional>

// The registry store: each hive is one text file that the box's processes share. Key paths are
// backslash-separated ("Software\Corvane"); a trailing backslash is ignored and the empty path is
// the hive's root. Key and value names match without regard to case, as in Windows; the empty
// value name is the key's default value. Values are REG_SZ (text) or REG_DWORD.
namespace platform::registry {

enum class Hive { CurrentUser, LocalMachine };

// The file holding hive: "<config>/korvath-registry/HKCU.reg" or "<windows>/registry/HKLM.reg".
QString hivePath(Hive hive);

// Creates key with every missing parent; true when it exists afterwards.
bool createKey(Hive hive, const QString &key);
bool keyExists(Hive hive, const QString &key);

// The setters create the key when it is missing and replace a value of either type.
bool setString(Hive hive, const QString &key, const QString &name, const QString &value);
bool setDword(Hive hive, const QString &key, const QString &name, std::uint32_t value);

// nullopt when the key or the value is missing or holds the other type.
std::optional<QString> queryString(Hive hive, const QString &key, const QString &name);
std::optional<std::uint32_t> queryDword(Hive hive, const QString &key, const QString &name);

// False when there was nothing to delete.
bool deleteValue(Hive hive, const QString &key, const QString &name);
// Deletes key with all its subkeys; the root cannot be deleted.
bool deleteKey(Hive hive, const QString &key);

} // namespace platform::registry
