#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace standin {

using Json = nlohmann::ordered_json;

// What the stand-in received, per kind ("statistics", "patch", ...), in arrival order. Bounded:
// a test server that runs through a long benchmark must not grow without end, so items beyond
// the limits are dropped (and counted) rather than stored.
class ReceivedStore final
{
public:
    static constexpr std::size_t kMaxKinds = 64;
    static constexpr std::size_t kMaxItemsPerKind = 20000;
    static constexpr std::size_t kMaxTotalBytes = 64 * 1024 * 1024;

    void add(const std::string &kind, Json item);
    // A JSON array; empty for a kind never seen.
    Json list(const std::string &kind) const;
    void clear();
    std::size_t dropped() const;

private:
    mutable std::mutex m_mutex;
    std::map<std::string, std::vector<Json>> m_items;
    std::size_t m_totalBytes = 0;
    std::size_t m_dropped = 0;
};

// Text of a JSON value that never fails: bytes that are not UTF-8 are replaced.
std::string dumpJson(const Json &value);

// Member key of object as text: a string as it is, a number or boolean as JSON text; empty when
// absent or of another type.
std::string textOf(const Json &object, const char *key);

// Member key of object as an integer; nothing when absent, not a number or not whole.
std::optional<std::int64_t> integerOf(const Json &object, const char *key);

} // namespace standin
