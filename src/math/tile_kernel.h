#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>

namespace tovira::math {

// The tiles of a product kernel that writes a token's rows side by side:
// a function for every count of tokens and of panels of rows up to the
// kernel's own, tiles[(tokens − 1) · panels + panels − 1].
template <class Tile>
struct TileKernel {
    using Function = void (*)(const Tile&);
    const Function* tiles;
    std::size_t tokens;
    std::size_t panels;
    Function tile(std::size_t tokenCount, std::size_t panelCount) const { return tiles[(tokenCount - 1) * panels + panelCount - 1]; }
};

// Of<tokens, panels>::run for every count up to `Tokens` by `Panels`.
template <class Tile, template <std::size_t, std::size_t> class Of, std::size_t Tokens, std::size_t Panels>
constexpr auto tileTable() {
    return []<std::size_t... I>(std::index_sequence<I...>) {
        return std::array<void (*)(const Tile&), sizeof...(I)>{&Of<I / Panels + 1, I % Panels + 1>::run...};
    }(std::make_index_sequence<Tokens * Panels>());
}

// A product of `rowTiles` tiles of rows by `tokenTiles` tiles of tokens
// cut into tasks of a tile of rows by a share of the tokens: at least
// three tasks a thread where the rows alone are fewer, so that a thread
// the rest of the machine holds up costs a task, not a share (a tile of
// rows alone was too coarse for a speech encoder's square layers on eight
// threads).
struct TaskSplit {
    std::size_t shareTiles, shares, tasks;

    TaskSplit(std::size_t rowTiles, std::size_t tokenTiles, std::size_t threads) {
        const std::size_t wanted = threads > 1 ? std::clamp<std::size_t>((3 * threads + rowTiles - 1) / rowTiles, 1, tokenTiles) : 1;
        shareTiles = (tokenTiles + wanted - 1) / wanted;
        shares = (tokenTiles + shareTiles - 1) / shareTiles;
        tasks = rowTiles * shares;
    }
};

}  // namespace tovira::math
