/*
 * Turns a program's text and weight files into a list of steps and runs them over tensors. Loading
 * gives each value a numbered slot, decodes compressed constants at once, and makes the remaining
 * operations into steps; it then fuses activations, expands packed weights and plans when values
 * are freed. A run fills its own table of slots with the constants and the caller's inputs, then
 * executes the selected steps in program order, each reading what earlier ones left. Names and
 * arguments are checked while loading, so a run checks just inputs, shapes and kernel failures.
 * The slots and steps stay as loaded from run to run.
 */
#include "mil/model.h"

#include <algorithm>
#include <functional>
#include <set>
#include <stdexcept>
#include <unordered_map>

#include "base/files.h"
#include "mil/packed_weights.h"
#include "platform/speech_toolkit.h"

namespace tovira::mil {
namespace {

// The size is compared with this limit, 64 MiB, before the file is read, so an oversized file is
// refused without being brought into memory.
constexpr std::uintmax_t largestProgram = 64u << 20;

std::string quoted(const std::string& text) { return "«" + text + "»"; }

// Binds a step's arguments to their values: one entry of `values` an
// argument, the tensors of them all in `items` (which lists point into).
// Packed weights are expanded (into `expanded`, which must not move while
// the step runs) for an argument its kernel does not read packed.
template <class Arguments, class Lookup>
void bindArguments(const Arguments& arguments, Lookup&& lookup, std::vector<OpInputs::Value>& values,
                   std::vector<const Tensor*>& items, std::vector<std::unique_ptr<Tensor>>& expanded) {
    values.clear();
    items.clear();
    // The pointers are all gathered before any span is made. `items` may move as it grows, which
    // would leave spans made along the way pointing at freed storage.
    for (const auto& [name, reference] : arguments)
        for (const auto slot : reference.slots) {
            const Tensor* tensor = lookup(slot);
            if (tensor && tensor->packed && (!reference.packed || reference.isList)) {
                // Each expanded tensor has its own allocation, so pointers already in `items` stay
                // valid when `expanded` itself grows.
                expanded.push_back(std::make_unique<Tensor>(tensor->packed->dense(tensor->shape)));
                tensor = expanded.back().get();
            }
            items.push_back(tensor);
        }
    std::size_t at = 0;
    for (const auto& [name, reference] : arguments) {
        OpInputs::Value value;
        // The name is pointed to, not copied, so the step's arguments have to outlive the values
        // built from them.
        value.name = &name;
        value.isList = reference.isList;
        // An argument owns a consecutive stretch of `items`. For a plain argument followed by a
        // list of three, the spans start at 0 and 1 with lengths 1 and 3. `single` is set just for
        // the plain one.
        value.list = std::span<const Tensor* const>(items.data() + at, reference.slots.size());
        if (!reference.isList) value.single = items[at];
        at += reference.slots.size();
        values.push_back(value);
    }
}

bool named(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Compares storage kinds, not widths: a declared 16-bit float accepts any float tensor, and a
// declared int8 accepts int32 or boolean values.
bool sameKind(DataType declared, const Tensor& value) {
    if (declared == DataType::string) return value.type == DataType::string;
    if (isFloating(declared)) return value.isFloat();
    return !value.isFloat() && value.type != DataType::string;
}

}  // namespace

// A negative declared dimension accepts any size: {-1, 80} takes {37, 80} but not {37, 64} or
// {80}. Strings are matched by kind alone, with no look at the shape.
bool fits(const TensorType& declared, const Tensor& value) {
    if (!sameKind(declared.type, value)) return false;
    if (declared.type == DataType::string) return true;
    if (declared.shape.size() != value.rank()) return false;
    for (std::size_t d = 0; d < declared.shape.size(); ++d)
        if (declared.shape[d] >= 0 && declared.shape[d] != value.shape[d]) return false;
    return true;
}

std::unique_ptr<Model> Model::load(const std::filesystem::path& folder, math::ThreadPool* pool,
                                   ProductArithmetic arithmetic) {
    const auto file = folder / "model.mil";
    // The overload with an error code reports a missing file without throwing. The read below can
    // still fail afterwards, and both cases end as the same kind of error with the path in it.
    std::error_code error;
    const auto size = std::filesystem::file_size(file, error);
    if (error) throw SpeechToolkitError::modelInvalid(file, "файл програми " + file.string() + " не прочитано (" + error.message() + ")");
    if (size > largestProgram) throw SpeechToolkitError::modelInvalid(file, "файл програми " + file.string() + " завеликий");
    std::string text;
    try {
        text = Files::read(file);
    } catch (const std::exception& failure) {
        throw SpeechToolkitError::modelInvalid(file, "файл програми " + file.string() + " не прочитано (" + failure.what() + ")");
    }
    return fromText(text, folder, pool, arithmetic);
}

std::unique_ptr<Model> Model::fromText(const std::string& text, const std::filesystem::path& folder, math::ThreadPool* pool,
                                       ProductArithmetic arithmetic) {
    std::unique_ptr<Model> model(new Model());
    model->arithmetic_ = arithmetic;
    model->folder_ = folder;
    model->file_ = folder / "model.mil";
    model->pool_ = pool;
    Program program;
    try {
        // The parser knows the line but not the file, so its error is rewrapped here with both.
        program = parseProgram(text);
    } catch (const ProgramSyntaxError& error) {
        throw SpeechToolkitError::modelInvalid(model->file_, "у файлі " + model->file_.string() + ", рядок " +
                                                                 std::to_string(error.line()) + ", текст програми хибний: " +
                                                                 std::string(error.what()));
    }
    // Only `main` is built; other functions in the text are parsed and then left alone.
    const auto main = std::find_if(program.functions.begin(), program.functions.end(),
                                   [](const Function& function) { return function.name == "main"; });
    if (main == program.functions.end())
        throw SpeechToolkitError::modelInvalid(model->file_, "у файлі " + model->file_.string() + " немає функції main");
    // Constants of the same size come one after another while they are
    // decoded; their blocks go back to the system when the load ends.
    TensorBlockCache loading;
    // Declared after the cache it refers to, so it is destroyed first, while the cache still
    // exists.
    TensorBlockCache::Use use(loading);
    model->build(std::move(*main));
    return model;
}

// Throws in every case, and callers count on that: they go on to use what they have just checked
// without a return of their own. The first output's name helps to find the operation, with a dash
// when it has none.
void Model::fail(const Operation& operation, const std::string& detail) const {
    const std::string output = operation.outputs.empty() ? std::string("—") : operation.outputs.front().first;
    throw SpeechToolkitError::modelInvalid(file_, "у файлі " + file_.string() + ", рядок " + std::to_string(operation.line) +
                                                      ", операція " + quoted(operation.op) + " (вихід " + quoted(output) +
                                                      "): " + detail);
}

std::shared_ptr<const Tensor> Model::blobConstant(const Argument& argument, const Operation& operation, bool forDecoder) {
    const std::string prefix = "@model_path/";
    const std::string& path = argument.blob.path;
    if (path.compare(0, prefix.size(), prefix) != 0) fail(operation, "файл ваг поза пакетом: " + path);
    // The path is normalised before it is judged, so `a/../b.bin` becomes `b.bin` and is accepted,
    // while `a/../../b.bin` becomes `../b.bin` and is refused. An absolute remainder has to be
    // refused too, because joining it to the folder would discard the folder.
    const std::filesystem::path relative = std::filesystem::path(path.substr(prefix.size())).lexically_normal();
    if (relative.empty() || relative.is_absolute() || *relative.begin() == "..")
        fail(operation, "файл ваг поза пакетом: " + path);
    // The normalised path is the key, so different spellings of one file share one opened blob. It
    // is opened at the first constant that needs it and serves the rest of the load.
    auto& blob = blobs_[relative.string()];
    try {
        if (!blob) blob = std::make_unique<WeightBlob>(folder_ / relative);
        return std::make_shared<const Tensor>(
            blob->read(argument.blob.offset, argument.blobType.type, argument.blobType.shape, forDecoder));
    } catch (const WeightFileError& error) {
        fail(operation, "файл ваг " + (folder_ / relative).string() + " хибний: " + error.what());
    }
}

// Compiled programs give a compressed constant its inputs as bracketed
// attributes beside its name, with nothing in the call:
// `w = constexpr_affine_dequantize()[axis = int32(0), name = string("w"),
// quantized_data = tensor<int8, [4, 4]>(BLOBFILE(…)), …]`. Such inputs become
// the operation's arguments, as the hand-written spelling passes them.
void Model::takeConstantInputs(Operation& operation, const OpDefinition& definition) const {
    // Other operations keep their attributes, and `build` then refuses any it does not know.
    if (!definition.atLoad) return;
    std::vector<NamedArgument> kept;
    for (auto& [name, value] : operation.attributes) {
        if (name == "name") {
            kept.emplace_back(std::move(name), std::move(value));
            continue;
        }
        // An alias, not a copy: it has to be read before the move below empties the string.
        const std::string& input = name;
        if (operation.argument(input)) fail(operation, "вхід " + quoted(input) + " дано і аргументом, і атрибутом");
        operation.arguments.emplace_back(std::move(name), std::move(value));
    }
    operation.attributes = std::move(kept);
}

// Works in an order that matters: inputs and operations receive slots, steps are fused, and only
// then are output types, packed forms, release lists and run places derived, since all of these
// depend on the final list of steps.
void Model::build(Function function) {
    const OpTable& table = operationTable();
    // This comes before the readers are counted, so that inputs moved out of the attributes are
    // counted and checked like other arguments. An unknown operation is passed over here and
    // reported in the main loop below.
    for (Operation& operation : function.operations) {
        const auto found = table.find(operation.op);
        if (found != table.end()) takeConstantInputs(operation, found->second);
    }
    std::unordered_map<std::string, std::size_t> slots;
    // How many run-time steps read each slot, to free constants only the
    // load used and values after their last reader.
    auto define = [&](const std::string& name, const Operation* operation) {
        if (slots.count(name)) {
            if (operation) fail(*operation, "ім'я " + quoted(name) + " означено вдруге");
            throw SpeechToolkitError::modelInvalid(file_, "у файлі " + file_.string() + " вхід " + quoted(name) + " означено вдруге");
        }
        // The slot is the index into `constants_`, and a null entry there means that the value is
        // known only during a run. Program inputs and step outputs stay null; constants are filled
        // in by the caller.
        const std::size_t slot = constants_.size();
        slots.emplace(name, slot);
        constants_.push_back(nullptr);
        return slot;
    };
    // How many operations read each name, so that the raw data of a
    // compressed constant goes as soon as its decoder has read it: a large
    // program never holds all of its weights twice.
    std::unordered_map<std::string, int> readers;
    std::function<void(const Argument&)> count = [&](const Argument& argument) {
        if (argument.kind == Argument::Kind::name) ++readers[argument.name];
        for (const auto& item : argument.items) count(item);
    };
    for (const Operation& operation : function.operations)
        for (const auto& [name, value] : operation.arguments) count(value);
    // Being a program output counts as one more reader that is never taken off, so a constant that
    // is also an output survives the release after decoding.
    for (const auto& name : function.outputs) ++readers[name];
    for (const auto& [name, type] : function.inputs) {
        inputs_.emplace_back(name, type);
        inputSlots_.push_back(define(name, nullptr));
    }
    for (const Operation& operation : function.operations) {
        for (const auto& [name, value] : operation.attributes)
            if (name != "name" && name != "val") fail(operation, "невідомий атрибут " + quoted(name));
        if (operation.op == "const") {
            if (!operation.arguments.empty()) fail(operation, "стала з аргументами");
            const Argument* value = operation.attribute("val");
            if (!value || operation.outputs.size() != 1) fail(operation, "стала без значення");
            std::shared_ptr<const Tensor> constant;
            if (value->kind == Argument::Kind::literal)
                constant = value->literal;
            else if (value->kind == Argument::Kind::blob)
                constant = blobConstant(*value, operation);
            else
                fail(operation, "значення сталої не є літералом");
            // Checked at load, so that a constant of the wrong shape is reported at its own line
            // and not at some later step that reads it.
            if (!fits(operation.outputs[0].second, *constant))
                fail(operation, "значення сталої не відповідає її типу " + nameOf(operation.outputs[0].second.type) +
                                    describe(operation.outputs[0].second.shape));
            constants_[define(operation.outputs[0].first, &operation)] = constant;
            continue;
        }
        const auto found = table.find(operation.op);
        if (found == table.end()) fail(operation, "операція невідома цьому інтерпретатору");
        const OpDefinition& definition = found->second;
        // Refusing names the definition does not list means a misspelt optional argument stops the
        // load instead of being silently replaced by its default.
        for (const auto& [name, value] : operation.arguments)
            if (std::find(definition.required.begin(), definition.required.end(), name) == definition.required.end() &&
                std::find(definition.optional.begin(), definition.optional.end(), name) == definition.optional.end())
                fail(operation, "невідомий аргумент " + quoted(name));
        for (const auto& name : definition.required)
            if (!operation.argument(name)) fail(operation, "бракує аргументу " + quoted(name));

        Step step;
        step.definition = &definition;
        step.op = operation.op;
        step.line = operation.line;
        step.outputs = operation.outputs;
        // Turns false as soon as one named argument has a null slot. A released constant is null
        // as well, but it cannot be met here: its data goes only when the count of its readers has
        // reached zero.
        bool constant = true;
        // The slots of values written into the operation itself rather than
        // named, which no other operation reads.
        std::vector<std::size_t> inlineSlots;
        for (const auto& [name, value] : operation.arguments) {
            Reference reference;
            // A provisional answer: whether an argument in `halves` can really stay packed depends
            // on the constants behind it, which is settled after all steps are known.
            reference.packed = named(definition.packed, name) || named(definition.halves, name);
            auto resolve = [&](const Argument& item) {
                if (item.kind == Argument::Kind::name) {
                    const auto slot = slots.find(item.name);
                    if (slot == slots.end()) fail(operation, "ім'я " + quoted(item.name) + " не означено");
                    if (!constants_[slot->second]) constant = false;
                    reference.slots.push_back(slot->second);
                    return;
                }
                if (item.kind == Argument::Kind::list) fail(operation, "вкладений список аргументів");
                // A value written in place gets a slot without a name, so that binding and release
                // treat it like any other.
                const std::size_t slot = constants_.size();
                constants_.push_back(item.kind == Argument::Kind::blob ? blobConstant(item, operation, definition.atLoad)
                                                                       : item.literal);
                reference.slots.push_back(slot);
                inlineSlots.push_back(slot);
            };
            if (value.kind == Argument::Kind::list) {
                reference.isList = true;
                for (const auto& item : value.items) resolve(item);
            } else {
                resolve(value);
            }
            step.arguments.emplace_back(name, std::move(reference));
        }
        // Outputs are defined after the arguments are resolved, so an operation that names its own
        // output as an argument finds it undefined.
        for (const auto& [name, type] : operation.outputs) step.outputSlots.push_back(define(name, &operation));

        // Decoders run now and leave no step behind. Their results are stored as constants, so one
        // decoder may read what an earlier one produced.
        if (definition.atLoad) {
            if (!constant) fail(operation, "стиснена стала залежить від входів програми");
            std::vector<std::unique_ptr<Tensor>> expanded;
            std::vector<OpInputs::Value> values;
            std::vector<const Tensor*> items;
            bindArguments(step.arguments, [&](std::size_t slot) { return constants_[slot].get(); }, values, items, expanded);
            std::vector<Tensor> results;
            try {
                results = definition.kernel(OpInputs(values, step.outputs, pool_, arithmetic_));
            } catch (const OpError& error) {
                fail(operation, error.what());
            }
            if (results.size() != step.outputs.size()) fail(operation, "кількість виходів не та, що в програмі");
            for (std::size_t k = 0; k < results.size(); ++k) {
                if (!fits(step.outputs[k].second, results[k]))
                    fail(operation, "значення " + describe(results[k].shape) + " не відповідає оголошеному " +
                                        describe(step.outputs[k].second.shape));
                constants_[step.outputSlots[k]] = std::make_shared<const Tensor>(std::move(results[k]));
            }
            for (const auto& [name, value] : operation.arguments) {
                // The argument itself and one level of list items are enough, because nested lists
                // were refused above. A name used twice in the operation was counted twice and is
                // taken off twice. Data read by one decoder goes from 1 to 0 and is dropped here;
                // if a run-time step also reads it, the count stays above 0 and the data is kept.
                std::vector<const Argument*> items{&value};
                for (const auto& item : value.items) items.push_back(&item);
                for (const Argument* item : items)
                    if (item->kind == Argument::Kind::name && --readers[item->name] == 0)
                        constants_[slots.at(item->name)].reset();
            }
            // The raw data written into the decoder (as compiled programs
            // give it) goes now too, not at the end of the load: held until
            // then, a large program's codes were all resident at once.
            for (const std::size_t slot : inlineSlots) constants_[slot].reset();
            continue;
        }
        steps_.push_back(std::move(step));
    }
    // Has to come before anything below, since it erases steps and moves outputs between them, and
    // the code below stores step positions.
    fuseActivations(function, slots);
    for (const auto& name : function.outputs) {
        const auto slot = slots.find(name);
        if (slot == slots.end())
            throw SpeechToolkitError::modelInvalid(file_, "у файлі " + file_.string() + " вихід " + quoted(name) + " не означено");
        outputSlots_.push_back(slot->second);
        // The type is taken from the step that writes the slot, after fusion. An output that is
        // itself a constant or an input has no such step and keeps a default `TensorType`.
        TensorType type;
        for (const auto& step : steps_)
            for (std::size_t k = 0; k < step.outputSlots.size(); ++k)
                if (step.outputSlots[k] == slot->second) type = step.outputs[k].second;
        outputs_.emplace_back(name, type);
    }

    // A constant kept packed for the products is expanded once here for any
    // other reader, so that no run expands it again.
    auto expand = [&](std::size_t slot) {
        const auto& constant = constants_[slot];
        // The replacement serves every reader of the slot. An argument marked `packed` may
        // therefore still receive a dense tensor: the mark is a permission, and `bindArguments`
        // also looks at the tensor.
        if (constant && constant->packed) constants_[slot] = std::make_shared<const Tensor>(constant->packed->dense(constant->shape));
    };
    auto keptHalf = [&](std::size_t slot) {
        const auto& constant = constants_[slot];
        return constant && constant->packed && constant->packed->kind == PackedWeights::Kind::half;
    };
    for (Step& step : steps_)
        for (auto& [name, reference] : step.arguments) {
            // An argument listed only in `halves` stays packed if each of its constants is kept in
            // the half form. A value computed during a run has a null slot, fails this test and is
            // passed as a dense one.
            if (!reference.isList && named(step.definition->halves, name) && !named(step.definition->packed, name))
                reference.packed = std::all_of(reference.slots.begin(), reference.slots.end(), keptHalf);
            if (!reference.isList && reference.packed) continue;
            reference.packed = false;
            for (const auto slot : reference.slots) expand(slot);
        }
    // Outputs are handed to the caller, who expects plain tensors, so their constants are expanded
    // as well.
    for (const auto slot : outputSlots_) expand(slot);

    // Free the raw data of compressed constants, and values after their
    // last reader.
    std::vector<std::size_t> lastReader(constants_.size(), steps_.size());
    std::vector<bool> read(constants_.size(), false);
    for (std::size_t s = 0; s < steps_.size(); ++s)
        for (const auto& [name, reference] : steps_[s].arguments)
            for (const auto slot : reference.slots) {
                // Steps are visited in order, so the last write wins: a slot read by steps 2 and 5
                // ends with 5 and is put on that step's release list.
                lastReader[slot] = s;
                read[slot] = true;
            }
    const std::set<std::size_t> kept(outputSlots_.begin(), outputSlots_.end());
    for (std::size_t slot = 0; slot < constants_.size(); ++slot) {
        // Outputs are left out of the release lists, because a run collects them after its last
        // step.
        if (kept.count(slot)) continue;
        if (!read[slot]) {
            constants_[slot].reset();
        } else if (!constants_[slot]) {
            steps_[lastReader[slot]].release.push_back(slot);
        }
    }
    // Gives step results consecutive places, so a run allocates tensors for them alone. Other
    // slots keep the total number of slots, which is never below `runValues_`: of 10 slots with 3
    // step outputs, those get 0 to 2 and the rest hold 10. `run` tests for a place with `<
    // runValues_`.
    runSlots_.assign(constants_.size(), constants_.size());
    for (const Step& step : steps_)
        for (const auto slot : step.outputSlots) runSlots_[slot] = runValues_++;
    // The selection behind the plain `run`: all outputs in program order and all steps, built once
    // here and not for each call.
    everything_.model = this;
    everything_.outputs.resize(outputs_.size());
    for (std::size_t i = 0; i < outputs_.size(); ++i) everything_.outputs[i] = i;
    everything_.steps.assign(steps_.size(), true);
    // No constant is read from the weight files after this point, so the opened blobs need not
    // live as long as the model.
    blobs_.clear();
}

// A step whose only output only the next step reads, that step an
// activation the kernel applies as it puts its results (a product and its
// relu or silu), runs as one step: a pass over the product's output, and a
// block of it, fewer.
void Model::fuseActivations(const Function& function, const std::unordered_map<std::string, std::size_t>& slots) {
    // Program outputs are gathered separately because the reader counts below cover only steps. A
    // value the caller asks for must not vanish into a fused step.
    std::set<std::size_t> programOutputs;
    for (const auto& name : function.outputs)
        if (const auto slot = slots.find(name); slot != slots.end()) programOutputs.insert(slot->second);
    std::vector<int> readers(constants_.size(), 0);
    for (const Step& step : steps_)
        for (const auto& [name, reference] : step.arguments)
            for (const auto slot : reference.slots) ++readers[slot];
    for (std::size_t s = 0; s + 1 < steps_.size(); ++s) {
        Step& producer = steps_[s];
        const Step& next = steps_[s + 1];
        const auto& applied = producer.definition->activations;
        if (producer.activation != math::Activation::none || producer.outputSlots.size() != 1 ||
            std::find(applied.begin(), applied.end(), next.op) == applied.end())
            continue;
        // Only the simplest form is taken: one plain argument `x` and one output. An activation
        // with anything more is left as a step of its own.
        if (next.arguments.size() != 1 || next.arguments[0].first != "x" || next.arguments[0].second.isList ||
            next.outputSlots.size() != 1)
            continue;
        const std::size_t slot = producer.outputSlots[0];
        // The activation has to read exactly this result and be its only reader. Otherwise another
        // step, or the caller, would need the value from before the activation, which is no longer
        // produced.
        if (next.arguments[0].second.slots[0] != slot || readers[slot] != 1 || programOutputs.count(slot)) continue;
        const math::Activation activation = next.op == "relu"   ? math::Activation::relu
                                            : next.op == "silu" ? math::Activation::silu
                                                                : math::Activation::none;
        if (activation == math::Activation::none) continue;
        // The producer takes over the activation's outputs: a product writing `h` followed by a
        // relu from `h` to `y` becomes one step writing `y`. `next` refers into `steps_`, so these
        // copies must be made before the erase.
        producer.activation = activation;
        producer.outputs = next.outputs;
        producer.outputSlots = next.outputSlots;
        steps_.erase(steps_.begin() + std::ptrdiff_t(s) + 1);
    }
}

const TensorType* Model::inputType(const std::string& name) const {
    for (const auto& [key, type] : inputs_)
        if (key == name) return &type;
    return nullptr;
}

const TensorType* Model::outputType(const std::string& name) const {
    for (const auto& [key, type] : outputs_)
        if (key == name) return &type;
    return nullptr;
}

// The result holds positions in this model's lists and stays tied to it. Outputs keep the order
// asked for, and a name given twice is kept twice.
Model::Selection Model::select(const std::vector<std::string>& names) const {
    Selection selection;
    selection.model = this;
    std::vector<bool> needed(constants_.size(), false);
    for (const auto& name : names) {
        const auto output = std::find_if(outputs_.begin(), outputs_.end(), [&](const NamedType& o) { return o.first == name; });
        if (output == outputs_.end())
            throw SpeechToolkitError::modelInvalid(file_, "програма " + file_.string() + " не має виходу " + quoted(name));
        const auto index = std::size_t(output - outputs_.begin());
        selection.outputs.push_back(index);
        needed[outputSlots_[index]] = true;
    }
    selection.steps.assign(steps_.size(), false);
    // One backward pass is enough, because a step reads only slots defined before it. With steps
    // a→b, a→c and b→d and the output d, the third step marks b, the second is passed over, and
    // the first is taken for b.
    for (std::size_t s = steps_.size(); s-- > 0;) {
        const Step& step = steps_[s];
        if (std::none_of(step.outputSlots.begin(), step.outputSlots.end(), [&](std::size_t slot) { return needed[slot]; }))
            continue;
        selection.steps[s] = true;
        for (const auto& [name, reference] : step.arguments)
            for (const auto slot : reference.slots) needed[slot] = true;
    }
    return selection;
}

void Model::fail(const Step& step, const std::string& detail) const {
    // Wraps the step in an `Operation` with just the fields the other `fail` prints, so that load
    // and run errors read alike.
    Operation where;
    where.op = step.op;
    where.line = step.line;
    where.outputs = step.outputs;
    fail(where, detail);
}

Model::Values Model::run(const Values& inputs) const { return run(inputs, everything_); }

Model::Values Model::run(const Values& inputs, const Selection& selection) const {
    // Another model's selection would index this model's steps and outputs with positions that
    // mean something else or do not exist.
    if (selection.model != this) throw std::invalid_argument("a selection of another model's outputs");
    TensorBlockCache::Use use(scratch_);
    // Every slot's value where it lies: the constants in the model, the
    // inputs in the caller's map, the steps' results in `owned`.
    std::vector<const Tensor*> values(constants_.size());
    for (std::size_t slot = 0; slot < constants_.size(); ++slot) values[slot] = constants_[slot].get();
    // Sized once and not resized afterwards, since `values` points into it.
    std::vector<Tensor> owned(runValues_);
    for (std::size_t i = 0; i < inputs_.size(); ++i) {
        const auto& [name, type] = inputs_[i];
        const auto given = inputs.find(name);
        // Every declared input is required, even one that the selected steps do not read.
        if (given == inputs.end())
            throw SpeechToolkitError::modelInvalid(file_, "програмі " + file_.string() + " не дано входу " + quoted(name));
        if (!fits(type, given->second))
            throw SpeechToolkitError::modelInvalid(file_, "вхід " + quoted(name) + " програми " + file_.string() + " має форму " +
                                                              describe(given->second.shape) + " замість " + describe(type.shape));
        // The caller's tensor is used where it lies, without a copy, so the map must stay
        // unchanged until the run ends.
        values[inputSlots_[i]] = &given->second;
    }
    // Kept from step to step: a small program's run is mostly its steps'
    // bookkeeping.
    std::vector<OpInputs::Value> arguments;
    std::vector<const Tensor*> items;
    std::vector<std::unique_ptr<Tensor>> expanded;
    for (std::size_t s = 0; s < steps_.size(); ++s) {
        if (!selection.steps[s]) continue;
        const Step& step = steps_[s];
        // Drops the weights expanded for the previous step, whose kernel has finished, so those of
        // different steps are not held together.
        expanded.clear();
        bindArguments(step.arguments, [&](std::size_t slot) { return values[slot]; }, arguments, items, expanded);
        std::vector<Tensor> results;
        try {
            results = step.definition->kernel(OpInputs(arguments, step.outputs, pool_, arithmetic_, step.activation));
        } catch (const OpError& error) {
            fail(step, error.what());
        } catch (const std::bad_alloc&) {
            fail(step, "забракло пам'яті");
        }
        if (results.size() != step.outputs.size()) fail(step, "кількість виходів не та, що в програмі");
        // Results are checked before they are stored, so a wrong shape is blamed on the step that
        // made it and later kernels can rely on the declared shapes.
        for (std::size_t k = 0; k < results.size(); ++k) {
            if (!fits(step.outputs[k].second, results[k]))
                fail(step, "вихід " + quoted(step.outputs[k].first) + " має форму " + describe(results[k].shape) +
                               " замість оголошеної " + describe(step.outputs[k].second.shape));
            Tensor& place = owned[runSlots_[step.outputSlots[k]]];
            place = std::move(results[k]);
            values[step.outputSlots[k]] = &place;
        }
        for (const auto slot : step.release) {
            // A program input on the release list has no place in `owned`, so only the pointer to
            // it is dropped and the caller's tensor is untouched. If a selection leaves out a
            // slot's last reader, the value simply stays until the run ends.
            if (runSlots_[slot] < runValues_) owned[runSlots_[slot]] = Tensor();
            values[slot] = nullptr;
        }
    }
    Values outputs;
    for (std::size_t n = 0; n < selection.outputs.size(); ++n) {
        const std::size_t i = selection.outputs[n], slot = outputSlots_[i];
        const Tensor& value = *values[slot];
        // Two requested outputs may share one slot. The earlier ones then get copies and the last
        // one takes the tensor itself; moving at once would leave the later ones an emptied value.
        const bool again = std::any_of(selection.outputs.begin() + std::ptrdiff_t(n) + 1, selection.outputs.end(),
                                       [&](std::size_t later) { return outputSlots_[later] == slot; });
        if (value.packed)
            outputs.emplace(outputs_[i].first, value.packed->dense(value.shape));
        else if (runSlots_[slot] < runValues_ && !again)
            outputs.emplace(outputs_[i].first, std::move(owned[runSlots_[slot]]));
        else
            outputs.emplace(outputs_[i].first, value);
    }
    return outputs;
}

}  // namespace tovira::mil
