// Reading the due dates of 10,000 next steps: the meeting page reads every
// next step again each time it draws the summary.
//
// What to compare with: a frame's budget (8 ms): a summary's next steps are a
// few dozen, so even 10,000 of them should take a small part of one frame.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "base/calendar.h"
#include "records/step_due.h"

namespace tovira {
namespace {

std::vector<std::string> nextSteps() {
    const std::vector<std::string> templates = {
        "Олена надішле договір клієнту до п'ятниці",
        "Підготувати звіт за квартал до 15.03",
        "Зателефонувати постачальнику завтра о 10:00",
        "Андрій оновить презентацію для ради директорів",
        "Узгодити бюджет на наступний квартал наступного тижня",
        "Перевірити цифри продажів і надіслати команді",
        "Домовитися про зустріч з юристом через 2 тижні",
        "Send the revised proposal to the client by March 20th",
        "Review the onboarding checklist before the next call",
        "Schedule a follow-up with the design team next week",
        "Марія зробить огляд релізу 3-го кварталу",
        "Подати документи до кінця місяця",
        "Оксана має підготувати чернетку листа о 3 дня в середу",
        "Закрити задачі спринту 14 і оновити дошку",
        "Отправить счёт до 25 марта",
        "Call the bank tomorrow at 5 pm about the 2 accounts",
    };
    std::vector<std::string> texts;
    texts.reserve(10000);
    for (int i = 0; i < 10000; ++i) {
        texts.push_back(templates[i % templates.size()] + " (" + std::to_string(i % 97) + ")");
    }
    return texts;
}

void parseNextSteps(benchmark::State& state) {
    const std::vector<std::string> texts = nextSteps();
    const Calendar calendar("uk_UA", "Europe/Kyiv");
    const Date reference = calendar.date({.year = 2026, .month = 3, .day = 11, .hour = 10});
    for (auto _ : state) {
        int found = 0;
        for (const std::string& text : texts) found += StepDue::parse(text, reference, calendar) ? 1 : 0;
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(texts.size()));
}
BENCHMARK(parseNextSteps)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tovira
