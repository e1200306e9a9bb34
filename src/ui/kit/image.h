#pragma once

#include <string>

#include "ui/kit/view.h"

namespace tovira::kit {

// A symbol of the icon set by name ("mic.fill"), sized by the environment's
// font and image scale and drawn in the foreground colour (two-colour
// symbols take the secondary foreground for their second layer), or an
// image file such as an application's icon.
class Image : public View {
public:
    explicit Image(std::string symbol);
    static Image file(std::string path);

    // Takes the size it is offered instead of its natural size.
    Image resizable() const;

private:
    Image(std::string name, bool isFile, bool resizable);

    std::string name_;
    bool isFile_;
    bool resizable_;
};

}  // namespace tovira::kit
