/*
 * Pins down how timed words are grouped into sentences and how one group becomes a sentence's text
 * and span. The grouping tests call groupSentences and compare texts or times; the last test hands
 * single groups to appendSentence, so the cleaning rules are checked apart from the grouping.
 * Times are in seconds, and the table cases run under SCOPED_TRACE, so a failure names its case.
 */
#include "speech/speech_sentence.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovira {
namespace {

// Words of 0.5 s, one after another without a pause, from `start` on.
std::vector<TimedWord> run(const std::vector<std::string>& texts, double start = 0) {
    std::vector<TimedWord> words;
    for (const std::string& text : texts) {
        words.push_back({text, start, start + 0.5});
        start += 0.5;
    }
    return words;
}

std::vector<std::string> textsOf(const std::vector<SpeechSentence>& sentences) {
    std::vector<std::string> texts;
    for (const SpeechSentence& sentence : sentences) texts.push_back(sentence.text);
    return texts;
}

// Neighbouring cases stand on either side of a limit. After a mark at 1.5 s, a gap of 2.0 - 1.5 =
// 0.5 s keeps the sentence open and one of 1.1 s closes it; without a mark, 1.5 - 0.5 = 1.0 s
// keeps it open and 1.1 s closes it. Both 0.5 and 1.5 are exact in binary, so that gap is exactly
// 1 s.
TEST(GroupSentences, ClosesASentenceAtItsMarkOnceLongEnoughAtAPauseOrWhenTooLong) {
    const struct {
        const char* name;
        std::vector<TimedWord> words;
        std::vector<std::string> sentences;
    } cases[] = {
        {"a mark before 2 s does not close",
         {{"Привіт.", 0, 1.5}, {"Як", 2.0, 2.3}, {"справи?", 2.3, 2.8}},
         {"Привіт. Як справи?"}},
        {"a mark before 2 s closes before a pause",
         {{"Привіт.", 0, 1.5}, {"Як", 2.6, 2.9}, {"справи?", 2.9, 3.4}},
         {"Привіт.", "Як справи?"}},
        {"a pause of 1 s exactly does not close", {{"Так", 0, 0.5}, {"от", 1.5, 2.0}}, {"Так от"}},
        {"a pause closes without a mark", {{"Так", 0, 0.5}, {"от", 1.6, 2.0}}, {"Так", "от"}},
        {"a mark at 2 s closes", run({"Ну", "що", "ж", "добре."}), {"Ну що ж добре."}},
        {"every mark closes",
         {{"Так?", 0, 2}, {"Так!", 2, 4}, {"Так…", 4, 6}, {"Так.", 6, 8}, {"Далі", 8, 8.5}},
         {"Так?", "Так!", "Так…", "Так.", "Далі"}},
        {"a mark inside a word is none", run({"v1.2", "вийшла", "вчора", "нарешті"}), {"v1.2 вийшла вчора нарешті"}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(textsOf(groupSentences(test.words)), test.sentences);
    }
}

// There is no mark and no pause here, so length alone can split the run. The word ending at 20 s
// is not yet past the limit; the next one ends at 21 s and closes the sentence, which leaves 21 to
// 25 s for the second.
TEST(GroupSentences, SplitsARunOfWordsAtTheFirstEndingMoreThan20sAfterItsStart) {
    std::vector<TimedWord> words;
    for (int second = 0; second < 25; ++second) words.push_back({"слово", double(second), second + 1.0});
    const std::vector<SpeechSentence> sentences = groupSentences(words);
    // Stops the test on a wrong count, before the indexing below could run past the end.
    ASSERT_EQ(sentences.size(), 2u);
    EXPECT_EQ(sentences[0].start, 0);
    EXPECT_EQ(sentences[0].end, 21);
    EXPECT_EQ(sentences[1].start, 21);
    EXPECT_EQ(sentences[1].end, 25);
}

TEST(GroupSentences, GivesNothingForNoWords) { EXPECT_TRUE(groupSentences({}).empty()); }

// Dropped words still count for the span: the blank-word case keeps words from 0.5 to 1.5 s, yet
// its sentence runs from 0 to 2 s.
TEST(AppendSentence, CleansTheWordsAndKeepsTheSpanOfTheWholeGroup) {
    const struct {
        const char* name;
        std::vector<TimedWord> group;
        std::vector<SpeechSentence> sentences;
    } cases[] = {
        {"unknown tokens go", {{"при<unk>віт", 0, 1}, {"<unk>", 1, 2}, {"всім.", 2, 3}}, {{0, 3, "привіт всім."}}},
        {"a group of unknown tokens only is no sentence", {{"<unk>", 0, 1}, {"<unk><unk>", 1, 2}}, {}},
        {"blank words go, their times stay",
         {{" ", 0, 0.5}, {"Так,", 0.5, 1}, {"\t", 1, 1.2}, {"ось", 1.2, 1.5}, {"<unk> ", 1.5, 2}},
         {{0, 2, "Так, ось"}}},
        {"the kept words keep their own spacing", {{"«Так ", 0, 1}, {"ось»", 1, 2}}, {{0, 2, "«Так  ось»"}}},
        {"the stem of надіслати", {{"Я", 0, 1}, {"надійшлю", 1, 2}, {"файл", 2, 3}}, {{0, 3, "Я надішлю файл"}}},
        {"every form, either case",
         {{"Надійшлють", 0, 1}, {"надійшлеш,", 1, 2}, {"надійшлемо", 2, 3}},
         {{0, 3, "Надішлють надішлеш, надішлемо"}}},
        {"надійти keeps its own forms",
         {{"Лист", 0, 1}, {"надійшла", 1, 2}, {"ненадійшлю", 2, 3}},
         {{0, 3, "Лист надійшла ненадійшлю"}}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // A copy, because the table is const and the call is expected to empty its group.
        std::vector<TimedWord> group = test.group;
        std::vector<SpeechSentence> sentences;
        appendSentence(group, sentences);
        EXPECT_EQ(sentences, test.sentences);
        EXPECT_TRUE(group.empty());
    }
}

}  // namespace
}  // namespace tovira
