/*
 * Runs the long work behind the first-run window and publishes its results through observables.
 * Slow calls go to a serial queue or a Task, and their results come back to the main queue, where
 * the flow's state is changed. Callbacks test a weak pointer to self_ before they use that state,
 * so a result that arrives after the flow has gone is dropped. The shared pointers downloads_,
 * othersTask_, testTask_ and micTask_ mark work as taken, and a second request returns early while
 * its pointer is set.
 */
#include "ui/onboarding/onboarding_flow.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <system_error>
#include <utility>
#include <vector>

#include "base/localized.h"
#include "base/task.h"
#include "base/uuid.h"
#include "models/model_failure_description.h"

namespace tovira {

using Result = OnboardingCheck::Result;
using Status = RecordingPermissions::Status;

// One remembered run of the flow: cancelled when told, ended when done.
struct OnboardingFlow::Run {
    // Set by the cancel methods while the run stays in its member; the member is emptied only when
    // the run's own callback arrives.
    bool cancelled = false;
};

// One microphone meter, from switching it on until it has stopped the recorder.
struct OnboardingFlow::Meter {
    // The meter switched off before this one, which may still be stopping its recorder; null when
    // there was none.
    std::shared_ptr<Meter> waitingFor;
    bool cancelled = false;
    // True from a successful start until the stop is sent; it tells stopMeter whether the recorder
    // has to be stopped at all.
    bool started = false;
    // Set on the main queue once the recorder's stop has returned, or at once for a meter that
    // never started. From then on the next meter may begin.
    bool stopped = false;
    // A start or a reading is on its way back from the microphone's queue.
    bool inFlight = false;
    // The pause between two ticks, kept so that switching off can cut it short.
    TimerHandle sleep;
    // Meters switched on while this one still stopped.
    std::vector<std::function<void()>> whenStopped;
};

namespace {

// An exception_ptr can be looked into only by throwing it again. It must not be null, and
// something thrown that is not a std::exception gives an empty text.
std::string description(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& failure) {
        return modelFailureDescription(failure);
    } catch (...) {
        return {};
    }
}

}  // namespace

// loginStatus_ reads from services_, not from the parameter, which has been moved from by then;
// this needs services_ to be declared before loginStatus_. self_ holds the flow's own address,
// which fits a class that cannot be copied.
OnboardingFlow::OnboardingFlow(Services services, OnboardingStep first)
    : step(first), services_(std::move(services)), loginStatus_(services_.loginItem.status()),
      self_(std::make_shared<OnboardingFlow*>(this)) {}

// self_ is cleared before the members are destroyed, so callbacks still waiting on the main queue
// find the weak pointer empty. The queues are declared after services_ and therefore go before the
// microphone that their blocks use.
OnboardingFlow::~OnboardingFlow() {
    networkWatch_.reset();
    self_.reset();
}

// The lock only tells that the flow is there; it does not keep it alive, since self_ owns just a
// pointer. The returned function must therefore run on the main thread, where the flow is also
// destroyed.
std::function<void()> OnboardingFlow::whileAlive(std::function<void()> work) {
    return [weak = std::weak_ptr<OnboardingFlow*>(self_), work = std::move(work)] {
        if (weak.lock()) work();
    };
}

void OnboardingFlow::watchNetwork() {
    if (networkWatched_) return;
    networkWatched_ = true;
    networkQueue_ = std::make_unique<SerialQueue>("Tovira.Onboarding.Network");
    // Held as a reference of its own, so the watch callback can reach the main queue without going
    // through the flow. The weak pointer is locked only after the hop to the main queue.
    MainQueue& main = services_.main;
    networkWatch_ = services_.network.watch(*networkQueue_, [weak = std::weak_ptr<OnboardingFlow*>(self_), &main](
                                                                NetworkPath path) {
        const bool offline = !path.isSatisfied;
        main.async([weak, offline] {
            if (auto flow = weak.lock()) (*flow)->isOffline_.set(offline);
        });
    });
}

void OnboardingFlow::cancelNetworkWatch() {
    // Marking the watch as started, even if it never was, makes a later watchNetwork return at
    // once.
    networkWatched_ = true;
    if (networkWatch_) networkWatch_->cancel();
}

// The meter.

void OnboardingFlow::setMeterRunning(bool on) {
    if (on) {
        // A meter whose microphone failed to start also keeps its place here, so another try needs
        // a switch off first.
        if (micTask_) return;
        auto meter = std::make_shared<Meter>();
        meter->waitingFor = micStopping_;
        micTask_ = meter;
        // This may run much later, from the old meter's whenStopped, so it looks again whether the
        // meter was switched off in the meantime.
        auto begin = whileAlive([this, meter] {
            if (meter->cancelled) {
                stopMeter(meter);
                return;
            }
            const std::uint64_t reference = services_.main.clock().hostTime();
            meter->inFlight = true;
            MeterMicrophone& microphone = *services_.microphone;
            // The block on the microphone queue uses only the captured references; `this` is
            // touched after the return to the main queue and a successful lock.
            microphoneQueue_.async([this, meter, reference, &microphone, weak = std::weak_ptr<OnboardingFlow*>(self_),
                                    &main = services_.main] {
                bool started = true;
                try {
                    microphone.start(reference);
                } catch (...) {
                    // Whatever was thrown is reduced to a flag for meterStarted; the error itself
                    // is not kept.
                    started = false;
                }
                main.async([weak, this, meter, started] {
                    if (weak.lock()) meterStarted(meter, started);
                });
            });
        });
        // A new meter never starts the recorder while the last one still stops it.
        if (meter->waitingFor && !meter->waitingFor->stopped) {
            meter->waitingFor->whenStopped.push_back(std::move(begin));
        } else {
            begin();
        }
        return;
    }
    if (!micTask_) return;
    // Emptying micTask_ at once lets a new meter be switched on while this one is still stopping;
    // micStopping_ is what the new one waits for.
    auto meter = std::move(micTask_);
    meter->cancelled = true;
    micStopping_ = meter;
    // A meter that waits for its recorder to start or for a reading notices
    // when that comes back; any other stops now.
    if (!meter->inFlight) {
        meter->sleep.cancel();
        stopMeter(meter);
    }
}

void OnboardingFlow::meterStarted(const std::shared_ptr<Meter>& meter, bool started) {
    meter->inFlight = false;
    // Recorded before the cancel test: a meter switched off while its start was under way does
    // have a running recorder, and stopMeter must know that to stop it.
    meter->started = started;
    if (meter->cancelled) {
        stopMeter(meter);
        return;
    }
    // A meter whose microphone did not start shows no level and waits to
    // be switched off.
    if (!started) return;
    meterTick(meter);
}

// One round of the meter: a reading on the microphone queue, the level on the main queue, then a
// pause before the next round. The pause is set only after the reading is back, so rounds of one
// meter never overlap.
void OnboardingFlow::meterTick(const std::shared_ptr<Meter>& meter) {
    if (meter->cancelled) {
        stopMeter(meter);
        return;
    }
    MeterMicrophone& microphone = *services_.microphone;
    meter->inFlight = true;
    microphoneQueue_.async([this, meter, &microphone, weak = std::weak_ptr<OnboardingFlow*>(self_),
                            &main = services_.main] {
        const TrackMeter reading = microphone.meter();
        main.async([this, weak, meter, reading] {
            if (!weak.lock()) return;
            meter->inFlight = false;
            if (meter->cancelled) {
                stopMeter(meter);
                return;
            }
            const std::uint64_t now = services_.main.clock().hostTime();
            float fresh = 0;
            // A lastBuffer of 0 counts as no buffer. The comparison with now comes first because
            // the times are unsigned and the difference would wrap for a buffer stamped later than
            // now. A buffer 250000000 ns old gives 0.25 and counts; one of 0.3 or more does not.
            if (reading.lastBuffer != 0 &&
                (reading.lastBuffer >= now || static_cast<double>(now - reading.lastBuffer) / 1e9 < freshness)) {
                fresh = reading.level;
            }
            // The level rises at once but falls by at most 0.08 a tick: from 0.50, a tick without
            // a fresh buffer shows 0.42.
            micLevel_.set(std::max(fresh, micLevel_.get() - static_cast<float>(meterDecay)));
            meter->sleep = services_.main.after(meterInterval, whileAlive([this, meter] { meterTick(meter); }));
        });
    });
}

void OnboardingFlow::stopMeter(const std::shared_ptr<Meter>& meter) {
    if (meter->stopped) return;
    auto finish = [this, meter] {
        meter->stopped = true;
        micLevel_.set(0);
        // The list is moved out first, so the stopped meter no longer holds the waiting starts
        // while they run.
        auto waiting = std::move(meter->whenStopped);
        for (auto& begin : waiting) begin();
    };
    // Nothing to stop on the recorder, so the meter ends right here and those waiting begin within
    // this call.
    if (!meter->started) {
        finish();
        return;
    }
    meter->started = false;
    MeterMicrophone& microphone = *services_.microphone;
    // The stop goes through the same serial queue as starts and readings, so it runs after those
    // queued before it.
    microphoneQueue_.async([&microphone, &main = services_.main, done = whileAlive(finish)] {
        microphone.stop();
        main.async(done);
    });
}

// The model downloads.

void OnboardingFlow::startDownloads(OnboardingModels& models) {
    // downloads_ stays set after the last package too; only forgetDownloads makes another start
    // possible.
    if (downloads_) return;
    std::vector<ModelPackage> packages;
    if (auto speech = models.package(ModelPurpose::speech)) packages.push_back(*speech);
    if (auto summary = models.package(ModelPurpose::summary)) packages.push_back(*summary);
    downloads_ = std::make_shared<Run>();
    downloadNext(downloads_, models, std::move(packages), 0);
}

// Downloads one package at a time by calling itself from each completion. With speech ready and
// summary not, index 0 is passed over, summary is prepared at 1, and the call with 2 ends the
// chain. `models` is held by reference and must outlive the downloads.
void OnboardingFlow::downloadNext(const std::shared_ptr<Run>& run, OnboardingModels& models,
                                  std::vector<ModelPackage> packages, std::size_t index) {
    // Already ready ones are passed over; a failure shows in the package's
    // readiness, and the next one is downloaded all the same.
    while (index < packages.size() && models.state(packages[index].id).is(ModelReadiness::Case::ready)) ++index;
    if (index >= packages.size()) return;
    // A copy, because the vector itself is moved into the callback in the same statement.
    const ModelPackage package = packages[index];
    models.prepareAndWait(package, whileAlive([this, run, &models, packages = std::move(packages), index]() mutable {
                              downloadNext(run, models, std::move(packages), index + 1);
                          }));
}

// The permissions.

void OnboardingFlow::askPermission(RecordingPermissions::Kind kind, RecordingPermissions& permissions) {
    // The observable is also the lock against a second request. `permissions` is used by reference
    // from the task, so it must outlive the request.
    if (isAsking_.get()) return;
    isAsking_.set(true);
    // The request blocks until the user has answered.
    permissionRequest_ = Task<void>(
        services_.main,
        [&permissions, kind](const CancelToken&) {
            if (kind == RecordingPermissions::Kind::microphone) {
                permissions.requestMicrophone();
            } else {
                permissions.requestOtherApps();
            }
        },
        [this, &permissions, weak = std::weak_ptr<OnboardingFlow*>(self_)](TaskResult<void>) {
            if (!weak.lock()) return;
            // Read again before isAsking_ falls, so observers of that change already find the
            // refreshed permissions.
            permissions.refresh();
            // Only now, so a second request is refused while this one is open.
            isAsking_.set(false);
        });
}

// The other applications' check.

void OnboardingFlow::runOthersCheck() {
    if (othersTask_) return;
    auto run = std::make_shared<Run>();
    othersTask_ = run;
    services_.othersCheck->run({.microphone = false, .otherApps = true}, whileAlive([this, run] {
                                   // Compared first, so a late callback can clear only its own
                                   // run.
                                   if (othersTask_ == run) othersTask_.reset();
                               }));
}

void OnboardingFlow::cancelOthersCheck() {
    if (!othersTask_ || othersTask_->cancelled) return;
    // othersTask_ stays set until the check reports its end, so a new run cannot start on a check
    // that is still winding down.
    othersTask_->cancelled = true;
    services_.othersCheck->cancel();
}

// The test recording.

void OnboardingFlow::runTestRecording(const RecordingPermissions& permissions, OnboardingModels& models) {
    if (testTask_) return;
    setMeterRunning(false);
    testDone_.set(false);
    testText_.publish(OnboardingState::TestText::none());

    // A folder of our own, made fresh: one that is already there may belong
    // to someone else, so the voice is never written into it.
    const auto folder = services_.temporary / (std::string(testFolderPrefix) + services_.newID().text());
    // mkdir fails when the name already exists, which is how a foreign folder is told apart; 0700
    // keeps others out. It makes only the last part of the path, so the temporary folder must
    // already be there.
    const bool ownFolder = ::mkdir(folder.c_str(), 0700) == 0;
    testFolder_ = folder;

    const bool microphoneAllowed = permissions.microphone().get() == Status::allowed;
    // The other applications are recorded only with their permission.
    const bool othersAllowed = permissions.otherApps().get() == Status::allowed;

    auto run = std::make_shared<Run>();
    testTask_ = run;
    std::optional<std::filesystem::path> file;
    // Without the folder the test still runs, but no microphone file is written and testEnded
    // skips the transcription.
    if (microphoneAllowed && ownFolder) file = folder / "me.caf";
    services_.test->run({.microphone = microphoneAllowed,
                         .otherApps = othersAllowed,
                         .duration = testDuration,
                         .microphoneFile = file},
                        whileAlive([this, run, &models, ownFolder] { testEnded(run, models, ownFolder); }));
}

void OnboardingFlow::testEnded(const std::shared_ptr<Run>& run, OnboardingModels& models, bool ownFolder) {
    // After a cancel nothing is published: testDone_ keeps the false set at the start, and only
    // the clean-up follows.
    if (!run->cancelled) {
        const OnboardingCheck::State& state = services_.test->state().get();
        testDone_.set(!state.errorText);
        if (testDone_.get() && state.me == Result::heard && ownFolder && testFolder_) {
            // The clean-up waits for the transcription, which reads from the folder it deletes.
            // testTask_ stays set until then, so a new test is refused in the meantime.
            transcribeTest(*testFolder_, models, whileAlive([this, run, ownFolder] { finishTest(run, ownFolder); }));
            return;
        }
    }
    finishTest(run, ownFolder);
}

void OnboardingFlow::finishTest(const std::shared_ptr<Run>& run, bool ownFolder) {
    if (testTask_ == run) testTask_.reset();
    // Only a folder made by this run is deleted; testFolder_ also names one that could not be
    // made. The error_code form keeps a failed delete from throwing.
    if (ownFolder && testFolder_) {
        std::error_code ignored;
        std::filesystem::remove_all(*testFolder_, ignored);
    }
}

void OnboardingFlow::cancelTest() {
    if (!testTask_ || testTask_->cancelled) return;
    testTask_->cancelled = true;
    services_.test->cancel();
}

void OnboardingFlow::transcribeTest(const std::filesystem::path& folder, OnboardingModels& models,
                                    std::function<void()> done) {
    const auto package = models.package(ModelPurpose::speech);
    if (!package) {
        done();
        return;
    }
    // This does not wait for the download: it publishes the waiting text and ends.
    if (!models.state(package->id).is(ModelReadiness::Case::ready)) {
        testText_.publish(OnboardingState::TestText::waitingForModel());
        done();
        return;
    }
    testText_.publish(OnboardingState::TestText::recognizing());
    std::filesystem::path modelFolder;
    try {
        // Once this succeeds the lease must be released; when it throws there is none to give
        // back, so that path goes straight to done.
        modelFolder = models.acquire(*package);
    } catch (...) {
        testText_.publish(OnboardingState::TestText::failed(description(std::current_exception())));
        done();
        return;
    }
    // The completion below holds this pointer, so the task outlives this call without being a
    // member.
    auto task = std::make_shared<Task<std::vector<TranscriptSegment>>>();
    *task = Task<std::vector<TranscriptSegment>>(
        services_.main,
        [transcribe = services_.transcribe, package = *package, modelFolder, folder](const CancelToken&) {
            return transcribe(package, modelFolder, folder);
        },
        [this, task, &models, package = *package, done = std::move(done),
         weak = std::weak_ptr<OnboardingFlow*>(self_)](TaskResult<std::vector<TranscriptSegment>> result) mutable {
            // The lease is given back whatever became of the transcription.
            models.release(package);
            if (weak.lock()) {
                // The error is tested before the value is read. A success without segments means
                // that nothing was said, which is not a failure.
                if (result.error()) {
                    testText_.publish(OnboardingState::TestText::failed(description(result.error())));
                } else if (result.value().empty()) {
                    testText_.publish(OnboardingState::TestText::nothingSaid());
                } else {
                    testText_.publish(OnboardingState::TestText::said(std::move(result.value())));
                }
                // Called after the text is published, since done may delete the test's folder.
                done();
            }
            services_.main.async([task = std::move(task)] {});
        });
}

// The login item.

void OnboardingFlow::setOpensAtLogin(bool on) {
    try {
        if (on) {
            services_.loginItem.registerItem();
        } else {
            services_.loginItem.unregisterItem();
        }
        // A success clears the message of an earlier failed try.
        loginError_.set(std::nullopt);
    } catch (const LoginItemError& error) {
        loginError_.set(localized("Не вдалося змінити: ") + error.description());
    } catch (const std::exception& error) {
        loginError_.set(localized("Не вдалося змінити: ") + error.what());
    }
    // The status is read back after success and failure alike, so loginStatus_ shows what the
    // login item reports and not what was asked for.
    refreshLoginStatus();
}

}  // namespace tovira
