#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "mil/tensor.h"

namespace tovira::mil {

// The declared type of a value: element type and shape, a dimension of -1
// where the program leaves it open ("?").
struct TensorType {
    DataType type = DataType::fp32;
    Shape shape;
};

// Where a constant's data lies in the weight file: the offset of its
// metadata record.
struct BlobReference {
    std::string path;
    std::uint64_t offset = 0;
};

// What an operation is given for one of its arguments: a value by name, a
// literal, constant data in the weight file, or a list of these.
struct Argument {
    enum class Kind { name, literal, blob, list };
    Kind kind = Kind::name;
    std::string name;
    std::shared_ptr<const Tensor> literal;
    TensorType blobType;
    BlobReference blob;
    std::vector<Argument> items;
};

using NamedArgument = std::pair<std::string, Argument>;
using NamedType = std::pair<std::string, TensorType>;

struct Operation {
    std::string op;
    std::vector<NamedType> outputs;
    std::vector<NamedArgument> arguments;
    // The bracketed attributes after the call: its name, and a constant's value.
    std::vector<NamedArgument> attributes;
    int line = 0;

    const Argument* argument(const std::string& name) const;
    const Argument* attribute(const std::string& name) const;
};

struct Function {
    std::string name;
    std::vector<NamedType> inputs;
    std::vector<Operation> operations;
    std::vector<std::string> outputs;
};

struct Program {
    std::string version;
    std::vector<Function> functions;
};

// A program text that does not follow the grammar: the line and what was
// wrong.
class ProgramSyntaxError : public std::runtime_error {
public:
    ProgramSyntaxError(int line, const std::string& message);
    int line() const { return line_; }

private:
    int line_;
};

// Reads the text of a compiled program (`model.mil`) in either spelling:
// `tensor<string, []>("x")` literals of the older compilers, `string("x")`
// short scalars of the newer ones.
Program parseProgram(const std::string& text);

}  // namespace tovira::mil
