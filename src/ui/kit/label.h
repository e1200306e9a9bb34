#pragma once

#include <string>

#include "ui/kit/view.h"

namespace tovira::kit {

struct LabelConfiguration {
    View title = {};
    View icon = {};
};

// How a label arranges its title and its symbol.
class LabelStyle {
public:
    virtual ~LabelStyle() = default;
    virtual View makeBody(const LabelConfiguration& configuration) const = 0;
};

// The symbol, then the title. Labels use it unless a style is set.
class TitleAndIconLabelStyle final : public LabelStyle {
public:
    View makeBody(const LabelConfiguration& configuration) const override;
};

class TitleOnlyLabelStyle final : public LabelStyle {
public:
    View makeBody(const LabelConfiguration& configuration) const override { return configuration.title; }
};

class IconOnlyLabelStyle final : public LabelStyle {
public:
    View makeBody(const LabelConfiguration& configuration) const override { return configuration.icon; }
};

// A title with a symbol, as the environment's label style arranges them; its
// accessibility label is the title.
View Label(std::string title, std::string symbol);

}  // namespace tovira::kit
