#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/kit/state.h"
#include "ui/kit/view.h"

namespace tovira::kit {

template <class T>
struct PickerOption {
    T value;
    std::string title;
    std::optional<std::string> symbol = std::nullopt;
};

// A choice of one option, drawn by the environment's picker style: segments
// side by side, a pop-up menu, or a column of radio buttons. The label stands
// before the control unless labels are hidden.
View PickerView(std::string label, std::vector<std::string> titles, std::vector<std::optional<std::string>> symbols,
                std::optional<std::size_t> selected, std::function<void(std::size_t)> select);

template <class T>
View Picker(std::string label, Binding<T> selection, std::vector<PickerOption<T>> options) {
    std::vector<std::string> titles;
    std::vector<std::optional<std::string>> symbols;
    std::vector<T> values;
    std::optional<std::size_t> selected;
    const T current = selection.get();
    for (std::size_t i = 0; i < options.size(); ++i) {
        if (!selected && options[i].value == current) selected = i;
        titles.push_back(options[i].title);
        symbols.push_back(options[i].symbol);
        values.push_back(options[i].value);
    }
    return PickerView(std::move(label), std::move(titles), std::move(symbols), selected,
                      [selection, values](std::size_t index) {
                          if (index < values.size()) selection.set(values[index]);
                      });
}

}  // namespace tovira::kit
