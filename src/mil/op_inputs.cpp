/*
 * Looks up an operation's arguments by name and converts them to the C++ types kernels use, with
 * shape and threading helpers and the table of operations alongside. The scalar readers go through
 * `optional`, so an absent argument gives the caller's default while a list throws; `integers`
 * goes through `tensor`, which insists on a value. Arguments that do not fit throw OpError.
 * Tensors are handed out as pointers or references to storage that OpInputs does not own.
 */
#include "mil/op_inputs.h"

#include <cmath>

#include "math/thread_pool.h"

namespace tovira::mil {

// Linear search by name: the first match wins if a name occurs twice. The pointer leads into the
// span given to the constructor, so it lasts only as long as that storage.
const OpInputs::Value* OpInputs::find(const std::string& name) const {
    for (const Value& value : values_)
        if (*value.name == name) return &value;
    return nullptr;
}

const Tensor& OpInputs::tensor(const std::string& name) const {
    const Value* value = find(name);
    if (!value || value->isList || !value->single) throw OpError("the argument '" + name + "' is missing");
    return *value->single;
}

// Null means absent, and also a single value whose pointer is null; a list throws instead of
// passing for absent.
const Tensor* OpInputs::optional(const std::string& name) const {
    const Value* value = find(name);
    if (!value) return nullptr;
    if (value->isList) throw OpError("the argument '" + name + "' is a list where one value is meant");
    return value->single;
}

std::vector<const Tensor*> OpInputs::list(const std::string& name) const {
    const Value* value = find(name);
    if (!value) throw OpError("the argument '" + name + "' is missing");
    // A single value reads as a list of one, so kernels taking several values need no separate
    // case.
    if (!value->isList) return {value->single};
    return {value->list.begin(), value->list.end()};
}

bool OpInputs::flag(const std::string& name, bool fallback) const {
    const Tensor* value = optional(name);
    if (!value) return fallback;
    // Integer types are accepted beside booleans, and any nonzero value counts as true.
    if (value->count() != 1 || value->isFloat() || value->type == DataType::string)
        throw OpError("the argument '" + name + "' is not one boolean");
    return value->integerAt(0) != 0;
}

std::int64_t OpInputs::integer(const std::string& name, std::int64_t fallback) const {
    const Tensor* value = optional(name);
    if (!value) return fallback;
    if (value->count() != 1 || value->type == DataType::string) throw OpError("the argument '" + name + "' is not one integer");
    if (value->isFloat()) {
        const float f = value->floats[0];
        // A whole float such as 3.0 is taken as 3, while 2.5 throws. NaN throws too, since it
        // never equals itself.
        if (f != std::floor(f)) throw OpError("the argument '" + name + "' is not an integer");
        return std::int64_t(f);
    }
    return value->integerAt(0);
}

double OpInputs::real(const std::string& name, double fallback) const {
    const Tensor* value = optional(name);
    if (!value) return fallback;
    if (value->count() != 1 || value->type == DataType::string) throw OpError("the argument '" + name + "' is not one number");
    return value->at(0);
}

std::string OpInputs::text(const std::string& name, const std::string& fallback) const {
    const Tensor* value = optional(name);
    if (!value) return fallback;
    if (value->type != DataType::string) throw OpError("the argument '" + name + "' is not a string");
    return value->text;
}

std::vector<std::int64_t> OpInputs::integers(const std::string& name) const {
    const Tensor& value = tensor(name);
    // Rank 0 passes, so a scalar comes back as a vector of one.
    if (value.type == DataType::string || value.rank() > 1) throw OpError("the argument '" + name + "' is not a vector of integers");
    std::vector<std::int64_t> result;
    if (!value.isFloat()) {
        for (std::size_t i = 0; i < value.count(); ++i) result.push_back(value.integerAt(i));
        return result;
    }
    for (const float f : value.floats) result.push_back(std::int64_t(f));
    return result;
}

std::vector<Tensor> one(Tensor tensor) {
    std::vector<Tensor> result;
    result.push_back(std::move(tensor));
    return result;
}

void parallel(const OpInputs& in, std::size_t count, const std::function<void(std::size_t, std::size_t)>& body,
              std::size_t grain) {
    // Below two grains the body runs once on the calling thread over the whole range; for a count
    // of zero it is not called at all.
    if (in.pool() && count >= 2 * grain)
        in.pool()->parallelFor(count, body, grain);
    else if (count > 0)
        body(0, count);
}

std::int64_t normalizedAxis(std::int64_t axis, std::size_t rank) {
    const auto r = std::int64_t(rank);
    // For rank 4 the valid axes are -4 to 3, and -1 becomes 3. Rank 0 has no valid axis, so each
    // one throws.
    if (axis < -r || axis >= r) throw OpError("the axis " + std::to_string(axis) + " is outside rank " + std::to_string(rank));
    return axis < 0 ? axis + r : axis;
}

Shape broadcastShapes(const Shape& a, const Shape& b) {
    const std::size_t rank = std::max(a.size(), b.size());
    Shape result(rank);
    for (std::size_t i = 0; i < rank; ++i) {
        // Shapes align at the right and the shorter is padded with leading 1s: {3, 1} with {2, 1,
        // 5} gives {2, 3, 5}.
        const std::int64_t da = i < rank - a.size() ? 1 : a[i - (rank - a.size())];
        const std::int64_t db = i < rank - b.size() ? 1 : b[i - (rank - b.size())];
        if (da != db && da != 1 && db != 1)
            throw OpError("the shapes " + describe(a) + " and " + describe(b) + " do not broadcast");
        result[i] = da == 1 ? db : da;
    }
    return result;
}

std::vector<std::size_t> stridesOf(const Shape& shape) {
    std::vector<std::size_t> strides(shape.size());
    std::size_t stride = 1;
    // Runs from the last dimension to the first, so {2, 3, 4} gives {12, 4, 1}. The test
    // decrements the unsigned index before use, which ends the loop cleanly at zero.
    for (std::size_t i = shape.size(); i-- > 0;) {
        strides[i] = stride;
        stride *= std::size_t(shape[i]);
    }
    return strides;
}

std::vector<std::size_t> broadcastStrides(const Shape& shape, const Shape& target) {
    const auto own = stridesOf(shape);
    std::vector<std::size_t> strides(target.size(), 0);
    // `shape` must not have more dimensions than `target`, or this unsigned difference wraps. {3,
    // 1} against {2, 3, 5} gives {0, 1, 0}: the zeros make a walk over the target reread the same
    // elements.
    const std::size_t shift = target.size() - shape.size();
    for (std::size_t i = 0; i < shape.size(); ++i) strides[i + shift] = shape[i] == 1 ? 0 : own[i];
    return strides;
}

const OpTable& operationTable() {
    // Built on the first call and shared afterwards; C++ makes this initialization run once even
    // when threads race to it.
    static const OpTable table = [] {
        OpTable built;
        addElementwiseOps(built);
        addShapeOps(built);
        addProductOps(built);
        addNormalizationOps(built);
        addRecurrentOps(built);
        addConstantOps(built);
        return built;
    }();
    return table;
}

}  // namespace tovira::mil
