#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "math/activations.h"
#include "mil/program.h"
#include "mil/tensor.h"

namespace tovira::math {
class ThreadPool;
}

namespace tovira::mil {

// What an operation cannot do with the values it was given (a shape that
// does not fit, a mode it does not have). The model adds the operation, its
// output and the file.
class OpError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// How the products of weights kept as 8-bit codes run: in integers, with
// the activations rounded to 127 steps a block (the fast way), or on the
// weights expanded to floats (what the integer products are measured
// against).
enum class ProductArithmetic { integer, floating };

// The values an operation runs on, by argument name.
class OpInputs {
public:
    // One argument: a single value, or a list of them (which may hold one).
    struct Value {
        const std::string* name = nullptr;
        const Tensor* single = nullptr;
        std::span<const Tensor* const> list;
        bool isList = false;
    };

    // `values` must outlive the operation's run.
    OpInputs(std::span<const Value> values, const std::vector<NamedType>& outputs, math::ThreadPool* pool,
             ProductArithmetic arithmetic = ProductArithmetic::integer,
             math::Activation activation = math::Activation::none)
        : values_(values), outputs_(outputs), pool_(pool), arithmetic_(arithmetic), activation_(activation) {}

    bool has(const std::string& name) const { return find(name) != nullptr; }
    // A single value; an OpError when it is absent or a list.
    const Tensor& tensor(const std::string& name) const;
    const Tensor* optional(const std::string& name) const;
    std::vector<const Tensor*> list(const std::string& name) const;

    // Scalars and vectors of constants, with a default for an absent one.
    bool flag(const std::string& name, bool fallback) const;
    std::int64_t integer(const std::string& name, std::int64_t fallback) const;
    double real(const std::string& name, double fallback) const;
    std::string text(const std::string& name, const std::string& fallback) const;
    std::vector<std::int64_t> integers(const std::string& name) const;

    const std::vector<NamedType>& outputs() const { return outputs_; }
    math::ThreadPool* pool() const { return pool_; }
    bool integerProducts() const { return arithmetic_ == ProductArithmetic::integer; }
    // What the kernel applies to its result before it is the step's output:
    // the program's next step, taken into this one (OpDefinition::activations).
    math::Activation activation() const { return activation_; }

private:
    const Value* find(const std::string& name) const;

    std::span<const Value> values_;
    const std::vector<NamedType>& outputs_;
    math::ThreadPool* pool_;
    ProductArithmetic arithmetic_;
    math::Activation activation_;
};

using Kernel = std::function<std::vector<Tensor>(const OpInputs&)>;

struct OpDefinition {
    std::vector<std::string> required;
    std::vector<std::string> optional;
    Kernel kernel;
    // Decoded once when the model loads (the compressed constants).
    bool atLoad = false;
    // Arguments the kernel reads as packed weights where a constant keeps
    // them so; every other argument is given float data.
    std::vector<std::string> packed = {};
    // Arguments it reads packed only where they are kept as 16-bit floats
    // (PackedWeights::Kind::half); weights packed another way are expanded
    // for it once, when the model loads.
    std::vector<std::string> halves = {};
    // Ops of one argument `x` this kernel can apply to its own result as it
    // puts it (OpInputs::activation): where the program's next step is one of
    // them on this step's only output alone, the model runs the two as one.
    std::vector<std::string> activations = {};
};

using OpTable = std::map<std::string, OpDefinition>;

// Every operation this interpreter runs, by its name in program text.
const OpTable& operationTable();

void addElementwiseOps(OpTable& table);
void addShapeOps(OpTable& table);
void addProductOps(OpTable& table);
void addNormalizationOps(OpTable& table);
void addRecurrentOps(OpTable& table);
void addConstantOps(OpTable& table);

// Helpers the kernels share.
// A kernel's only result (moved in: a braced list would copy it).
std::vector<Tensor> one(Tensor tensor);
// Calls body(begin, end) on ranges that cover [0, count), split over the
// pool's threads when the op has them and there are at least two ranges of
// `grain` items.
void parallel(const OpInputs& in, std::size_t count, const std::function<void(std::size_t, std::size_t)>& body,
              std::size_t grain = 1);
// Elementwise kernels split from this many elements on: below it a hand-out
// costs more than the loop.
constexpr std::size_t elementGrain = std::size_t(1) << 15;
std::int64_t normalizedAxis(std::int64_t axis, std::size_t rank);
Shape broadcastShapes(const Shape& a, const Shape& b);
// Row-major strides of `shape`, with 0 for a dimension of 1 that is
// broadcast to `target` (aligned at the right).
std::vector<std::size_t> broadcastStrides(const Shape& shape, const Shape& target);
std::vector<std::size_t> stridesOf(const Shape& shape);

}  // namespace tovira::mil
