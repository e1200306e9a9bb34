#pragma once

#include <pulse/stream.h>

namespace tovira {

// Lets go of a stream of ours: no callback of it runs any more, and the
// server is told to end it. One still being made cannot be ended yet; it is
// ended once the server has made it, and freed when it is over.
void retireStream(pa_stream* stream);

}  // namespace tovira
