#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace tovira {

// Where one package stands on this machine. Only the model manager sets it; a
// package it has no state for reads as missing.
class ModelReadiness {
public:
    enum class Case { downloading, failed, missing, preparing, ready };

    // `fraction` of the download done, 0 to 1.
    static ModelReadiness downloading(double fraction) { return ModelReadiness(Downloading{fraction}); }
    // `message` is what the user is shown.
    static ModelReadiness failed(std::string message) { return ModelReadiness(Failed{std::move(message)}); }
    static ModelReadiness missing() { return ModelReadiness(Missing{}); }
    static ModelReadiness preparing() { return ModelReadiness(Preparing{}); }
    static ModelReadiness ready() { return ModelReadiness(Ready{}); }

    Case kind() const { return static_cast<Case>(value_.index()); }
    bool is(Case kind) const { return this->kind() == kind; }
    // The download's fraction, only when downloading.
    std::optional<double> fraction() const;
    // The failure's message, only when failed.
    std::optional<std::string> message() const;

    // "Завантажується", "Не вдалося підготувати", "Не завантажено",
    // "Перевіряємо", "Працює без інтернету", localized.
    std::string displayText() const;

    // Same case and equal payload.
    friend bool operator==(const ModelReadiness&, const ModelReadiness&) = default;

private:
    struct Downloading {
        double fraction;
        friend bool operator==(const Downloading&, const Downloading&) = default;
    };
    struct Failed {
        std::string message;
        friend bool operator==(const Failed&, const Failed&) = default;
    };
    struct Missing {
        friend bool operator==(const Missing&, const Missing&) = default;
    };
    struct Preparing {
        friend bool operator==(const Preparing&, const Preparing&) = default;
    };
    struct Ready {
        friend bool operator==(const Ready&, const Ready&) = default;
    };
    using Value = std::variant<Downloading, Failed, Missing, Preparing, Ready>;

    explicit ModelReadiness(Value value) : value_(std::move(value)) {}

    Value value_;
};

}  // namespace tovira
