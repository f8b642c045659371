#include "receivedstore.h"

#include <cstdio>
#include <limits>

namespace standin {

void ReceivedStore::add(const std::string &kind, Json item)
{
    // Measured outside the lock, so dumping a large item does not hold up other threads; the byte
    // cap therefore bounds dumped JSON text, not memory.
    const std::size_t size = dumpJson(item).size();
    std::lock_guard lock(m_mutex);
    auto it = m_items.find(kind);
    const bool full = (it == m_items.end() && m_items.size() >= kMaxKinds)
        || (it != m_items.end() && it->second.size() >= kMaxItemsPerKind)
        || m_totalBytes + size > kMaxTotalBytes;
    if (full) {
        // Only the first drop after a clear is printed, so an overflowing run does not flood
        // stderr; later drops only raise the count dropped() returns.
        if (m_dropped++ == 0)
            std::fprintf(stderr, "standin: store full, dropping received items (kind %s)\n",
                         kind.c_str());
        return;
    }
    m_totalBytes += size;
    m_items[kind].push_back(std::move(item));
}

Json ReceivedStore::list(const std::string &kind) const
{
    std::lock_guard lock(m_mutex);
    Json array = Json::array();
    if (const auto it = m_items.find(kind); it != m_items.end()) {
        for (const Json &item : it->second)
            array.push_back(item);
    }
    return array;
}

void ReceivedStore::clear()
{
    std::lock_guard lock(m_mutex);
    m_items.clear();
    m_totalBytes = 0;
    m_dropped = 0;
}

std::size_t ReceivedStore::dropped() const
{
    std::lock_guard lock(m_mutex);
    return m_dropped;
}

std::string dumpJson(const Json &value)
{
    // Indent -1 gives compact one-line text, and the replace handler substitutes bytes that are
    // not valid UTF-8 instead of throwing.
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string textOf(const Json &object, const char *key)
{
    if (!object.is_object())
        return {};
    const auto it = object.find(key);
    if (it == object.end())
        return {};
    if (it->is_string())
        return it->get<std::string>();
    // A number or boolean comes back as its JSON text, e.g. 42 gives "42" and true gives "true".
    if (it->is_number() || it->is_boolean())
        return dumpJson(*it);
    return {};
}

std::optional<std::int64_t> integerOf(const Json &object, const char *key)
{
    if (!object.is_object())
        return std::nullopt;
    const auto it = object.find(key);
    if (it == object.end())
        return std::nullopt;
    // An unsigned value above the int64 maximum, e.g. 2^63, yields nothing rather than wrapping to
    // a negative number.
    if (it->is_number_unsigned()) {
        const auto value = it->get<std::uint64_t>();
        if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return static_cast<std::int64_t>(value);
    }
    if (it->is_number_integer())
        return it->get<std::int64_t>();
    // A parsed float such as 1.5 or 2.0 is not an integer here and yields nothing.
    return std::nullopt;
}

} // namespace standin
