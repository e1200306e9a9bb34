// A meeting.json as the meeting store finds it at launch: decoded, and what
// decodes is written back and read again to the same meeting.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string_view>

#include "records/meeting_json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tovira;
    Meeting meeting;
    try {
        meeting = decodeMeeting(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const std::exception&) {
        return 0;  // reported as unreadable and left alone
    }
    // What the store writes back it must read back.
    if (!(decodeMeeting(encodeMeeting(meeting)) == meeting)) std::abort();
    return 0;
}
