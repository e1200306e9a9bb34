#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "mil/op_inputs.h"
#include "mil/program.h"
#include "mil/tensor.h"
#include "mil/weight_blob.h"

namespace tovira::math {
class ThreadPool;
}

namespace tovira::mil {

// One compiled program (a `.mlmodelc` folder) ready to run: its text read,
// every name resolved, every operation and argument known, its constants
// read from the weight file and the compressed ones decoded. Anything the
// interpreter cannot run exactly fails the load, naming the operation, its
// output and the file; nothing is guessed.
class Model {
public:
    using Values = std::map<std::string, Tensor>;

    // Throws SpeechToolkitError (modelInvalid). `pool` runs the kernels that
    // split across threads; it must outlive the model.
    static std::unique_ptr<Model> load(const std::filesystem::path& folder, math::ThreadPool* pool = nullptr,
                                       ProductArithmetic arithmetic = ProductArithmetic::integer);
    // The same from program text, with weight files under `folder`.
    static std::unique_ptr<Model> fromText(const std::string& text, const std::filesystem::path& folder,
                                           math::ThreadPool* pool = nullptr,
                                           ProductArithmetic arithmetic = ProductArithmetic::integer);

    // Some of the program's outputs, and the operations they need: a run
    // for them skips every other one.
    class Selection {
    private:
        friend class Model;
        const Model* model = nullptr;
        std::vector<std::size_t> outputs;
        std::vector<bool> steps;
    };
    // Throws SpeechToolkitError for a name that is not an output.
    Selection select(const std::vector<std::string>& outputs) const;

    // Runs the program on named inputs and returns its outputs by name (the
    // selected ones only). Throws SpeechToolkitError for an input of a
    // wrong type or shape, or an operation whose values do not fit (naming
    // it); std::invalid_argument for a selection of another model.
    Values run(const Values& inputs) const;
    Values run(const Values& inputs, const Selection& selection) const;

    // Frees the blocks of tensor data runs keep for the next run.
    void releaseScratch() const { scratch_.release(); }

    const std::vector<NamedType>& inputs() const { return inputs_; }
    const std::vector<NamedType>& outputs() const { return outputs_; }
    const TensorType* inputType(const std::string& name) const;
    const TensorType* outputType(const std::string& name) const;

private:
    struct Reference {
        bool isList = false;
        // Whether the kernel takes the argument's packed weights as they are.
        bool packed = false;
        std::vector<std::size_t> slots;
    };
    struct Step {
        const OpDefinition* definition = nullptr;
        std::string op;
        int line = 0;
        std::vector<std::pair<std::string, Reference>> arguments;
        std::vector<NamedType> outputs;
        std::vector<std::size_t> outputSlots;
        // Slots whose last reader this step is.
        std::vector<std::size_t> release;
        // The program's next step, an activation this one's kernel applies
        // to its result (OpDefinition::activations).
        math::Activation activation = math::Activation::none;
    };

    Model() = default;
    void build(Function function);
    void fuseActivations(const Function& function, const std::unordered_map<std::string, std::size_t>& slots);
    void takeConstantInputs(Operation& operation, const OpDefinition& definition) const;
    // `forDecoder`: read for a decoder of compressed weights at load, which
    // takes small integers as bytes.
    std::shared_ptr<const Tensor> blobConstant(const Argument& argument, const Operation& operation, bool forDecoder = false);
    [[noreturn]] void fail(const Operation& operation, const std::string& detail) const;
    [[noreturn]] void fail(const Step& step, const std::string& detail) const;
    void check(const TensorType& declared, const Tensor& value, const std::string& what) const;

    std::filesystem::path file_;
    std::filesystem::path folder_;
    math::ThreadPool* pool_ = nullptr;
    ProductArithmetic arithmetic_ = ProductArithmetic::integer;
    std::map<std::string, std::unique_ptr<WeightBlob>> blobs_;
    std::vector<NamedType> inputs_;
    std::vector<NamedType> outputs_;
    std::vector<std::size_t> inputSlots_;
    std::vector<std::size_t> outputSlots_;
    std::vector<std::shared_ptr<const Tensor>> constants_;
    std::vector<Step> steps_;
    // For every slot a step's output or an input fills, its place among
    // the values a run holds; the count of those.
    std::vector<std::size_t> runSlots_;
    std::size_t runValues_ = 0;
    Selection everything_;
    mutable TensorBlockCache scratch_;
};

// Whether a value fits a declared type: the same kind of element (floating,
// integer, string) and every fixed dimension equal.
bool fits(const TensorType& declared, const Tensor& value);

}  // namespace tovira::mil
