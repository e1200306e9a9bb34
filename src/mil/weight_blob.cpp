/*
 * Maps a weight file into memory once and decodes single constants out of it on request. The
 * constructor leaves a mapping at least one header long and of version 2, and read() relies on
 * that. A read goes from a record to its data: the record, the type, the range and the exact size
 * are checked in turn, and only then are elements copied or widened into a Tensor. Depending on
 * type and caller, they end up as packed halves, floats, bytes or 64-bit integers. The tensors own
 * their data, so they may outlive the mapping.
 */
#include "mil/weight_blob.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "math/half.h"
#include "mil/packed_weights.h"

namespace tovira::mil {
namespace {

// Expected in the first four bytes of a metadata record; another value means the offset does not
// point at one.
constexpr std::uint32_t sentinel = 0xDEADBEEF;
// Serves as the length of the header and of a record, and as the alignment that record and data
// offsets must have.
constexpr std::size_t recordSize = 64;

// A matrix of 16-bit floats stays in 16 bits, expanded a few rows at a time
// by the products that read it (half the memory of 32-bit floats; any other
// reader has it expanded once at load). Vectors, biases and norms, are
// decoded whole.
bool keptHalf(const Shape& shape) { return shape.size() >= 2 && elementCount(shape) > 0; }

// Goes through memcpy rather than a pointer cast, so it breaks no alignment or aliasing rule. The
// bytes are taken in the machine's own order.
template <class T>
T load(const std::uint8_t* at) {
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

// The storage's type codes.
bool typeOfCode(std::uint32_t code, DataType& type) {
    // An unknown code leaves `type` unwritten, so the result must be tested first; read() throws
    // on false before it looks at the type.
    switch (code) {
        case 1: type = DataType::fp16; return true;
        case 2: type = DataType::fp32; return true;
        case 3: type = DataType::uint8; return true;
        case 4: type = DataType::int8; return true;
        case 5: type = DataType::bf16; return true;
        case 6: type = DataType::int16; return true;
        case 7: type = DataType::uint16; return true;
        case 8: type = DataType::int4; return true;
        case 9: type = DataType::uint1; return true;
        case 10: type = DataType::uint2; return true;
        case 11: type = DataType::uint4; return true;
        case 12: type = DataType::uint3; return true;
        case 13: type = DataType::uint6; return true;
        case 14: type = DataType::int32; return true;
        case 15: type = DataType::uint32; return true;
        default: return false;
    }
}

}  // namespace

int storedBits(DataType type) {
    switch (type) {
        case DataType::fp16: case DataType::bf16: case DataType::int16: case DataType::uint16: return 16;
        case DataType::fp32: case DataType::int32: case DataType::uint32: return 32;
        case DataType::int8: case DataType::uint8: return 8;
        case DataType::int4: case DataType::uint4: return 4;
        case DataType::uint1: return 1;
        case DataType::uint2: return 2;
        case DataType::uint3: return 3;
        case DataType::uint6: return 6;
        // The types that end here have no code in typeOfCode() either, so read() rejects them as a
        // mismatch before a width of 0 could be used.
        default: return 0;
    }
}

// The destructor does not run when a constructor throws, so a failure after the file is opened or
// mapped must release what is held before it throws.
WeightBlob::WeightBlob(const std::filesystem::path& file) : file_(file) {
    // Never waits on a pipe put in the file's place; a regular file reads the same.
    const int descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0) throw WeightFileError("the weight file cannot be opened: " + std::string(std::strerror(errno)));
    struct stat status {};
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(descriptor);
        throw WeightFileError("the weight file is not a regular file");
    }
    const auto size = std::size_t(status.st_size);
    // Must come before the mapping is used: the version is read at byte 4, and mmap refuses a
    // length of zero.
    if (size < recordSize) {
        ::close(descriptor);
        throw WeightFileError("the weight file is shorter than its header");
    }
    // A mapping outlives its descriptor, so the descriptor is closed at once whether or not
    // mapping worked.
    void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, descriptor, 0);
    ::close(descriptor);
    if (mapped == MAP_FAILED) throw WeightFileError("the weight file cannot be mapped: " + std::string(std::strerror(errno)));
    // The constants are read front to back, each once.
    ::madvise(mapped, size, MADV_SEQUENTIAL);
    bytes_ = {static_cast<const std::uint8_t*>(mapped), size};
    const auto version = load<std::uint32_t>(bytes_.data() + 4);
    if (version != 2) {
        ::munmap(mapped, size);
        throw WeightFileError("the weight file is of storage version " + std::to_string(version) + ", not 2");
    }
}

// Copying is deleted, so one object owns the mapping and it is unmapped once.
WeightBlob::~WeightBlob() { ::munmap(const_cast<std::uint8_t*>(bytes_.data()), bytes_.size()); }

Tensor WeightBlob::read(std::uint64_t offset, DataType type, const Shape& shape, bool smallIntegersAsBytes) const {
    const std::string where = " (record at offset " + std::to_string(offset) + ")";
    if (offset % recordSize != 0) throw WeightFileError("a record off a 64-byte boundary" + where);
    // The comparison with the size comes before the subtraction, which is unsigned and would wrap
    // for an offset past the end. In a file of 256 bytes the last accepted offset is 192, where
    // exactly one record still fits.
    if (offset < recordSize || offset > bytes_.size() || bytes_.size() - offset < recordSize)
        throw WeightFileError("a record outside the weight file" + where);
    const std::uint8_t* record = bytes_.data() + offset;
    if (load<std::uint32_t>(record) != sentinel) throw WeightFileError("a record without its sentinel" + where);
    // Record layout: sentinel at byte 0, type code at 4, data size at 8, and at 16 the data's
    // offset from the start of the file.
    const auto code = load<std::uint32_t>(record + 4);
    const auto sizeInBytes = load<std::uint64_t>(record + 8);
    const auto dataOffset = load<std::uint64_t>(record + 16);
    DataType stored;
    if (!typeOfCode(code, stored)) throw WeightFileError("an unknown type code " + std::to_string(code) + where);
    // The program may name unsigned data as signed and the other way round
    // only where the bits are the same; anything else is another constant.
    if (stored != type) throw WeightFileError("data of type " + nameOf(stored) + " where the program says " + nameOf(type) + where);
    // Again ordered so that the subtraction cannot wrap. Data ending exactly at the end of the
    // file passes.
    if (dataOffset % recordSize != 0 || dataOffset > bytes_.size() || bytes_.size() - dataOffset < sizeInBytes)
        throw WeightFileError("data outside the weight file" + where);
    for (const auto dim : shape)
        if (dim < 0) throw WeightFileError("a constant of an open shape" + where);
    const std::size_t count = elementCount(shape);
    const int bits = storedBits(type);
    // Bits are rounded up to whole bytes: 5 elements of uint3 take 15 bits, so 2 bytes. The size
    // must match exactly, which keeps the decoding loops, bounded by `count`, inside the checked
    // range.
    const std::uint64_t needed = (std::uint64_t(count) * std::uint64_t(bits) + 7) / 8;
    if (sizeInBytes != needed)
        throw WeightFileError(std::to_string(sizeInBytes) + " bytes of data where the shape " + describe(shape) + " of " +
                              nameOf(type) + " needs " + std::to_string(needed) + where);
    const std::uint8_t* data = bytes_.data() + dataOffset;
    // Once decoded, the constant's pages of the file are dropped, so that a
    // load holds the decoded constants and not the whole file beside them
    // (a later read of the same data maps it again from the file).
    struct DropPages {
        const std::uint8_t* begin;
        std::size_t size;
        ~DropPages() {
            // Rounds the start up and the end down, so only pages wholly inside this constant go
            // and neighbours keep theirs. With 4096-byte pages, data from 5056 to 15056 drops just
            // 8192 to 12288. The destructor runs on leaving read(), after the elements are copied.
            const auto page = std::uintptr_t(::sysconf(_SC_PAGESIZE));
            const auto first = (std::uintptr_t(begin) + page - 1) / page * page;
            const auto last = (std::uintptr_t(begin) + size) / page * page;
            if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
        }
    } drop{data, std::size_t(sizeInBytes)};

    // Only fp16 takes this path; bf16 matrices are widened to floats below. keptHalf() rules out
    // an empty shape, so the division by `rows` has no zero divisor.
    if (type == DataType::fp16 && keptHalf(shape)) {
        PackedWeights half;
        half.kind = PackedWeights::Kind::half;
        half.rows = std::size_t(shape[0]);
        // Dimensions after the first are folded into the columns: shape 8 x 3 x 4 becomes 8 rows
        // of 12.
        half.columns = count / half.rows;
        half.halves.resize(count);
        std::memcpy(half.halves.data(), data, count * 2);
        Tensor packed = packedTensor(shape, std::move(half));
        packed.type = type;
        return packed;
    }
    Tensor tensor;
    tensor.type = type;
    tensor.shape = shape;
    if (isFloating(type)) {
        // This resize() leaves the floats unset, so each branch below has to write all `count` of
        // them.
        tensor.floats.resize(count);
        float* out = tensor.floats.data();
        if (type == DataType::fp32) {
            std::memcpy(out, data, count * 4);
        } else if (type == DataType::fp16) {
            for (std::size_t i = 0; i < count; ++i) out[i] = math::fp16ToFloat(load<std::uint16_t>(data + 2 * i));
        } else {
            for (std::size_t i = 0; i < count; ++i) out[i] = math::bf16ToFloat(load<std::uint16_t>(data + 2 * i));
        }
        return tensor;
    }
    if (smallIntegersAsBytes && bits <= 8) {
        if (bits == 8) {
            // Signed and unsigned bytes are copied alike; Tensor::integerAt() applies the sign
            // later, from the tensor's type.
            tensor.bytes.assign(data, data + count);
            return tensor;
        }
        tensor.bytes.resize(count);
        std::uint8_t* out = tensor.bytes.data();
        if (bits == 4) {
            // Two to a byte, the lower nibble first; int4 as a byte's two's complement.
            const bool sign = type == DataType::int4;
            for (std::size_t i = 0; i < count; ++i) {
                const unsigned value = (data[i / 2] >> (4 * (i % 2))) & 15u;
                // Filling the upper nibble extends the sign: 9 becomes 0xf9, which reads as -7 in
                // a signed byte.
                out[i] = std::uint8_t(sign && value >= 8 ? value | 0xf0u : value);
            }
        } else {
            // An element of fewer bits lies within two neighbouring bytes.
            const unsigned mask = (1u << bits) - 1;
            for (std::size_t i = 0; i < count; ++i) {
                const std::size_t bit = i * std::size_t(bits), byte = bit / 8;
                // The last element may end in the last byte, so the following byte is read only if
                // it belongs to the data, and counts as 0 otherwise.
                const unsigned low = data[byte], high = byte + 1 < sizeInBytes ? data[byte + 1] : 0u;
                // Element 5 of uint3 starts at bit 15: byte 1 shifted by 7 gives its lowest bit,
                // and byte 2 the other two.
                out[i] = std::uint8_t(((low | high << 8) >> (bit % 8)) & mask);
            }
        }
        return tensor;
    }
    tensor.ints.resize(count);
    std::int64_t* out = tensor.ints.data();
    // Each element is loaded in its own signed or unsigned type first, so that widening to 64 bits
    // extends the sign or fills with zeros correctly.
    switch (type) {
        case DataType::int8: for (std::size_t i = 0; i < count; ++i) out[i] = std::int8_t(data[i]); break;
        case DataType::uint8: for (std::size_t i = 0; i < count; ++i) out[i] = data[i]; break;
        case DataType::int16: for (std::size_t i = 0; i < count; ++i) out[i] = load<std::int16_t>(data + 2 * i); break;
        case DataType::uint16: for (std::size_t i = 0; i < count; ++i) out[i] = load<std::uint16_t>(data + 2 * i); break;
        case DataType::int32: for (std::size_t i = 0; i < count; ++i) out[i] = load<std::int32_t>(data + 4 * i); break;
        case DataType::uint32: for (std::size_t i = 0; i < count; ++i) out[i] = load<std::uint32_t>(data + 4 * i); break;
        default: {
            // Packed sub-byte elements, lowest bits first.
            for (std::size_t i = 0; i < count; ++i) {
                // Gathers the element bit by bit, so it may cross a byte boundary: element 1 of
                // uint6 takes bits 6 and 7 of byte 0, then bits 0 to 3 of byte 1.
                std::uint64_t value = 0;
                const std::uint64_t first = std::uint64_t(i) * bits;
                for (int b = 0; b < bits; ++b) {
                    const std::uint64_t bit = first + b;
                    value |= std::uint64_t((data[bit / 8] >> (bit % 8)) & 1u) << b;
                }
                out[i] = type == DataType::int4 && value >= 8 ? std::int64_t(value) - 16 : std::int64_t(value);
            }
        }
    }
    return tensor;
}

}  // namespace tovira::mil
