/*
 * Checks the speech toolkit against stored results of a numpy network, from single programs up to
 * whole packages. The lower tests load one compiled program and compare its output tensors; the
 * others follow the toolkit's own path, where loaded models make a recognizer, the recognizer
 * makes a decoder state, and recognize turns samples and that state into timed tokens, which
 * timedWords joins into words. Integer and floating products are also compared with each other.
 * The remaining tests cover window edges, silence, empty input and use after cleanUp.
 */
#include "mil/parakeet_speech_toolkit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <span>

#include "base/files.h"
#include "base/json.h"
#include "math/thread_pool.h"
#include "mil/model.h"
#include "mil_values.h"
#include "support/mil_fixtures.h"

namespace tovira {
namespace {

std::filesystem::path speech() { return testing::milFixtures() / "speech"; }

// Reads the samples as raw 32-bit floats in the machine's own byte order. The division by 4 gives
// the sample count, and memcpy avoids reading floats through a char pointer that may not be
// aligned for them.
std::vector<float> fixtureAudio() {
    const std::string bytes = Files::read(speech() / "expected" / "audio.f32");
    std::vector<float> samples(bytes.size() / 4);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 4);
    return samples;
}

// Runs each program without the rest of the toolkit, so a failure here points at the program or
// its arithmetic and not at decoding or windowing.
TEST(ParakeetSpeechToolkit, FrontEndAndEncodersMatchTheNumpyNetwork) {
    for (const char* program : {"parakeet-ultra/Preprocessor.mlmodelc", "parakeet-ultra/Encoder.mlmodelc",
                                "parakeet-tdt-0.6b-v3/Encoder_v2.mlmodelc"}) {
        for (const auto arithmetic : {mil::ProductArithmetic::integer, mil::ProductArithmetic::floating}) {
            SCOPED_TRACE(std::string(program) + (arithmetic == mil::ProductArithmetic::integer ? ", integer" : ", floating"));
            const auto folder = speech() / program;
            const auto values = testing::readMilValues(folder);
            // Passes no thread pool, unlike the next test, which runs the encoders over one.
            const auto model = mil::Model::load(folder, nullptr, arithmetic);
            // The integer run is held to its own expected values where the fixture gives them,
            // since rounded activations move the results away from the floating ones.
            testing::expectMilOutputs(values.expected(arithmetic), model->run(values.inputs), values.tolerance);
        }
    }
}

// The encoders' integer products (their 8-bit and 4-bit codes multiplied as
// they are, the activations rounded to 127 steps a block) against the same
// products on the weights expanded to floats: each output within 5% of the
// largest one and within 2.5% of them all in root mean square (these
// networks of 16 values a frame round coarser than wide ones: 3.5% and
// 1.8%), and not equal, so that the integers did run; the packages hear the
// same tokens at the same times either way.
TEST(ParakeetSpeechToolkit, IntegerProductsStayWithinFivePercentOfFloatsAndHearTheSame) {
    for (const char* program : {"parakeet-ultra/Encoder.mlmodelc", "parakeet-tdt-0.6b-v3/Encoder_v2.mlmodelc"}) {
        SCOPED_TRACE(program);
        const auto folder = speech() / program;
        // Only the inputs are used here; the two runs are compared with each other and not with
        // the stored outputs.
        const auto values = testing::readMilValues(folder);
        math::ThreadPool pool(3);
        // Plain auto copies the tensor out, so it stays valid after the temporaries of this
        // expression are gone.
        const auto floats = mil::Model::load(folder, &pool, mil::ProductArithmetic::floating)->run(values.inputs).at("encoder");
        const auto integers = mil::Model::load(folder, &pool, mil::ProductArithmetic::integer)->run(values.inputs).at("encoder");
        ASSERT_EQ(floats.shape, integers.shape);
        // Gathers the largest value, the largest single deviation, and the sums of squares of the
        // values and of the deviations in one pass.
        double largest = 0, difference = 0, squares = 0, squaredDifferences = 0;
        for (std::size_t i = 0; i < floats.count(); ++i) {
            const double value = floats.floats[i], moved = double(integers.floats[i]) - value;
            largest = std::max(largest, std::abs(value));
            difference = std::max(difference, std::abs(moved));
            squares += value * value;
            squaredDifferences += moved * moved;
        }
        // If the largest output were 2.0, no element could move by more than 0.1, however small
        // that element is itself.
        EXPECT_LE(difference, 0.05 * largest);
        // Both root mean squares would divide by the same element count, so it cancels and the
        // roots of the plain sums are enough.
        EXPECT_LE(std::sqrt(squaredDifferences), 0.025 * std::sqrt(squares));
        EXPECT_GT(difference, 0.0);
    }
    const auto samples = fixtureAudio();
    // The two toolkits differ only in their arithmetic, so a difference in what they hear comes
    // from the products.
    ParakeetSpeechToolkit floating(2, mil::ProductArithmetic::floating), integer(2, mil::ProductArithmetic::integer);
    for (const auto& [package, version] : {std::pair{"parakeet-ultra", SpeechModelVersion::ultra},
                                           std::pair{"parakeet-tdt-0.6b-v3", SpeechModelVersion::v3}}) {
        SCOPED_TRACE(package);
        // Makes a new recognizer and decoder state on each call, so that neither toolkit's run
        // starts from what an earlier one left behind.
        const auto hear = [&](SpeechToolkit& toolkit) {
            auto recognizer = toolkit.makeRecognizer(toolkit.loadModels(speech() / package, version));
            auto state = recognizer->makeDecoderState();
            return recognizer->recognize(samples, *state).tokenTimings;
        };
        const auto expected = hear(floating), heard = hear(integer);
        // Without this, two runs that heard nothing would agree and pass.
        ASSERT_FALSE(expected.empty());
        ASSERT_EQ(heard.size(), expected.size());
        for (std::size_t i = 0; i < heard.size(); ++i) {
            EXPECT_EQ(heard[i].token, expected[i].token) << i;
            // Times are compared exactly, since both sides come from the same toolkit code and the
            // test wants the very same frames; the numpy comparisons below allow 1e-9 instead.
            EXPECT_EQ(heard[i].start, expected[i].start) << i;
            EXPECT_EQ(heard[i].end, expected[i].end) << i;
        }
    }
}

// Hands the whole audio to one recognize call and expects the tokens, times and words of a single
// stored transcript from both packages, so the two must also agree with each other.
TEST(ParakeetSpeechToolkit, BothPackagesHearWhatTheNumpyNetworkHearsAcrossWindows) {
    const Json expected = parseJson(Files::read(speech() / "expected" / "transcript.json"));
    // Guards the fixture itself: with fewer than three windows, there would be no middle window
    // with a neighbour on both sides.
    ASSERT_GE(expected.find("windows")->asInt(), 3);
    const auto samples = fixtureAudio();
    ParakeetSpeechToolkit toolkit(2);
    for (const auto& [package, version] : {std::pair{"parakeet-ultra", SpeechModelVersion::ultra},
                                           std::pair{"parakeet-tdt-0.6b-v3", SpeechModelVersion::v3}}) {
        SCOPED_TRACE(package);
        auto recognizer = toolkit.makeRecognizer(toolkit.loadModels(speech() / package, version));
        auto state = recognizer->makeDecoderState();
        const SpeechRecognition recognition = recognizer->recognize(samples, *state);
        const auto& tokens = expected.find("tokens")->asArray();
        ASSERT_EQ(recognition.tokenTimings.size(), tokens.size());
        for (std::size_t i = 0; i < tokens.size(); ++i) {
            EXPECT_EQ(recognition.tokenTimings[i].token, tokens[i].find("token")->asString()) << i;
            // The expected times are read from JSON, so the tolerance leaves room for rounding in
            // the last digits but not for a shift of a frame.
            EXPECT_NEAR(recognition.tokenTimings[i].start, tokens[i].find("start")->asDouble(), 1e-9) << i;
            EXPECT_NEAR(recognition.tokenTimings[i].end, tokens[i].find("end")->asDouble(), 1e-9) << i;
        }
        const auto words = toolkit.timedWords(recognition);
        const auto& expectedWords = expected.find("words")->asArray();
        ASSERT_EQ(words.size(), expectedWords.size());
        for (std::size_t i = 0; i < words.size(); ++i) {
            EXPECT_EQ(words[i].text, expectedWords[i].find("text")->asString()) << i;
            EXPECT_NEAR(words[i].start, expectedWords[i].find("start")->asDouble(), 1e-9) << i;
            EXPECT_NEAR(words[i].end, expectedWords[i].find("end")->asDouble(), 1e-9) << i;
        }
        // A second cleanUp must do no harm, and recognizing afterwards must throw
        // std::logic_error, even with a state made before the cleanup.
        recognizer->cleanUp();
        recognizer->cleanUp();
        EXPECT_THROW(recognizer->recognize(samples, *state), std::logic_error);
    }
}

// The tiny programs' window is 25.5 frames and the encoder gives 26, as the
// real ones give 188 frames for 187.5: audio of the window's length is one
// window, a sample more is two.
TEST(ParakeetSpeechToolkit, AWindowsLengthIsOneWindowAndASampleMoreIsTwo) {
    const Json edges = parseJson(Files::read(speech() / "expected" / "edges.json"));
    const auto samples = fixtureAudio();
    ParakeetSpeechToolkit toolkit(2);
    auto recognizer =
        toolkit.makeRecognizer(toolkit.loadModels(speech() / "parakeet-ultra", SpeechModelVersion::ultra));
    for (const Json& edge : edges.asArray()) {
        // Each edge is a prefix of the same audio, so the fixture must hold at least as many
        // samples as the longest edge asks for.
        const auto count = std::size_t(edge.find("samples")->asInt());
        // The window count appears only in the trace; what is checked is the tokens that come of
        // it.
        SCOPED_TRACE(::testing::Message() << count << " samples, " << edge.find("windows")->asInt() << " windows");
        // The recognizer is shared between the lengths, but each gets its own state, so one
        // length's decoding does not carry on into the next.
        auto state = recognizer->makeDecoderState();
        const auto recognition = recognizer->recognize(std::span(samples).first(count), *state);
        const auto& tokens = edge.find("tokens")->asArray();
        ASSERT_EQ(recognition.tokenTimings.size(), tokens.size());
        for (std::size_t i = 0; i < tokens.size(); ++i) {
            EXPECT_EQ(recognition.tokenTimings[i].token, tokens[i].find("token")->asString()) << i;
            EXPECT_NEAR(recognition.tokenTimings[i].start, tokens[i].find("start")->asDouble(), 1e-9) << i;
        }
    }
}

TEST(ParakeetSpeechToolkit, WordsStartAtTheMarkerAndTakeWhatFollows) {
    ParakeetSpeechToolkit toolkit(1);
    SpeechRecognition recognition;
    // A token that begins with U+2581 opens a word and the ones after it are appended, punctuation
    // too, with the marker itself dropped. So the second to fourth tokens give "привіт," from the
    // first one's start, 0.2, to the last one's end, 0.45. The leading "віт" has no marker and no
    // word before it, so it becomes a word of its own.
    recognition.tokenTimings = {{"віт", 0.0, 0.1},  {"\u2581при", 0.2, 0.3}, {"віт", 0.3, 0.4},
                                {",", 0.4, 0.45},   {"\u2581як", 0.6, 0.7},  {"?", 0.7, 0.8}};
    const std::vector<TimedWord> expected = {{"віт", 0.0, 0.1}, {"привіт,", 0.2, 0.45}, {"як?", 0.6, 0.8}};
    EXPECT_EQ(toolkit.timedWords(recognition), expected);
    EXPECT_TRUE(toolkit.timedWords({}).empty());
}

TEST(ParakeetSpeechToolkit, NoSamplesNoTokensAndShortOnesOnlyWithinTheirFrames) {
    ParakeetSpeechToolkit toolkit(1);
    auto recognizer = toolkit.makeRecognizer(toolkit.loadModels(speech() / "parakeet-ultra", SpeechModelVersion::ultra));
    // One state serves all three lengths, so the later runs start from whatever the earlier ones
    // left in it.
    auto state = recognizer->makeDecoderState();
    // The bound below is the audio's length at 16,000 samples a second plus 0.04 s: 100 samples
    // last 0.00625 s, so a token must start before 0.04625 s, and for 16,000 samples before 1.04
    // s.
    for (const std::size_t count : {std::size_t(0), std::size_t(100), std::size_t(16'000)}) {
        const std::vector<float> silence(count, 0.0f);
        const auto recognition = recognizer->recognize(silence, *state);
        // The bound alone would let a token at 0.0 pass for empty audio, so emptiness is checked
        // separately.
        if (count == 0) EXPECT_TRUE(recognition.tokenTimings.empty());
        // The tiny network hears something in anything; what it hears lies
        // within the frames the samples reach.
        for (const auto& token : recognition.tokenTimings) EXPECT_LT(token.start, double(count) / 16'000 + 0.04);
    }
}

}  // namespace
}  // namespace tovira
