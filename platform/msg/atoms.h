#pragma once

#include "platform/msg/msg.h"

#include <QString>

#include <cstdint>

// Registered window messages and global atoms: numbers from 0xC000 up, one table for every
// process of the user, so the same name gives the same number everywhere. Names compare without
// regard to case.
namespace platform {

// 0 for an empty name or when the table cannot be used.
UINT registerWindowMessage(const QString &name);
std::uint16_t globalAddAtom(const QString &name);
// 0 when the name was never added.
std::uint16_t globalFindAtom(const QString &name);
// Empty when the atom is unknown.
QString globalGetAtomName(std::uint16_t atom);

} // namespace platform
