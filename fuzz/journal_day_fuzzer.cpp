// A day file of the dictation journal, read whole or not at all.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string_view>
#include <vector>

#include "dictation/dictation.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tovira;
    std::vector<Dictation> day;
    try {
        day = journalDecoder.decode(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const std::exception&) {
        return 0;
    }
    (void)journalEncoder.encode(day);
    return 0;
}
