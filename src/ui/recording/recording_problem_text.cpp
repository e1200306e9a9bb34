/*
 * Maps each recording problem to fixed Ukrainian wording, a short title or a full message that in
 * some cases also says what to do, so that the places showing a problem agree.
 */
#include "ui/recording/recording_problem_text.h"

namespace tovira {

std::string recordingProblemTitle(RecordingProblem problem) {
    switch (problem) {
        case RecordingProblem::diskFull: return "Немає місця на диску";
        case RecordingProblem::microphoneStopped: return "Мікрофон відключився";
        case RecordingProblem::microphoneSilent: return "Мікрофон не чути";
        case RecordingProblem::othersNotHeard: return "Співрозмовників не чути";
        case RecordingProblem::othersNotAllowed: return "Співрозмовники не записуються";
    }
    // Reached only by a value outside the listed cases. The switch has no default, which lets a
    // compiler warn when a new problem is added without a title.
    return {};
}

// Needs a case for each problem just as the title does; a value without one yields an empty
// string, and the live pill's tooltip, which uses this message, would then be blank.
std::string recordingProblemMessage(RecordingProblem problem) {
    switch (problem) {
        case RecordingProblem::diskFull:
            return "Немає місця на диску: записане досі збережено, але новий звук не пишеться. Звільніть місце, і "
                   "запис продовжиться сам.";
        case RecordingProblem::microphoneStopped:
            return "Мікрофон перестав передавати звук. Перевірте, чи він підключений.";
        case RecordingProblem::microphoneSilent:
            return "Мікрофон не чути: він вимкнений або Tovira не має до нього доступу.";
        case RecordingProblem::othersNotHeard: return "Інші застосунки грають звук, але Tovira його не чує.";
        case RecordingProblem::othersNotAllowed:
            return "Співрозмовники не записуються: Tovira не має дозволу на звук інших застосунків.";
    }
    return {};
}

}  // namespace tovira
