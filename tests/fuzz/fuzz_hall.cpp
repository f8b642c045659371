// Any bytes as a hall message the client delivers: only a whole header is read, and its type is
// the first four bytes. A message built for sending carries at most the hall's limit and reads
// back with its type and the length it holds.
#include "patcher/hallinterface.h"

#include "tests/fuzz/fuzzsupport.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>

using namespace patcher;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // The delivered size is the client's word; it may claim less or more than arrived, so the
    // reader is given every claim up to what is there (a copy of exactly that many bytes, so
    // AddressSanitizer sees any read beyond).
    for (int claimed = -1; claimed <= int(std::min<std::size_t>(size, 16)); ++claimed) {
        std::vector<std::uint8_t> arrived(data, data + std::max(claimed, 0));
        const std::optional<std::uint32_t> type
            = hall::receivedType(claimed, arrived.empty() ? nullptr : arrived.data());
        FUZZ_CHECK(type.has_value() == (claimed >= int(hall::kHeaderSize)));
        if (type)
            FUZZ_CHECK(*type == qFromLittleEndian<std::uint32_t>(arrived.data()));
    }
    (void)hall::receivedType(int(size), size ? data : nullptr);

    std::uint32_t type = 0;
    std::memcpy(&type, data, std::min<std::size_t>(size, sizeof type));
    // A claimed length past the payload's end is what SendMsg is asked for at worst; the
    // builder cuts to the limit before it copies, so the claim stays within what exists here.
    const std::size_t length = size;
    const std::vector<unsigned char> message = hall::buildMessage(data, length, type);
    const std::size_t kept = std::min(length, hall::kMaxPayload);
    FUZZ_CHECK(message.size() == hall::kHeaderSize + kept);
    FUZZ_CHECK(hall::receivedType(int(message.size()), message.data()) == type);
    FUZZ_CHECK(qFromLittleEndian<std::uint32_t>(message.data() + 4) == kept);
    FUZZ_CHECK(kept == 0 || std::memcmp(message.data() + hall::kHeaderSize, data, kept) == 0);
    return 0;
}
