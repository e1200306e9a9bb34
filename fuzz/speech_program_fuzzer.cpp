// The text of a compiled speech program (model.mil), as the interpreter
// reads it before it touches any weight.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "mil/program.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        (void)tovira::mil::parseProgram(std::string(reinterpret_cast<const char*>(data), size));
    } catch (const std::exception&) {
        // Refused as a broken model file.
    }
    return 0;
}
