#include "math/matrix_turn.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovira::math {
namespace {

// Every kernel, forced, over shapes of whole tiles, of edges past them and
// of less than a tile, from strided rows into strided rows, written and
// added: whole numbers, so that a sum is exact and any misplaced value
// shows.
TEST(MatrixTurnTest, PutsEveryValueWhereItsTurnGoes) {
    struct Case {
        std::size_t rows, columns, aStride, cStride;
    };
    const Case cases[] = {{8, 8, 8, 8}, {16, 24, 30, 20}, {19, 21, 21, 19}, {3, 5, 7, 4}, {9, 1, 1, 12}, {1, 17, 17, 1}};
    for (const auto kernel : {MatrixTurnKernel::portable, MatrixTurnKernel::avx2}) {
        if (!matrixTurnAvailable(kernel)) continue;
        for (const auto& c : cases)
            for (const bool accumulate : {false, true}) {
                SCOPED_TRACE("kernel " + std::to_string(int(kernel)) + ", " + std::to_string(c.rows) + " × " +
                             std::to_string(c.columns) + (accumulate ? ", added" : ", written"));
                std::vector<float> a(c.rows * c.aStride, -1.0f);
                for (std::size_t i = 0; i < c.rows; ++i)
                    for (std::size_t j = 0; j < c.columns; ++j) a[i * c.aStride + j] = float(1000 * i + j);
                std::vector<float> out(c.columns * c.cStride, 7.0f);
                turnMatrix(a.data(), c.rows, c.columns, c.aStride, out.data(), c.cStride, accumulate, kernel);
                for (std::size_t j = 0; j < c.columns; ++j)
                    for (std::size_t k = 0; k < c.cStride; ++k) {
                        const float expected = k < c.rows ? float(1000 * k + j) + (accumulate ? 7.0f : 0.0f) : 7.0f;
                        ASSERT_EQ(out[j * c.cStride + k], expected) << "row " << j << ", column " << k;
                    }
            }
    }
}

}  // namespace
}  // namespace tovira::math
