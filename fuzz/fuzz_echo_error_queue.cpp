// Error-queue entries on arbitrary bytes: the first byte picks the family,
// the second where the quoted request ends and the control data begins.
#include "platform/linux/echo_error_queue.h"

#include "fuzz/require.h"

#include <algorithm>

using namespace platform::echo;
using namespace sweep;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    const auto family = data[0] % 2 ? IpAddress::Family::V6 : IpAddress::Family::V4;
    const std::span<const uint8_t> rest(data + 1, size - 1);
    const size_t split = std::min<size_t>(rest[0], rest.size() - 1);
    const auto quoted = rest.subspan(1, split);
    const IpAddress to = family == IpAddress::Family::V4 ? IpAddress::v4(0x0100007f) : IpAddress::v6({});
    const auto got = parseErrorQueueEntry(family, quoted, rest.subspan(1 + split), to);
    if (got) {
        // Only an echo request of the family, quoted whole, with its identifier and sequence.
        const uint8_t echo = family == IpAddress::Family::V4 ? codec::kIcmpV4Echo : codec::kIcmpV6Echo;
        fuzzing::require(quoted.size() >= codec::kEchoHeaderSize && quoted[0] == echo && quoted[1] == 0);
        fuzzing::require(got->id == uint16_t(quoted[4] << 8 | quoted[5]) &&
                         got->seq == uint16_t(quoted[6] << 8 | quoted[7]));
        fuzzing::require(got->to == to && got->from.family == family && codec::endsRequest(family, got->type));
    }
    return 0;
}
