// The compressed constants, decoded once when a model loads.
#include <algorithm>
#include <cmath>

#include "mil/op_inputs.h"
#include "mil/packed_weights.h"

namespace tovira::mil {
namespace {

// Integer data as one byte an element, when every value fits int8 (or, when
// not, uint8); the rows are the first dimension.
bool byteCodes(const Tensor& data, PackedWeights& packed) {
    // False sends the caller to its element-by-element path. Refusing empty data here also keeps
    // the row count from being zero in the division below.
    if (data.isFloat() || data.type == DataType::string || data.rank() == 0 || data.count() == 0) return false;
    packed.rows = std::size_t(data.shape[0]);
    packed.columns = data.count() / packed.rows;
    if (!data.bytes.empty()) {
        // Bytes as the file has them: of a signed type, or unsigned ones
        // that are signed ones too when none is above 127.
        const bool signedType = data.type == DataType::int8 || data.type == DataType::int4;
        packed.signedCodes = signedType || *std::max_element(data.bytes.begin(), data.bytes.end()) <= 127;
        packed.codes = data.bytes;
        return true;
    }
    const auto [low, high] = std::minmax_element(data.ints.begin(), data.ints.end());
    packed.signedCodes = *low >= -128 && *high <= 127;
    // A range such as -1 to 200 fits neither byte type, so it cannot be packed.
    if (!packed.signedCodes && (*low < 0 || *high > 255)) return false;
    const std::size_t count = data.count();
    packed.codes.resize(count);
    // Keeps the two's complement byte: -3 is stored as 253, and signedCodes records that it stands
    // for -3.
    for (std::size_t i = 0; i < count; ++i) packed.codes[i] = std::uint8_t(data.ints[i] & 0xff);
    return true;
}

// Yields scale · (q - zero point). The result stays packed when each row has a single scale and
// zero point and the values fit a byte; otherwise it is expanded to floats here.
Tensor affineDequantize(const OpInputs& in) {
    const Tensor& data = in.tensor("quantized_data");
    const Tensor& zero = in.tensor("zero_point");
    const Tensor& scale = in.tensor("scale");
    if (data.isFloat() || data.type == DataType::string) throw OpError("quantized data that is not integer");
    if (!scale.isFloat()) throw OpError("a scale that is not floating");
    const auto axis = std::size_t(normalizedAxis(in.integer("axis", 0), data.rank()));
    // The number of consecutive elements that share one position on the axis.
    std::size_t inner = 1;
    for (std::size_t d = axis + 1; d < data.rank(); ++d) inner *= std::size_t(data.shape[d]);
    const auto length = std::size_t(data.shape[axis]);
    for (const Tensor* p : {&zero, &scale})
        if (p->rank() > 1 || (p->count() != 1 && p->count() != length))
            throw OpError("a scale or zero point that is neither one value nor one per entry of the axis");
    PackedWeights packed;
    // Parameters along another axis would change within a row, which one group per row cannot
    // express; single values suit whatever axis is given. byteCodes comes last because it copies
    // the data.
    if ((axis == 0 || (scale.count() == 1 && zero.count() == 1)) && byteCodes(data, packed)) {
        packed.groupSize = packed.columns;
        for (std::size_t row = 0; row < packed.rows; ++row) {
            // A single scale or zero point is repeated, so both lists end up with one entry per
            // row.
            packed.scales.push_back(float(scale.at(scale.count() == 1 ? 0 : row)));
            packed.offsets.push_back(float(zero.at(zero.count() == 1 ? 0 : row)));
        }
        return packedTensor(data.shape, std::move(packed));
    }
    Tensor out = Tensor::floating(data.shape);
    for (std::size_t i = 0; i < data.count(); ++i) {
        // For shape [2, 3, 4] and axis 1, inner is 4 and length 3: element 17 gives 17 / 4 = 4,
        // and 4 % 3 = 1, its position on the axis.
        const std::size_t k = (i / inner) % length;
        const double z = zero.at(zero.count() == 1 ? 0 : k);
        const double s = scale.at(scale.count() == 1 ? 0 : k);
        // Computed in double and rounded to float once, at the end.
        out.floats[i] = float(s * (double(data.integerAt(i)) - z));
    }
    return out;
}

// The block of each element along each axis, for per-block parameters of
// `parameterShape` over data of `shape`.
std::vector<std::size_t> blockSizes(const Shape& shape, const Shape& parameterShape, const char* what) {
    if (parameterShape.size() != shape.size()) throw OpError(std::string(what) + " of another rank than the data's");
    std::vector<std::size_t> sizes(shape.size());
    for (std::size_t d = 0; d < shape.size(); ++d) {
        // The test for zero or less comes first, so the remainder never divides by zero.
        if (parameterShape[d] <= 0 || shape[d] % parameterShape[d])
            throw OpError(std::string(what) + " " + describe(parameterShape) + " that does not divide " + describe(shape));
        // Data of [8, 6] with parameters of [2, 3] gives blocks of 4 by 2 elements.
        sizes[d] = std::size_t(shape[d] / parameterShape[d]);
    }
    return sizes;
}

// Row-major index of the block that holds a flat element index. Shape [4, 6] with parameters [2,
// 3] has block sizes [2, 2]: element 15 is row 2, column 3, so block row 1, block column 1, index
// 1 · 3 + 1 = 4. No dimension may be zero, which holds when the element exists.
std::size_t blockIndex(std::size_t element, const Shape& shape, const std::vector<std::size_t>& sizes, const Shape& parameterShape) {
    std::size_t block = 0, rest = element, stride = elementCount(shape);
    for (std::size_t d = 0; d < shape.size(); ++d) {
        stride /= std::size_t(shape[d]);
        const std::size_t index = rest / stride;
        rest %= stride;
        block = block * std::size_t(parameterShape[d]) + index / sizes[d];
    }
    return block;
}

// Yields scale · (data - offset), with a missing offset counting as 0. As in affineDequantize, the
// result is packed where the parameters fit groups of a row and expanded otherwise.
Tensor blockwiseShiftScale(const OpInputs& in) {
    const Tensor& data = in.tensor("data");
    const Tensor& scale = in.tensor("scale");
    const Tensor* offset = in.optional("offset");
    if (data.type == DataType::string || !scale.isFloat()) throw OpError("blockwise data or scale of a wrong type");
    const auto sizes = blockSizes(data.shape, scale.shape, "a scale");
    // Equal shapes let one block index serve both the scale and the offset.
    if (offset && offset->shape != scale.shape) throw OpError("an offset of another shape than the scale's");
    // Blocks of rows and of the second axis are groups of a row's columns.
    bool rowGroups = true;
    // A split along a third or later axis would break a group into separate pieces of the
    // flattened row.
    for (std::size_t d = 2; d < scale.rank(); ++d) rowGroups = rowGroups && scale.shape[d] == 1;
    PackedWeights packed;
    if (rowGroups && byteCodes(data, packed)) {
        const std::size_t groups = scale.rank() > 1 ? std::size_t(scale.shape[1]) : 1;
        // Data of [4, 6, 5] with a scale of [2, 3, 1] has 30 columns in 3 groups of 10: two
        // entries of the second axis times five elements.
        packed.groupSize = packed.columns / groups;
        for (std::size_t row = 0; row < packed.rows; ++row)
            for (std::size_t g = 0; g < groups; ++g) {
                // Rows of one block repeat its parameters, so the packed form has a full set for
                // each row. With 2 rows to a block and 3 groups, row 3 and group 2 take entry 1 ·
                // 3 + 2 = 5.
                const std::size_t b = (row / sizes[0]) * groups + g;
                packed.scales.push_back(scale.floats[b]);
                packed.offsets.push_back(offset ? float(offset->at(b)) : 0.0f);
            }
        return packedTensor(data.shape, std::move(packed));
    }
    // Reached by floating data, integers too wide for a byte, empty data, and blocks that split a
    // later axis.
    Tensor out = Tensor::floating(data.shape);
    for (std::size_t i = 0; i < data.count(); ++i) {
        const std::size_t b = blockIndex(i, data.shape, sizes, scale.shape);
        const double shift = offset ? offset->at(b) : 0.0;
        out.floats[i] = float(scale.floats[b] * (data.at(i) - shift));
    }
    return out;
}

// The older form: one palette, indices packed into bytes, lowest bits first.
Tensor paletteOfBytes(const OpInputs& in) {
    const Tensor& lut = in.tensor("lut");
    const Tensor& indices = in.tensor("indices");
    const Shape shape = in.integers("shape");
    if (lut.rank() != 1 || lut.type == DataType::string) throw OpError("a palette that is not a vector");
    const std::size_t entries = lut.count();
    int bits = 0;
    while ((std::size_t(1) << bits) < entries) ++bits;
    // The loop stops at the first power of two that is not below the entry count, so six entries
    // give 3 bits and fail here as 8 differs from 6. Accepted sizes are the powers of two from 2
    // to 256.
    if ((std::size_t(1) << bits) != entries || bits < 1 || bits > 8) throw OpError("a palette of " + std::to_string(entries) + " entries");
    if (indices.isFloat() || indices.type == DataType::string) throw OpError("palette indices that are not bytes");
    for (const auto dim : shape)
        if (dim < 0) throw OpError("a negative dimension");
    const std::size_t count = elementCount(shape);
    // The byte count must be exactly the bits rounded up: 10 elements of 3 bits are 30 bits, hence
    // 4 bytes.
    if (indices.count() * 8 < count * std::size_t(bits) || indices.count() != (count * std::size_t(bits) + 7) / 8)
        throw OpError(std::to_string(indices.count()) + " bytes of indices for " + std::to_string(count) + " elements of " +
                      std::to_string(bits) + " bits");
    // An index of at most 8 bits lies within two neighbouring bytes.
    std::vector<std::uint8_t> codes(count);
    const std::size_t bytes = indices.count();
    const unsigned mask = (1u << bits) - 1;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t bit = i * std::size_t(bits), byte = bit / 8;
        const auto low = unsigned(indices.integerAt(byte) & 0xff);
        // Past the last byte zero stands in; the size check has made sure that the last index ends
        // within the data.
        const unsigned high = byte + 1 < bytes ? unsigned(indices.integerAt(byte + 1) & 0xff) : 0u;
        // With 3 bits, element 2 starts at bit 6 of byte 0: it takes that byte's top two bits and
        // the lowest bit of the next. Bytes 0xC0 and 0x01 join to 0x1C0, and shifted by 6 give 7.
        codes[i] = std::uint8_t(((low | high << 8) >> (bit % 8)) & mask);
    }
    // No index needs a range check on either path: the mask keeps it below 2^bits, which equals
    // the number of entries.
    if (lut.isFloat() && !shape.empty() && count > 0) {
        PackedWeights packed;
        packed.kind = PackedWeights::Kind::palette;
        packed.rows = std::size_t(shape[0]);
        packed.columns = count / packed.rows;
        packed.codes = std::move(codes);
        packed.entries = entries;
        // One palette serves the whole tensor.
        packed.rowsPerPalette = packed.rows;
        packed.palettes.assign(lut.floats.begin(), lut.floats.end());
        return packedTensor(shape, std::move(packed));
    }
    // Integer palettes are expanded in their own type; floating ones come here only for a scalar
    // or empty shape.
    Tensor out = lut.isFloat() ? Tensor::floating(shape) : Tensor::integer(shape, {}, lut.type);
    for (std::size_t i = 0; i < count; ++i) {
        if (lut.isFloat())
            out.floats[i] = lut.floats[codes[i]];
        else
            out.ints[i] = lut.integerAt(codes[i]);
    }
    return out;
}

// The newer form: per-block palettes of single values or vectors.
Tensor paletteOfBlocks(const OpInputs& in) {
    const Tensor& lut = in.tensor("lut");
    const Tensor& indices = in.tensor("indices");
    if (indices.isFloat() || indices.type == DataType::string) throw OpError("palette indices that are not integers");
    if (lut.rank() != indices.rank() + 2 || !lut.isFloat()) throw OpError("a palette of rank " + std::to_string(lut.rank()) + " for indices of rank " + std::to_string(indices.rank()));
    const std::size_t rank = indices.rank();
    // The palette's shape is the block count along each axis of the indices, then entries, then
    // vector length. A palette of [2, 1, 16, 1] for indices of [8, 32] gives every four rows their
    // own 16 values.
    const Shape blocks(lut.shape.begin(), lut.shape.begin() + std::ptrdiff_t(rank));
    const auto entries = std::size_t(lut.shape[rank]);
    const auto vector = std::size_t(lut.shape[rank + 1]);
    const auto sizes = blockSizes(indices.shape, blocks, "palettes");
    std::size_t axis = 0;
    Shape shape = indices.shape;
    if (vector > 1) {
        if (!in.has("vector_axis")) throw OpError("vector palettes without their axis");
        axis = std::size_t(normalizedAxis(in.integer("vector_axis", 0), rank));
        // Each index expands to `vector` neighbours along this axis, so the output is longer there
        // while the indices keep their shape.
        shape[axis] *= std::int64_t(vector);
    }
    // The packed form holds one byte per index and one palette per run of rows, so vectors,
    // palettes above 256 entries and palettes that change within a row are expanded below.
    bool rowPalettes = vector == 1 && entries <= 256 && rank > 0 && indices.count() > 0;
    for (std::size_t d = 1; d < rank; ++d) rowPalettes = rowPalettes && blocks[d] == 1;
    if (rowPalettes) {
        PackedWeights packed;
        packed.kind = PackedWeights::Kind::palette;
        packed.rows = std::size_t(shape[0]);
        packed.columns = indices.count() / packed.rows;
        packed.entries = entries;
        packed.rowsPerPalette = sizes[0];
        packed.palettes.assign(lut.floats.begin(), lut.floats.end());
        packed.codes.resize(indices.count());
        for (std::size_t i = 0; i < indices.count(); ++i) {
            const std::int64_t index = indices.integerAt(i);
            // Unlike in paletteOfBytes, no mask bounds the index, so it is checked before it is
            // narrowed to a byte.
            if (index < 0 || std::size_t(index) >= entries) throw OpError("a palette index past its palette");
            packed.codes[i] = std::uint8_t(index);
        }
        return packedTensor(shape, std::move(packed));
    }
    Tensor out = Tensor::floating(shape);
    const auto outStrides = stridesOf(shape);
    const auto indexStrides = stridesOf(indices.shape);
    for (std::size_t i = 0; i < indices.count(); ++i) {
        const std::int64_t index = indices.integerAt(i);
        if (index < 0 || std::size_t(index) >= entries) throw OpError("a palette index past its palette");
        const auto entry = std::size_t(index);
        const std::size_t block = blockIndex(i, indices.shape, sizes, blocks);
        // Palettes lie block after block, entry after entry: with 16 entries of 2 values, block 1
        // and entry 3 start at (16 + 3) · 2 = 38.
        const float* values = lut.floats.data() + (block * entries + entry) * vector;
        std::size_t target = 0, rest = i;
        for (std::size_t d = 0; d < rank; ++d) {
            const std::size_t k = rest / indexStrides[d];
            rest %= indexStrides[d];
            // Moves the position from the indices' shape to the output's. Indices of [2, 3] with
            // vectors of 2 on axis 0 give an output of [4, 3]: element 4, at row 1 and column 1,
            // lands at 2 · 3 + 1 = 7, and its second value one row on, at 10.
            target += (vector > 1 && d == axis ? k * vector : k) * outStrides[d];
        }
        // The stride is looked up for vectors alone, since a scalar output has no axis to look up.
        for (std::size_t v = 0; v < vector; ++v) out.floats[target + v * (vector > 1 ? outStrides[axis] : 0)] = values[v];
    }
    return out;
}

}  // namespace

void addConstantOps(OpTable& table) {
    table["constexpr_affine_dequantize"] = OpDefinition{{"quantized_data", "zero_point", "scale", "axis"}, {},
                                                  [](const OpInputs& in) { return one(affineDequantize(in)); }, true};
    table["constexpr_blockwise_shift_scale"] = OpDefinition{{"data", "scale"}, {"offset"},
                                                      [](const OpInputs& in) { return one(blockwiseShiftScale(in)); }, true};
    // Both palette forms share this name; the presence of `shape` tells them apart, because the
    // newer form takes its shape from the indices.
    table["constexpr_lut_to_dense"] = OpDefinition{{"lut", "indices"}, {"shape", "vector_axis"}, [](const OpInputs& in) {
                                                 return one(in.has("shape") ? paletteOfBytes(in) : paletteOfBlocks(in));
                                             }, true};
    table["constexpr_cast"] = OpDefinition{{"source_val", "output_dtype"}, {}, [](const OpInputs& in) {
                                         const Tensor& source = in.tensor("source_val");
                                         const std::string type = in.text("output_dtype", "");
                                         // A missing type reads as an empty string and is refused
                                         // like an unsupported one.
                                         if (!source.isFloat() || (type != "fp32" && type != "fp16"))
                                             throw OpError("a constant cast to '" + type + "'");
                                         // The values pass through as they are for both types; a
                                         // cast to fp16 does not round them.
                                         return one(source);
                                     }, true, {"source_val"}};
}

}  // namespace tovira::mil
