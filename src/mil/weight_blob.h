#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>

#include "mil/tensor.h"

namespace tovira::mil {

// A weight file that does not hold what the program says it does.
class WeightFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The constants file of a compiled program (blob storage version 2): a
// 64-byte header, then per constant a 64-byte metadata record and its data,
// each at a 64-byte boundary. The file is mapped read-only; every record and
// range is checked against the file's size before it is read.
class WeightBlob {
public:
    // Throws WeightFileError when the file cannot be read or its header is
    // not of version 2.
    explicit WeightBlob(const std::filesystem::path& file);
    ~WeightBlob();
    WeightBlob(const WeightBlob&) = delete;
    WeightBlob& operator=(const WeightBlob&) = delete;

    // The constant whose metadata record is at `offset`, decoded into a
    // tensor of `type` and `shape`: floating types into 32-bit floats (a
    // large matrix of 16-bit floats kept as packed weights in 16 bits), the
    // others (sub-byte ones unpacked, lowest bits first) into integers.
    // With `smallIntegersAsBytes`, integers of at most eight bits come as
    // one byte an element in the tensor's `bytes` instead (for the decoders
    // of compressed weights, which read them once).
    // Throws WeightFileError for a record out of the file, off a 64-byte
    // boundary, without its sentinel, of an unknown type code, of another
    // type than `type`, or of a size other than the shape needs.
    Tensor read(std::uint64_t offset, DataType type, const Shape& shape, bool smallIntegersAsBytes = false) const;

    std::size_t size() const { return bytes_.size(); }

private:
    std::span<const std::uint8_t> bytes_;
    std::filesystem::path file_;
};

// Bits per element of a type as stored in a weight file; 0 for types that
// are never stored there.
int storedBits(DataType type);

}  // namespace tovira::mil
