// Shows the meeting page of a fixture meeting in a real window on the X
// server of $DISPLAY, hosted as the main window hosts it, and saves what the
// window shows: the summary tab and the conversation tab, in the light and
// the dark look. Writes <look>-<tab>.png into the output folder and prints
// one line per picture; fails when a window does not show what it should.
//
// Usage: show_meeting_page <output folder>

#include "ui/qt/qt_keywords.h"

#include <QApplication>
#include <QImage>
#include <QPixmap>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "base/clock.h"
#include "base/log.h"
#include "build_settings.h"
#include "platform/fake/fake_audio_player.h"
#include "platform/fake/fake_pasteboard.h"
#include "ui/kit/kit.h"
#include "ui/meeting/meeting_page.h"
#include "ui/qt/host_resources.h"
#include "ui/qt/qt_main_queue.h"
#include "ui/qt/view_widget.h"

namespace {

using namespace tovira;

// Builds one summary point under a fresh random id. The sources are ids of transcript segments,
// counted from 1 as fixtureMeeting assigns them. Leaving out done keeps isDone empty, which is
// different from false: in the fixture only the second action passes a value.
SummaryPoint point(std::string text, std::vector<std::int64_t> sources, std::optional<bool> done = std::nullopt) {
    return {.id = Uuid::random(), .text = std::move(text), .sourceSegmentIDs = std::move(sources), .isDone = done};
}

// Everything except the point ids and createdAt is fixed, because main looks up texts that follow
// from these numbers. Changing the segment times, their count or the sources of the first overview
// point means changing those lookups too.
Meeting fixtureMeeting(Date now) {
    Meeting meeting;
    meeting.title = "Планування релізу 2.4";
    meeting.createdAt = now.adding(-2 * 86400);
    meeting.duration = 1925;
    meeting.stage = ProcessingStage::ready;
    meeting.textRevision = 1;
    const char* lines[] = {
        "Добре, почнімо. Сьогодні треба вирішити, що йде в реліз 2.4, а що відкладаємо.",
        "Я подивилася список: експорт у Markdown готовий, тести проходять.",
        "Тоді експорт беремо. А що з синхронізацією календаря?",
        "Там ще два відкриті баги, я б не ризикувала.",
        "Згоден, синхронізацію переносимо на 2.5.",
        "Хто напише нотатки до релізу?",
        "Я напишу, надішлю до п'ятниці.",
        "І ще питання: чи оновлюємо мінімальну версію системи?",
        "Це треба обговорити з підтримкою, у них є статистика.",
        "Гаразд, тоді на цьому все. Дякую всім!",
    };
    double at = 4;
    // The bound has to match the number of entries in lines. Lengths cycle through 6, 10 and 14
    // seconds with a 9 second gap after each, so the segments run 4-10, 19-29, 38-52, 61-67 and so
    // on, the last ending at 181.
    for (std::int64_t i = 0; i < 10; ++i) {
        const double length = 6 + static_cast<double>(i % 3) * 4;
        // Ids start at 1 while i starts at 0, so source id 2 means lines[1], which starts at 19
        // seconds.
        meeting.segments.push_back({.id = i + 1, .start = at, .end = at + length, .text = lines[i],
                                    .speaker = i % 2 == 0 ? "me" : "others"});
        at += length + 9;
    }
    // Deliberately varied positions: 95 is the exact start of segment 6, while 31 falls in the gap
    // between segments 2 and 3. They are also listed out of time order.
    meeting.bookmarks = {{.time = 95}, {.time = 31}};
    MeetingSummary summary;
    // Equal to meeting.textRevision, so the summary belongs to the current text.
    summary.textRevision = 1;
    summary.meetingType = "Планування";
    summary.overviewPoints = std::vector<SummaryPoint>{
        point("У реліз 2.4 іде експорт у Markdown: він готовий і перевірений.", {2, 3}),
        point("Синхронізацію календаря відкладено через два відкриті баги.", {4, 5}),
    };
    summary.decisions = {point("Синхронізація календаря переноситься на 2.5.", {5})};
    summary.actions = {point("Написати нотатки до релізу до п'ятниці", {6, 7}),
                       point("Зібрати статистику версій системи з підтримкою", {9}, true)};
    summary.questions = {point("Чи оновлювати мінімальну версію системи?", {8})};
    meeting.summary = summary;
    return meeting;
}

// Runs the event loop until done() holds, or returns false once millis have passed. The condition
// is tested before the deadline, so one that already holds returns true without handling events,
// and one met by the last batch of events still counts.
bool waitFor(QApplication& application, const std::function<bool()>& done, int millis = 10000) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(millis);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        application.processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: show_meeting_page <output folder>\n");
        return 2;
    }
    const std::filesystem::path output = argv[1];
    std::filesystem::create_directories(output);
    // Qt is given only the program name, so it never sees the output folder. QApplication keeps a
    // reference to this variable, which therefore has to live as long as application does.
    int qtArgc = 1;
    QApplication application(qtArgc, argv);

    SystemClock clock;
    qt::QtMainQueue queue(clock);
    auto log = std::make_shared<StandardErrorLogSink>();
    qt::HostResources host(queue, std::filesystem::path(buildSettings::resourceDirectory) / "icons", Logger(log, "ui"));
    FakePasteboard pasteboard;

    const std::filesystem::path folder = output / "meeting";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "me.caf") << "audio";
    // Built once, outside the loop, so both looks show identical data. The view builder below
    // captures it by reference, as it does folder, so both must outlive each window.
    const Meeting meeting = fixtureMeeting(clock.now());

    int failures = 0;
    for (kit::ColorScheme scheme : {kit::ColorScheme::light, kit::ColorScheme::dark}) {
        const char* look = scheme == kit::ColorScheme::dark ? "dark" : "light";
        // Reset for each look, so the wait below can't be satisfied by the previous window's
        // player.
        FakeAudioPlayer* engine = nullptr;
        kit::EnvironmentValues environment;
        environment.colorScheme = scheme;
        qt::ViewWidget window(
            host,
            [&] {
                return kit::View(MeetingDetail{.meeting = meeting,
                                               .folder = folder,
                                               .makeAudioPlayer =
                                                   [&] {
                                                       auto owned = std::make_unique<FakeAudioPlayer>();
                                                       // The page gets ownership; engine is only a borrowed
                                                       // pointer for driving the player from here, usable
                                                       // while the page keeps it.
                                                       engine = owned.get();
                                                       return owned;
                                                   },
                                               .pasteboard = &pasteboard});
            },
            environment);
        window.setWindowTitle(QString::fromStdString(meeting.title));
        window.resize(1120, 860);
        window.show();
        // The null test has to come before loads(), since the player doesn't exist until the page
        // calls makeAudioPlayer.
        if (!waitFor(application, [&] { return window.isVisible() && engine != nullptr && !engine->loads().empty(); })) {
            std::fprintf(stderr, "the page did not load its player\n");
            return 1;
        }
        engine->completeLoad(meeting.duration);
        // Brings the tree up to date with the finished load before it is searched.
        window.updateNow();

        // A point picked, as a user does: its lines unfold and play.
        if (auto time = window.tree().find(kit::Query::label("Прослухати з 0:19"))) time->press();
        // 21 seconds lies inside segment 2 (19-29), so the pictures catch playback in the middle
        // of a line.
        engine->setPosition(21);
        // The order matters: the conversation is reached through a button under the point picked
        // above, so the summary has to be captured first.
        for (const char* tab : {"summary", "conversation"}) {
            if (std::string(tab) == "conversation") {
                auto show = window.tree().find(kit::Query::text("Показати в розмові"));
                if (!show || !show->press()) {
                    std::fprintf(stderr, "no \"Показати в розмові\" under the picked point\n");
                    ++failures;
                }
            }
            // The condition never holds, so this is a 400 ms pause that keeps handling events and
            // lets the window settle before the check and the picture.
            waitFor(application, [] { return false; }, 400);
            window.updateNow();
            // The 10 is the number of segments in the fixture.
            const std::string expected = std::string(tab) == "summary" ? "Головне" : "Розмова · 10";
            if (!window.tree().find(kit::Query::text(expected))) {
                std::fprintf(stderr, "%s %s: \"%s\" is not shown\n", look, tab, expected.c_str());
                // Counted rather than returned, so the picture is still saved and shows what went
                // wrong.
                ++failures;
            }
            const std::filesystem::path file = output / (std::string(look) + "-" + tab + ".png");
            if (!window.grab().save(QString::fromStdString(file.string()))) {
                std::fprintf(stderr, "could not save %s\n", file.c_str());
                ++failures;
            }
            std::printf("%s\n", file.c_str());
        }
    }
    std::filesystem::remove_all(folder);
    return failures == 0 ? 0 : 1;
}
