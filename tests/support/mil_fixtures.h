#pragma once

#include <filesystem>

namespace tovira::testing {

// The folder of the tiny speech programs and their numpy references
// (`ops/<case>/`, `speech/parakeet-ultra/`, `speech/parakeet-tdt-0.6b-v3/`,
// `speech/expected/`). The fixture tool writes them once per build folder
// and again when it changes; test processes running side by side wait for
// the one that writes.
std::filesystem::path milFixtures();

}  // namespace tovira::testing
