/*
 * Stands in for the model manager and the dictation controller behind the settings tabs, and finds
 * controls and texts in a view tree. Both fakes keep their state in observables, so a value
 * changed by a test or by a press reaches whoever called observe. Requests that would have effects
 * outside, such as a download or a permission prompt, are only counted or written to a list for
 * the test to compare. Readiness and the desktop's trust answer are set by the test itself.
 */
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/observable.h"
#include "models/model_package.h"
#include "ui/kit/view_tree.h"
#include "ui/settings/settings_dictation.h"
#include "ui/settings/settings_models.h"

namespace tovira::testing {

inline ModelPackage modelPackage(std::string id, std::string name, ModelPurpose purpose, std::int64_t bytes) {
    ModelPackage made;
    made.id = std::move(id);
    made.name = std::move(name);
    made.purpose = purpose;
    made.estimatedBytes = bytes;
    made.license = "Apache 2.0";
    // Reads made.id and not the parameter, which has been moved from by now.
    made.sourceURL = "https://huggingface.co/" + made.id;
    return made;
}

// The catalog's shape: the current and the legacy speech package, the
// larger and the smaller summary package.
inline std::vector<ModelPackage> catalogPackages() {
    // Tests index into this list, 0 for speech and 2 and 3 for the summary packages, so a new
    // package belongs at the end.
    return {modelPackage("parakeet-ultra", "Parakeet Ultra", ModelPurpose::speech, 640'000'000),
            modelPackage("parakeet-tdt-0.6b-v3", "Parakeet TDT v3", ModelPurpose::speech, 480'000'000),
            modelPackage("gemma-4-e2b-4bit", "Gemma 4 E2B", ModelPurpose::summary, 3'580'000'000),
            modelPackage("gemma-4-e4b-4bit", "Gemma 4 E4B", ModelPurpose::summary, 5'220'000'000)};
}

// A model manager the test sets: its states, its selection, and the calls
// the tabs made, written down.
class FakeSettingsModels final : public SettingsModels {
public:
    const std::vector<ModelPackage>& packages() const override { return packages_; }
    std::string selectedSummaryID() const override { return selected.get(); }
    // A package without an entry counts as missing, so a new fake reports the whole catalog as not
    // downloaded.
    ModelReadiness state(const std::string& packageID) const override {
        const auto found = states->find(packageID);
        return found == states->end() ? ModelReadiness::missing() : found->second;
    }
    // Speech takes its id from speechID, a summary from the current selection. The purpose has to
    // match as well as the id, so selecting a speech package's id would give no summary package.
    std::optional<ModelPackage> package(ModelPurpose purpose) const override {
        const std::string id = purpose == ModelPurpose::speech ? speechID : selected.get();
        if (purpose == ModelPurpose::summary && !hasSummary) return std::nullopt;
        for (const ModelPackage& each : packages_) {
            if (each.id == id && each.purpose == purpose) return each;
        }
        return std::nullopt;
    }
    std::filesystem::path root() const override { return modelsRoot; }
    void selectSummaryModel(const std::string& packageID) override {
        // Written down before the selection is set, so that an observer told of the new selection
        // finds the call already listed.
        calls.push_back("select " + packageID);
        selected.set(packageID);
    }
    // The callback is dropped and no state changes, so a preparation never finishes here by
    // itself; a test moves the readiness on with setState.
    void prepareAndWait(const ModelPackage& package, std::function<void()>) override {
        calls.push_back("prepare " + package.id);
    }
    void cancel(const ModelPackage& package) override { calls.push_back("cancel " + package.id); }
    // Joins two subscriptions into one connection. The closure of the returned connection shares
    // ownership of the vector, which keeps both subscriptions alive, and clearing the vector ends
    // both together.
    Connection observe(std::function<void()> changed) const override {
        auto kept = std::make_shared<std::vector<Connection>>();
        kept->push_back(states.observe([changed](const auto&) { changed(); }));
        kept->push_back(selected.observe([changed](const auto&) { changed(); }));
        return Connection([kept] { kept->clear(); });
    }

    void setState(const std::string& id, ModelReadiness readiness) {
        // Adds or replaces the entry, so a test can take one package through several states in
        // turn. Going through modify lets the observers of states hear of it.
        states.modify([&](auto& all) { all.insert_or_assign(id, readiness); });
    }

    std::vector<ModelPackage> packages_ = catalogPackages();
    Observable<std::map<std::string, ModelReadiness>> states;
    // The smaller summary package of the catalog, so package() finds a summary package from the
    // start.
    Observable<std::string> selected{"gemma-4-e2b-4bit"};
    std::string speechID = "parakeet-ultra";
    // False on a machine too small for any summary package.
    bool hasSummary = true;
    std::filesystem::path modelsRoot = "/data/Tovira/Models";
    std::vector<std::string> calls;
};

// The dictation controller's settings, in memory, with its calls written down.
class FakeSettingsDictation final : public SettingsDictation {
public:
    bool isEnabled() const override { return values->enabled; }
    void setEnabled(bool enabled) override { change([&](Values& v) { v.enabled = enabled; }); }
    DictationKey key() const override { return values->key; }
    void setKey(DictationKey key) override { change([&](Values& v) { v.key = key; }); }
    bool playsSounds() const override { return values->sounds; }
    void setPlaysSounds(bool plays) override { change([&](Values& v) { v.sounds = plays; }); }
    bool isTrusted() const override { return values->trusted; }
    // As the controller does: the desktop's answer kept, the monitors put up again.
    void refreshTrust() override {
        // Counts every ask, even one that brings nothing new. With desktopTrusts true, trusted
        // false and dictation enabled, the first call stores the trust and raises listeningStarts
        // to 1; a second call raises trustAsked to 2 and returns at the comparison.
        ++trustAsked;
        if (desktopTrusts == values->trusted) return;
        setTrusted(desktopTrusts);
        if (values->enabled) ++listeningStarts;
    }
    // Leaves desktopTrusts alone, so a later refreshTrust puts the desktop's answer back unless
    // the test changes that too.
    void setTrusted(bool trusted) { change([&](Values& v) { v.trusted = trusted; }); }
    void requestAccessibility() override { ++accessibilityRequests; }
    Connection observe(std::function<void()> changed) const override {
        return values.observe([changed](const auto&) { changed(); });
    }

    struct Values {
        bool enabled = false;
        DictationKey key = DictationKey::rightCommand;
        bool sounds = true;
        bool trusted = false;
        friend bool operator==(const Values&, const Values&) = default;
    };
    Observable<Values> values;
    // What the desktop answers when asked.
    bool desktopTrusts = false;
    int trustAsked = 0;
    int listeningStarts = 0;
    int accessibilityRequests = 0;

private:
    template <class F>
    void change(F&& edit) {
        // Edits a copy and sets it whole, so that observers get one finished value and the fields
        // not edited keep what they had.
        Values next = values.get();
        edit(next);
        values.set(next);
    }
};

// The control labelled `label` (a toggle, a button, a picker), as the user
// reaches it.
inline std::optional<kit::NodeRef> control(const kit::ViewTree& tree, const std::string& kind,
                                           const std::string& label) {
    // The label has to match exactly, and the first match in the order of findAll wins: a second
    // control of the same kind and label cannot be reached this way.
    for (const kit::NodeRef& node : tree.findAll(kit::Query::kind(kind))) {
        if (node.accessibilityLabel() == label) return node;
    }
    return std::nullopt;
}

// Asks for presence only, so a text shown twice gives true as well.
inline bool shows(const kit::ViewTree& tree, const std::string& text) {
    return tree.find(kit::Query::text(text)).has_value();
}

}  // namespace tovira::testing
