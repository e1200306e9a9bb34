#pragma once

#include <cstddef>

namespace tovira::math {

// c[j · cStride + i] (+)= a[i · aStride + j] for the `rows` × `columns`
// matrix a: a value a column's stride apart at a time cost a speech
// encoder's layouts (its convolutions' channels by frames against its
// linear layers' frames by channels) as much as a tenth of a product, so
// the whole tiles of eight by eight turn in registers where the processor
// has AVX2, the edges one value at a time. Added to what c holds when
// `accumulate`. The kernel this processor lacks (matrixTurnAvailable) runs
// as the plain loop.
enum class MatrixTurnKernel { portable, avx2 };
bool matrixTurnAvailable(MatrixTurnKernel kernel);
MatrixTurnKernel chosenMatrixTurn();
void turnMatrix(const float* a, std::size_t rows, std::size_t columns, std::size_t aStride, float* c, std::size_t cStride,
                bool accumulate = false, MatrixTurnKernel kernel = chosenMatrixTurn());

}  // namespace tovira::math
