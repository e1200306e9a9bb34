#include <gtest/gtest.h>

#include <string>

#include "math/thread_pool.h"
#include "mil/model.h"
#include "mil_values.h"
#include "platform/speech_toolkit.h"
#include "support/mil_fixtures.h"

namespace tovira::mil {
namespace {

// Runs every one-op program of the fixture tool whose name starts with
// `family` and compares its outputs with what numpy computed: on the
// calling thread alone, and split over a pool's threads; with products of
// 8-bit codes in integers and in floats.
void runCases(const std::string& family) {
    const auto root = testing::milFixtures() / "ops";
    math::ThreadPool pool(3);
    int cases = 0;
    for (const auto& entry : std::filesystem::directory_iterator(root)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(family, 0) != 0) continue;
        SCOPED_TRACE(name);
        ++cases;
        const auto values = testing::readMilValues(entry.path());
        for (math::ThreadPool* threads : {static_cast<math::ThreadPool*>(nullptr), &pool})
            for (const auto arithmetic : {ProductArithmetic::integer, ProductArithmetic::floating}) {
                SCOPED_TRACE(std::string(threads ? "over the pool" : "on one thread") +
                             (arithmetic == ProductArithmetic::integer ? ", integers" : ", floats"));
                try {
                    const auto model = Model::load(entry.path(), threads, arithmetic);
                    testing::expectMilOutputs(values.expected(arithmetic), model->run(values.inputs), values.tolerance);
                } catch (const SpeechToolkitError& error) {
                    ADD_FAILURE() << error.what();
                }
            }
    }
    EXPECT_GT(cases, 0) << family;
}

TEST(MilOps, ElementwiseWithBroadcastingAndCasts) { runCases("elementwise_"); }
TEST(MilOps, ReductionsSoftmaxAndNormalizations) { runCases("norm_"); }
TEST(MilOps, LinearAndBatchedMatrixProducts) { runCases("product_"); }
TEST(MilOps, ConvolutionsWithPaddingGroupsStridesAndDilations) { runCases("conv_"); }
TEST(MilOps, ReshapingSlicingJoiningPaddingAndGathering) {
    runCases("shape_");
    runCases("slice_");
}
TEST(MilOps, LstmInTheProgramsGateOrder) { runCases("lstm_"); }
TEST(MilOps, CompressedConstantsDecodedAtLoad) { runCases("const_"); }

}  // namespace
}  // namespace tovira::mil
