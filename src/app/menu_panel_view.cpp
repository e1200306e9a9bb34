/*
 * Draws the panel's value as one column, from the recording section down to the quit row, adding
 * the optional sections as the value calls for them. Rows change nothing in the panel itself: a
 * press goes out through act or mark, and at most sets one of three feedback states that replace a
 * row's title for a while. Those states live in the view context, and the whole column is wrapped
 * in the tasks that clear them.
 */
#include "app/menu_panel.h"

#include "app/menu_row.h"
#include "base/localized.h"
#include "records/time_text.h"
#include "ui/kit/kit.h"
#include "ui/recording/recording_problem_text.h"
#include "ui/style/palette.h"

namespace tovira {

using namespace kit;
using kit::Text;
using Kind = MenuPanel::Action::Kind;

namespace {

constexpr double feedbackSeconds = 2;

KeyboardShortcut command(const char* key) { return KeyboardShortcut::character(key); }

// The digits are monospaced so that the title keeps its width while the timer runs. The dot, title
// and subtitle are combined into one element for assistive technology.
View statusBlock(Text title, const std::string& subtitle, double dotOpacity) {
    return HStack({.spacing = 10},
                  {Circle().fill(Palette::recordRed).opacity(dotOpacity).frame(9, 9),
                   VStack({.alignment = HorizontalAlignment::leading, .spacing = 2},
                          {title.bold().monospacedDigit(),
                           Text(subtitle).font(Font::system(12)).foreground(Palette::inkInverse.opacity(0.75)).lineLimit(1)}),
                   Spacer()})
        .foreground(Palette::inkInverse)
        .padding(10)
        .background(RoundedRectangle(9).fill(Palette::ink))
        .accessibilityElement(AccessibilityChildren::combine);
}

// A problem takes the place of the application's name, and the first in the list wins; the full
// list follows as rows below. An empty name is treated like a missing one, which avoids a subtitle
// that starts with the separator.
std::string recordingSubtitle(const MenuPanel& panel) {
    if (!panel.problems.empty()) return "⚠︎ " + recordingProblemTitle(panel.problems.front());
    if (!panel.callApp || panel.callApp->empty()) return "Пишуться обидві доріжки";
    return *panel.callApp + " · пишуться обидві доріжки";
}

// The closures hold their own copy of act, so they do not depend on the panel reference after this
// returns. The idle and recording rows share the R shortcut, which works because a single case is
// drawn at a time; starting offers no row, so a second press cannot start or stop anything.
View topSection(const MenuPanel& panel) {
    const auto act = panel.act;
    switch (panel.recording.kind) {
    case MenuPanel::Recording::Kind::idle:
        // The call already carries its preposition: "у браузері" gives "Дзвінок у браузері —
        // записати".
        return MenuRow{.title = panel.call ? "Дзвінок " + *panel.call + " — записати" : "Записати зустріч",
                       .detail = localized("⌘R"),
                       .style = MenuRow::Style::record,
                       .action = [act] { act({Kind::record}); },
                       .shortcut = command("r")};
    case MenuPanel::Recording::Kind::starting:
        return statusBlock(Text("Вмикаємо запис…"), "Мікрофон і звук інших програм", 0.4);
    case MenuPanel::Recording::Kind::recording:
        // A recording must carry its start time, which is read here without a check;
        // Recording::recording supplies it.
        return VStack({.alignment = HorizontalAlignment::leading, .spacing = 4},
                      {statusBlock(Text("Йде запис · ") + Text::timer(*panel.recording.since), recordingSubtitle(panel), 1),
                       MenuRow{.title = "Зупинити запис",
                               .detail = localized("⌘R"),
                               .style = MenuRow::Style::record,
                               .action = [act] { act({Kind::stop}); },
                               .shortcut = command("r")}});
    }
    return {};
}

// A feedback state goes back to none 2 s after its last change.
template <class T>
View revert(View view, State<std::optional<T>> state) {
    // The value is the task's key, so a different value begins a new wait: a moment marked one
    // second after another stays for its own two seconds. Clearing the state changes the key once
    // more, and that run finds none and does nothing.
    return view.task(Key(*state), [state](TaskScope& scope) {
        if (*state) scope.sleep(feedbackSeconds, [state] { state.set(std::nullopt); });
    });
}

}  // namespace

View MenuPanel::body(ViewContext& context) const {
    // The states are held by the context under these names and not by the panel, whose value is
    // made anew whenever a source changes; the feedback would otherwise vanish with the old value.
    State<std::optional<double>> marked = context.state<std::optional<double>>("marked", std::nullopt);
    State<std::optional<CallNotice>> notice = context.state<std::optional<CallNotice>>("notice", std::nullopt);
    State<std::optional<bool>> copiedLast = context.state<std::optional<bool>>("copiedLast", std::nullopt);
    const auto act = this->act;
    const bool recordingNow = recording.kind == Recording::Kind::recording;

    std::vector<View> rows{topSection(*this)};
    // The problem serves as the row's identity, so the list is expected to hold no duplicates. The
    // rows do not depend on the recording state.
    for (RecordingProblem problem : problems) {
        rows.push_back(View(ProblemRow{problem, [act] { act({Kind::allowOthers}); }}).id(Key(problem)));
    }
    if (recordingNow) {
        // The closure is copied because the row's action may run after this panel value is gone.
        const auto markNow = mark;
        rows.push_back(MenuRow{.title = *marked ? "Позначено · " + timeText(**marked) : "Позначити момент",
                               .detail = localized("⌘B"),
                               .action =
                                   [markNow, marked] {
                                       // When mark returns none, the state stays none and the
                                       // title does not claim a marked moment. Without a mark
                                       // closure the press does nothing.
                                       if (markNow) marked.set((*markNow)());
                                   },
                               .shortcut = command("b")});
    }
    if (recordingNow || recording.kind == Recording::Kind::starting) {
        // Both languages share one state, so the latest press decides the title: none offers the
        // notice, and either language confirms its own copy.
        const char* title = !*notice ? "Повідомити про запис"
                            : **notice == CallNotice::ukrainian ? "Скопійовано"
                                                                : "Скопійовано англійською";
        // This goes into the row's trailing place, beside the row's own button rather than inside
        // it, so pressing it sends the English notice without also sending the Ukrainian one.
        View english = Button(Text("EN")
                                  .font(Font::system(11, Font::bold))
                                  .foreground(Palette::inkSecondary)
                                  .padding(Edges::horizontal, 6)
                                  .frame({.height = 20})
                                  .background(Capsule().fill(Palette::hairline.opacity(0.6)))
                                  .contentShape(Capsule()),
                              [notice, act] {
                                  notice.set(CallNotice::english);
                                  act(Action::notify(CallNotice::english));
                              })
                           .buttonStyle(PlainButtonStyle())
                           .help("Скопіювати англійською");
        rows.push_back(MenuRow{.title = title,
                               .trailing = english,
                               .action =
                                   [notice, act] {
                                       notice.set(CallNotice::ukrainian);
                                       act(Action::notify(CallNotice::ukrainian));
                                   },
                               .help = "Скопіювати для чату дзвінка: «" + callNoticeText(CallNotice::ukrainian) + "»"});
    }
    // The divider belongs to the section, so switching dictation off removes both and leaves no
    // two dividers in a row.
    if (dictation.kind != Dictation::Kind::off) {
        rows.push_back(MenuDivider{});
        if (dictation.kind == Dictation::Kind::needsPermission) {
            rows.push_back(MenuRow{.title = localized("Дозволити диктовку…"),
                                   .dot = true,
                                   .action = [act] { act({Kind::allowDictation}); },
                                   .help = localized("Диктовці потрібен дозвіл «%@»", localized("Доступність"))});
        } else {
            // This branch means ready, the one state whose factory fills the key's name.
            rows.push_back(MenuRow{.title = "Диктовка",
                                   .detail = "утримуйте " + dictation.key,
                                   .action = [act] { act({Kind::dictations}); },
                                   .help = "Показати диктовки"});
        }
    }
    if (!recent.empty()) {
        rows.push_back(MenuDivider{});
        rows.push_back(Text("Останні")
                           .font(Font::system(11, Font::bold))
                           .foreground(Palette::inkSecondary)
                           .padding(EdgeInsets{.top = 6, .leading = 10, .bottom = 2, .trailing = 10}));
        for (const Recent& meeting : recent) {
            // The action captures the id by value, since the loop's reference ends with this call.
            // The id is also the row's identity, which keeps two meetings with the same title
            // apart.
            rows.push_back(View(MenuRow{.title = meeting.title,
                                        .detail = meeting.when,
                                        .action = [act, id = meeting.id] { act(Action::open(id)); }})
                               .id(Key(meeting.id.text())));
        }
    }
    if (canCopyLast) {
        // What counts is whether the state holds a value, not the value itself; the press stores
        // true and the revert empties it.
        rows.push_back(MenuRow{.title = *copiedLast ? "Скопійовано" : "Скопіювати останню для Claude",
                               .action =
                                   [copiedLast, act] {
                                       copiedLast.set(true);
                                       act({Kind::copyLast});
                                   }});
    }
    rows.push_back(MenuDivider{});
    if (update) {
        rows.push_back(MenuRow{.title = "Доступне оновлення",
                               .detail = localized("Tovira %@", *update),
                               .dot = true,
                               .action = [act] { act({Kind::update}); }});
    }
    rows.push_back(MenuRow{.title = "Відкрити Tovira",
                           .detail = localized("⌘O"),
                           .action = [act] { act({Kind::openApp}); },
                           .shortcut = command("o")});
    rows.push_back(MenuRow{.title = "Налаштування…",
                           .detail = localized("⌘,"),
                           .action = [act] { act({Kind::settings}); },
                           .shortcut = command(",")});
    rows.push_back(MenuDivider{});
    rows.push_back(MenuRow{.title = "Надіслати відгук…", .action = [act] { act({Kind::feedback}); }});
    rows.push_back(MenuRow{.title = "Вийти з Tovira",
                           .detail = localized("⌘Q"),
                           .action = [act] { act({Kind::quit}); },
                           .shortcut = command("q")});

    // The font and colour set here are the defaults that rows override where they differ. The
    // padding comes after the fixed width and before the background, so the paper covers 300
    // points plus 8 on either side, 316 in all.
    View column = VStack({.alignment = HorizontalAlignment::leading, .spacing = 2}, std::move(rows))
                      .font(Font::system(13))
                      .foreground(Palette::ink)
                      .frame({.width = 300})
                      .padding(8)
                      .background(Palette::paper);
    // Each state gets its own task, so the three waits run independently and clearing one text
    // leaves the others alone.
    return revert(revert(revert(column, marked), notice), copiedLast);
}

}  // namespace tovira
