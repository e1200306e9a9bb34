#pragma once

#include <string>
#include <vector>

#include "platform/speech_toolkit.h"

namespace tovira {

// A sentence the recognizer heard, in seconds from the start of the samples
// it was given.
struct SpeechSentence {
    double start = 0;
    double end = 0;
    std::string text;

    friend bool operator==(const SpeechSentence&, const SpeechSentence&) = default;
};

// The words of one recognition, in order, grouped into sentences. A group
// closes after a word that ends in ".", "?", "!" or "…" once it spans 2 s,
// before a pause of more than 1 s, and once it spans more than 20 s.
std::vector<SpeechSentence> groupSentences(const std::vector<TimedWord>& words);

// Closes `group`: its words, without "<unk>" and without the ones left
// blank, joined with a blank, become a sentence appended to `sentences`
// unless nothing is left of them; the group is emptied in any case. The
// sentence spans the whole group, its dropped words included.
void appendSentence(std::vector<TimedWord>& group, std::vector<SpeechSentence>& sentences);

}  // namespace tovira
