#include <gtest/gtest.h>

#include <stdexcept>

#include "mil/model.h"
#include "platform/speech_toolkit.h"
#include "support/temp_dir.h"

namespace tovira::mil {
namespace {

// z needs y; g needs only the index, and fails for one outside x.
const char* const program = R"(program(1.3)
{
    func main<ios17>(tensor<fp32, [2]> x, tensor<int32, [1]> i) {
        tensor<fp32, [2]> y = add(x = x, y = x)[name = string("y")];
        tensor<fp32, [1]> g = gather(x = x, indices = i, axis = int32(0))[name = string("g")];
        tensor<fp32, [2]> z = mul(x = y, y = x)[name = string("z")];
    } -> (z, g, y);
}
)";

Model::Values inputs(std::int64_t index) {
    Model::Values values;
    values.emplace("x", Tensor::floating({2}, {3, 4}));
    values.emplace("i", Tensor::integer({1}, {index}));
    return values;
}

// A run for some outputs gives them as a whole run does, and nothing else:
// the operations no selected output needs do not run, so one that would
// fail does not fail it.
TEST(ModelSelection, RunsOnlyWhatTheSelectedOutputsNeed) {
    testing::TempDir dir;
    const auto model = Model::fromText(program, dir.path());
    const auto whole = model->run(inputs(1));
    ASSERT_EQ(whole.size(), 3u);
    EXPECT_EQ(whole.at("g").floats[0], 4.0f);

    const auto some = model->run(inputs(1), model->select({"y", "z"}));
    ASSERT_EQ(some.size(), 2u);
    EXPECT_EQ(some.at("y").floats, whole.at("y").floats);
    EXPECT_EQ(some.at("z").floats, whole.at("z").floats);

    EXPECT_THROW(model->run(inputs(5)), SpeechToolkitError);
    EXPECT_EQ(model->run(inputs(5), model->select({"z"})).at("z").floats[1], 32.0f);
    EXPECT_THROW(model->select({"z", "w"}), SpeechToolkitError);
    const auto other = Model::fromText(program, dir.path());
    EXPECT_THROW(other->run(inputs(1), model->select({"z"})), std::invalid_argument);
}

}  // namespace
}  // namespace tovira::mil
