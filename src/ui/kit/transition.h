#pragma once

namespace tovira::kit {

// How a view comes and goes when it is inserted or removed in an animated
// change: at once, or fading in from and out to transparent.
enum class Transition { identity, opacity };

}  // namespace tovira::kit
