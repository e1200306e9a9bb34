/*
 * Feeds randomly damaged program texts and weight files to the model loader and accepts just two
 * outcomes: a loaded model or the toolkit's own error. Each round damages a new copy of the
 * fixture, so edits do not pile up from round to round. The seeds are fixed and std::mt19937's
 * sequence is set by the standard, so a reported round can be reached again by replaying the run
 * up to it.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <string>

#include "base/files.h"
#include "mil/model.h"
#include "platform/speech_toolkit.h"
#include "support/mil_fixtures.h"
#include "support/temp_dir.h"

namespace tovira::mil {
namespace {

// A bounded, repeatable mutation run over the program reader and the weight
// file reader: damaged copies of a real fixture either load or fail with
// the toolkit's error; nothing else escapes and nothing crashes.
class MilFuzz : public ::testing::Test {
protected:
    // Loads without running. Null weights leave the weight file in dir as it is.
    static void loadsOrFails(const testing::TempDir& dir, const std::string& program, const std::string* weights, int round) {
        // The temporary stream closes at the end of this statement, so the bytes are in the file
        // before the loader opens it.
        if (weights) std::ofstream(dir / "weights" / "weight.bin", std::ios::binary | std::ios::trunc) << *weights;
        try {
            Model::fromText(program, dir.path());
        } catch (const SpeechToolkitError&) {
        } catch (const std::exception& error) {
            ADD_FAILURE() << "round " << round << ": " << error.what();
        }
    }

    // Applies one to four edits. The loop stops once the text is empty, which a cut at 0 can
    // cause, since random() % 0 would be undefined.
    static std::string mutated(std::string bytes, std::mt19937& random, const std::string& alphabet) {
        const int edits = 1 + int(random() % 4);
        for (int e = 0; e < edits && !bytes.empty(); ++e) {
            const std::size_t at = random() % bytes.size();
            switch (random() % 5) {
                case 0: bytes[at] = alphabet[random() % alphabet.size()]; break;
                case 1: bytes.erase(at, 1 + random() % 8); break;
                case 2: bytes.insert(at, 1, alphabet[random() % alphabet.size()]); break;
                case 3: bytes.resize(at); break;
                default: {
                    // A stretch copied elsewhere: repeated names, nested brackets.
                    const std::size_t from = random() % bytes.size();
                    bytes.insert(at, bytes.substr(from, 1 + random() % 24));
                }
            }
        }
        return bytes;
    }
};

TEST_F(MilFuzz, DamagedProgramTextsLoadOrFailClearly) {
    const auto folder = testing::milFixtures() / "speech" / "parakeet-ultra" / "JointDecisionv3.mlmodelc";
    const std::string program = Files::read(folder / "model.mil");
    const std::string weights = Files::read(folder / "weights" / "weight.bin");
    // Characters of the program's own syntax, so that many edits get past the first characters
    // check and reach the parser.
    const std::string alphabet = "()[]{}<>,=;:?\"-.0123456789xp+eabcdefghijklmnopqrstuvwxyz_ \n";
    std::mt19937 random(20261216);
    testing::TempDir dir;
    dir.write("weights/weight.bin", weights);
    for (int round = 0; round < 3000; ++round) loadsOrFails(dir, mutated(program, random, alphabet), nullptr, round);
}

TEST_F(MilFuzz, DamagedWeightFilesLoadOrFailClearly) {
    const auto folder = testing::milFixtures() / "ops" / "const_blockwise_int4";
    const std::string program = Files::read(folder / "model.mil");
    const std::string weights = Files::read(folder / "weights" / "weight.bin");
    std::string alphabet;
    for (int b = 0; b < 256; ++b) alphabet += char(b);
    std::mt19937 random(5);
    testing::TempDir dir;
    dir.write("weights/weight.bin", weights);
    for (int round = 0; round < 1500; ++round) {
        // Mostly the header and the records, where the reader decides where to read.
        std::string damaged = weights;
        const int edits = 1 + int(random() % 3);
        for (int e = 0; e < edits; ++e) {
            // Picks a whole 64-byte block, then one of its first 32 bytes: a 200-byte file has
            // blocks at 0, 64 and 128. The file must hold at least 64 bytes.
            const std::size_t record = 64 * (random() % (damaged.size() / 64));
            const std::size_t at = record + random() % 32;
            // 0xff is favoured because it turns sizes and offsets into huge values.
            damaged[at] = char(random() % 3 == 0 ? 0xff : random() % 256);
        }
        if (random() % 8 == 0) damaged.resize(random() % damaged.size());
        // Starts again from the good weights, dropping the edits made above.
        if (random() % 4 == 0) damaged = mutated(weights, random, alphabet);
        loadsOrFails(dir, program, &damaged, round);
    }
}

}  // namespace
}  // namespace tovira::mil
