/*
 * Stacks the recording setup screen above the call offers. The offers read and write the call
 * watcher through bindings, while a task copies the watcher's applications into view state for the
 * list.
 */
#include "ui/settings/recording_settings.h"

#include <vector>

#include "ui/kit/kit.h"
#include "ui/recording/live_recording_setup.h"
#include "ui/settings/call_settings.h"

namespace tovira {

using namespace kit;

View RecordingSettings::body(ViewContext& context) const {
    CallWatcher* watcher = calls;
    const State<std::vector<CallAppItem>> apps = context.state("apps", std::vector<CallAppItem>());
    // The returned values are not used here: watching makes a change rebuild the tab, and the
    // bindings read afresh.
    context.watch(watcher->isEnabled());
    context.watch(watcher->disabledApps());
    const std::size_t seen = context.watch(watcher->seenApps()).size();

    CallSettings section{
        .offers = Binding<bool>([watcher] { return watcher->isEnabled().get(); },
                                [watcher](const bool& on) { watcher->setEnabled(on); }),
        .apps = *apps,
        .readsTitles = readsTitles,
        .isOn =
            [watcher](const std::string& bundleID) {
                // The watcher keeps the applications turned off, so one missing from that set
                // reads as on.
                return Binding<bool>([watcher, bundleID] { return !watcher->disabledApps()->contains(bundleID); },
                                     [watcher, bundleID](const bool& on) { watcher->setOffers(on, bundleID); });
            },
    };
    // The task's key is the number of applications seen: going from 2 to 3 runs it again, other
    // rebuilds do not. Until its first run the list is empty.
    return VStack({.alignment = HorizontalAlignment::leading, .spacing = 20},
                  {LiveRecordingSetup{.permissions = permissions, .recorder = recorder, .makeCheck = makeCheck},
                   View(std::move(section))})
        .padding(24)
        .task(Key(static_cast<std::int64_t>(seen)), [watcher, apps](TaskScope&) { apps.set(watcher->callApps()); });
}

}  // namespace tovira
