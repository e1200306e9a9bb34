#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "ui/kit/drawing_list.h"

namespace tovira::qt {

// A fingerprint of what commands [begin, end) draw, with every position
// taken from `origin`: two stretches that draw the same at different places
// have the same fingerprint. None where a command is placed in a way that
// does not move with the origin (a transformed group).
std::optional<std::uint64_t> drawingFingerprint(const std::vector<kit::DrawCommand>& commands, std::size_t begin,
                                                std::size_t end, kit::Point origin);

}  // namespace tovira::qt
