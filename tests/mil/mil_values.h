/*
 * Loads a program's fixture values from a folder and compares a run's outputs with them. io.json
 * describes each tensor by name, type, shape and byte offset, and io.bin holds the elements those
 * offsets point into. A test reads both with readMilValues, runs its program on the inputs, picks
 * the outputs for the arithmetic in use with expected(), and hands these to expectMilOutputs along
 * with the tolerance the fixture carries.
 */
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "base/files.h"
#include "base/json.h"
#include "mil/model.h"

namespace tovira::testing {

// What a program of the fixture tool is given and what numpy expects of it:
// `integerOutputs` of its integer products where they differ (the
// activations that meet 8-bit codes rounded as those products round them).
struct MilValues {
    mil::Model::Values inputs;
    mil::Model::Values outputs;
    mil::Model::Values integerOutputs;
    double tolerance = 1e-4;

    // Falls back to `outputs` when the fixture has no separate integer results, so a caller can
    // ask for either arithmetic without checking. The reference points into this object, which
    // must outlive it.
    const mil::Model::Values& expected(mil::ProductArithmetic arithmetic) const {
        return arithmetic == mil::ProductArithmetic::integer && !integerOutputs.empty() ? integerOutputs : outputs;
    }
};

inline MilValues readMilValues(const std::filesystem::path& folder) {
    const Json description = parseJson(Files::read(folder / "io.json"));
    const std::string data = Files::read(folder / "io.bin");
    MilValues values;
    values.tolerance = description.find("tolerance")->asDouble();
    // The loop variable is a std::string so that the == below compares text; on plain char
    // pointers it would compare addresses.
    for (const std::string kind : {"inputs", "outputs", "integerOutputs"}) {
        // A missing section leaves its map empty, which is what expected() tests for.
        if (!description.find(kind)) continue;
        auto& target = kind == "inputs" ? values.inputs : kind == "outputs" ? values.outputs : values.integerOutputs;
        for (const Json& entry : description.find(kind)->asArray()) {
            mil::Shape shape;
            for (const Json& dim : entry.find("shape")->asArray()) shape.push_back(dim.asInt());
            const auto offset = std::size_t(entry.find("offset")->asInt());
            const std::string& type = entry.find("type")->asString();
            mil::Tensor tensor;
            const std::size_t count = mil::elementCount(shape);
            if (type == "fp32") {
                std::vector<float> floats(count);
                std::memcpy(floats.data(), data.data() + offset, count * 4);
                tensor = mil::Tensor::floating(shape, std::move(floats));
            } else {
                // Integers and booleans both take 4 bytes an element in io.bin and are widened to
                // 64 bits here.
                std::vector<std::int64_t> ints(count);
                for (std::size_t i = 0; i < count; ++i) {
                    std::int32_t v;
                    std::memcpy(&v, data.data() + offset + 4 * i, 4);
                    ints[i] = v;
                }
                tensor = type == "bool" ? mil::Tensor::boolean(shape, std::move(ints)) : mil::Tensor::integer(shape, std::move(ints));
            }
            target.emplace(entry.find("name")->asString(), std::move(tensor));
        }
    }
    return values;
}

// Every expected output there, of its shape, each element within the
// tolerance (relative to the element's size, absolute below 1); integers
// and booleans exactly.
inline void expectMilOutputs(const mil::Model::Values& expected, const mil::Model::Values& actual, double tolerance) {
    for (const auto& [name, want] : expected) {
        const auto found = actual.find(name);
        // A failed ASSERT returns from this function only; the calling test goes on.
        ASSERT_NE(found, actual.end()) << name;
        const mil::Tensor& got = found->second;
        ASSERT_EQ(got.shape, want.shape) << name;
        ASSERT_EQ(got.isFloat(), want.isFloat()) << name;
        // Stops after five mismatches in one output, so a wholly wrong tensor does not flood the
        // log.
        int reported = 0;
        for (std::size_t i = 0; i < want.count() && reported < 5; ++i) {
            const double a = got.at(i), b = want.at(i);
            // With a tolerance of 1e-4, a wanted 50 may be off by 0.005 and a wanted 0.2 by
            // 0.0001. A NaN result fails the comparison and is reported.
            const bool close = want.isFloat() ? std::fabs(a - b) <= tolerance * std::max(1.0, std::fabs(b)) : a == b;
            if (!close) {
                ADD_FAILURE() << name << "[" << i << "] = " << a << ", numpy says " << b;
                ++reported;
            }
        }
    }
}

}  // namespace tovira::testing
