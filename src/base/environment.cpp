/*
 * Wraps getenv, copying each value out so callers never hold its pointer; set-but-empty differs
 * from unset.
 */
#include "base/environment.h"

#include <cstdlib>

namespace tovira {

Environment processEnvironment() {
    return [](const std::string& name) -> std::optional<std::string> {
        const char* value = std::getenv(name.c_str());
        if (!value) return std::nullopt;
        return std::string(value);
    };
}

}  // namespace tovira
