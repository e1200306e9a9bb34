/*
 * Narrows the list from the virtual runningApplications() to one identifier, keeping its order.
 */
#include "platform/workspace.h"

#include "base/text.h"

namespace tovira {

std::vector<RunningApplication> Workspace::runningApplications(std::string_view identifier) const {
    const std::string wanted = Text::lowercased(identifier);
    std::vector<RunningApplication> found;
    for (RunningApplication& application : runningApplications()) {
        // An application without an identifier is skipped, even when the wanted one is empty.
        if (application.identifier && Text::lowercased(*application.identifier) == wanted) {
            found.push_back(std::move(application));
        }
    }
    return found;
}

}  // namespace tovira
