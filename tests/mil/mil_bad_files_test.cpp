/*
 * Holds the model loader to its error reports. The first test copies a good fixture into a fresh
 * directory, spoils one thing in the program text or the weight bytes, and expects an error of the
 * right kind that names both the fault and the place. The second builds small programs in memory
 * to check how a constant's inputs and other attributes may be written, and the third gives a good
 * model wrong inputs. Expected messages are matched as literal substrings, so rewording an error
 * means changing the tables here.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <string>

#include "base/files.h"
#include "mil/model.h"
#include "mil_values.h"
#include "platform/speech_toolkit.h"
#include "support/mil_fixtures.h"
#include "support/temp_dir.h"

namespace tovira::mil {
namespace {

// Changes the first occurrence only. A pattern that is not found fails the test but returns the
// text unchanged, so a fixture that has drifted from a case is reported as such and not only as a
// program that ran.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// Overwrites four bytes in the host's byte order, at any alignment thanks to memcpy. There is no
// bounds check: offset + 4 must not exceed bytes.size().
void patch(std::string& bytes, std::size_t offset, std::uint32_t value) { std::memcpy(bytes.data() + offset, &value, 4); }

// A one-layer program (a linear layer whose weight is in the weight file)
// with one thing spoilt: every spoilt file is refused with an error that
// says what and where, loading or running, and never crashes.
TEST(MilBadFiles, EachFaultIsAClearErrorNamingWhereItIs) {
    const auto source = testing::milFixtures() / "ops" / "product_linear_bias";
    const std::string program = Files::read(source / "model.mil");
    const std::string weights = Files::read(source / "weights" / "weight.bin");
    // Read from the untouched fixture, so the inputs are right in every case and only the spoilt
    // file can be at fault.
    const auto values = testing::readMilValues(source);
    struct Case {
        const char* name;
        // Takes the program text, then the weight bytes, and edits one of them in place.
        std::function<void(std::string&, std::string&)> spoil;
        const char* says;
    };
    // The weight's record starts at byte 64, where the program's uint64(64) points: its sentinel
    // is at 64 and its type code at 68, while the storage version is at 4 in the file's header. A
    // [4, 4] shape of fp32 needs 16 * 4 = 64 bytes, but the record holds [4, 5], which is 80. The
    // 200,000 open brackets would exhaust the stack of a reader that recursed without a limit, and
    // no catch could report that.
    const std::vector<Case> cases = {
        {"a truncated weight file", [](std::string&, std::string& w) { w.resize(100); }, "outside the weight file"},
        {"a weight file shorter than its header", [](std::string&, std::string& w) { w.resize(10); }, "shorter than its header"},
        {"an offset past the end", [](std::string& p, std::string&) { p = replaced(p, "uint64(64)", "uint64(1048576)"); }, "outside the weight file"},
        {"an offset off the record boundary", [](std::string& p, std::string&) { p = replaced(p, "uint64(64)", "uint64(65)"); }, "64-byte boundary"},
        {"a wrong sentinel", [](std::string&, std::string& w) { patch(w, 64, 0xDEADBEEE); }, "sentinel"},
        {"an unknown type code", [](std::string&, std::string& w) { patch(w, 68, 99); }, "unknown type code 99"},
        {"another storage version", [](std::string&, std::string& w) { patch(w, 4, 3); }, "storage version 3"},
        {"a data size that is not the shape's", [](std::string& p, std::string&) { p = replaced(p, "tensor<fp32, [4, 5]>(BLOBFILE", "tensor<fp32, [4, 4]>(BLOBFILE"); }, "needs 64"},
        {"a weight file outside the package", [](std::string& p, std::string&) { p = replaced(p, "@model_path/weights/weight.bin", "@model_path/../../etc/passwd"); }, "поза пакетом"},
        {"an undefined name", [](std::string& p, std::string&) { p = replaced(p, "linear(x = x", "linear(x = nowhere"); }, "«nowhere» не означено"},
        {"an unknown op", [](std::string& p, std::string&) { p = replaced(p, "linear(", "linear_fused("); }, "операція «linear_fused» (вихід «z»): операція невідома"},
        {"an unknown argument", [](std::string& p, std::string&) { p = replaced(p, "bias = c_2)", "bias = c_2, fused = c_2)"); }, "невідомий аргумент «fused»"},
        {"a missing argument", [](std::string& p, std::string&) { p = replaced(p, "weight = c_1, ", ""); }, "бракує аргументу «weight»"},
        {"a literal of the wrong length", [](std::string& p, std::string&) { p = replaced(p, "tensor<fp32, [4]>([", "tensor<fp32, [3]>(["); }, "рядок 6"},
        {"a text cut short", [](std::string& p, std::string&) { p.resize(p.size() / 2); }, "текст програми хибний"},
        {"lists nested past any stack", [](std::string& p, std::string&) { p = replaced(p, "bias = c_2)", "bias = " + std::string(200'000, '(')); }, "текст програми хибний"},
        {"an undefined output", [](std::string& p, std::string&) { p = replaced(p, "-> (z)", "-> (y)"); }, "вихід «y» не означено"},
        {"a name defined twice", [](std::string& p, std::string&) { p = replaced(p, "> c_2 = const()", "> c_1 = const()"); }, "означено вдруге"},
        {"a declared shape the op does not give", [](std::string& p, std::string&) { p = replaced(p, "tensor<fp32, [2, 3, 4]> z", "tensor<fp32, [2, 3, 5]> z"); }, "замість оголошеної [2, 3, 5]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempDir dir;
        // Fresh copies, so that one case's damage does not carry into the next.
        std::string p = program, w = weights;
        c.spoil(p, w);
        dir.write("model.mil", p);
        dir.write("weights/weight.bin", w);
        // Loading and running share the try because either may be the one to refuse. ADD_FAILURE
        // does not end the test, so the remaining cases still run.
        try {
            const auto model = Model::load(dir.path());
            model->run(values.inputs);
            ADD_FAILURE() << "ran";
        } catch (const SpeechToolkitError& error) {
            EXPECT_EQ(error.kind(), SpeechToolkitError::Kind::modelInvalid);
            EXPECT_NE(error.description().find(c.says), std::string::npos) << error.description();
            EXPECT_NE(error.description().find(dir.path().string()), std::string::npos) << error.description();
        }
    }
}

// A compressed constant takes each input as an argument or as a bracketed
// attribute, not both ways; any other operation takes no attribute but its name.
TEST(MilBadFiles, AConstantsInputGivenTwiceAndOtherAttributesAreRefused) {
    // ARGUMENTS stands between the operation's round brackets: replaced by nothing, each input
    // comes from an attribute alone; replaced by an axis, that input is given twice.
    const std::string constant = "tensor<fp32, [2]> w = constexpr_affine_dequantize(ARGUMENTS)[axis = int32(0), "
                                 "name = string(\"w\"), quantized_data = tensor<int8, [2]>([1, 2]), scale = fp32(0.5), "
                                 "zero_point = int8(0)];";
    const auto program = [&](const std::string& arguments, const std::string& addAttributes) {
        return "program(1.3)\n{\n    func main<ios17>(tensor<fp32, [2]> x) {\n        " +
               replaced(constant, "ARGUMENTS", arguments) + "\n        tensor<fp32, [2]> z = add(x = x, y = w)[" +
               addAttributes + "];\n    } -> (z);\n}\n";
    };
    testing::TempDir dir;
    Model::Values inputs;
    inputs.emplace("x", Tensor::floating({2}));
    // The accepted form comes first, so the refusals below can be put down to the one thing each
    // adds. The codes 1 and 2 at scale 0.5 decode to 0.5 and 1.0, and z shows them as they are
    // when x is all zeros. Both are exact in binary, hence EXPECT_EQ.
    const auto decoded = Model::fromText(program("", "name = string(\"z\")"), dir.path())->run(inputs);
    EXPECT_EQ(decoded.at("z").at(0), 0.5);
    EXPECT_EQ(decoded.at("z").at(1), 1.0);
    const struct {
        std::string text;
        const char* says;
    } cases[] = {
        {program("axis = int32(0)", "name = string(\"z\")"), "вхід «axis» дано і аргументом, і атрибутом"},
        {program("", "name = string(\"z\"), alpha = fp32(1)"), "невідомий атрибут «alpha»"},
    };
    for (const auto& c : cases) {
        try {
            // Loading alone must refuse these; the model is not run.
            Model::fromText(c.text, dir.path());
            ADD_FAILURE() << c.text;
        } catch (const SpeechToolkitError& error) {
            EXPECT_NE(error.description().find(c.says), std::string::npos) << error.description();
        }
    }
}

// The weight is [4, 5], so x must end in 5; [2, 3, 4] has the right rank but is the output's
// shape. Leaving x out altogether must be refused as well.
TEST(MilBadFiles, AnInputOfAnotherShapeIsRefused) {
    const auto model = Model::load(testing::milFixtures() / "ops" / "product_linear_bias");
    Model::Values inputs;
    inputs.emplace("x", Tensor::floating({2, 3, 4}));
    EXPECT_THROW(model->run(inputs), SpeechToolkitError);
    EXPECT_THROW(model->run({}), SpeechToolkitError);
}

}  // namespace
}  // namespace tovira::mil
