// How long a user waits for a recorded meeting: a meeting of two tracks
// (one hour by default) through the real processing queue, from the moment
// it is queued to the end of its track compression, with both model
// runtimes at the recommended packages' real shapes and random weights:
// transcription of both tracks, the summary engine's calls (notes on every
// part of 300 s, the final summary, the follow-up passes) and the
// compression of both tracks to M4A. Wall time per phase and in all, the
// peak resident memory of each phase, and the load average beside each.
//
//   bench_meeting_pipeline [--minutes N] [--threads N] [--summary e4b|e2b]
//                          [--packages DIR] [--encoder-layers N]
//
// Compare the total with the goal for an hour: under 8 minutes on 8 threads,
// under 30 on 2 (run that one as `taskset -c 0,1 bench_meeting_pipeline
// --threads 2`, so that the audio work is held to the two cores as well).
// The parts compare with their own benchmarks: a recognized window with
// bench_speech_encoder's seconds per window (and ONNX Runtime's on the same
// encoder), prefill and decode rates with bench_gemma's (and llama.cpp's),
// the compression with bench_track_compression (and the ffmpeg command).
//
// The words are scripted, the computation is not. The speech toolkit runs
// every window through the preprocessor, the encoder and the decoding loop,
// and then its words are replaced by a scripted conversation laid over the
// stretches of the window that carry sound, at 2.4 words a second. The
// language model runs every forward pass of every call, but its greedy
// choice is forced to a scripted answer of a realistic length
// (ForcedAnswerBackend), so that the parser accepts it and the summary takes
// its normal path; the script is the longest path, every follow-up pass
// running (the agreements of the last part asked and translated, next steps
// reworded, a Russian-looking point put into Ukrainian). The tokenizer has
// merges toward pieces of up to four characters of the script's words and
// comes to about three tokens a word, somewhat more than a real vocabulary
// of this size gives Ukrainian, so the prompts' prefill here errs long; the
// figures print the tokens per word.
//
// The packages are written on first use into DIR (default
// $TMPDIR/tovira-meeting-pipeline; about 4 GB for E4B, 3.5 GB for E2B, 0.7 GB
// for speech) by tools/mil_fixtures.py and tools/gemma_fixture.py and kept
// for the next run; remove the folder when done. Each run lays them out as
// installed packages (hard links and a receipt) under a folder of its own,
// which it removes, with the two track files, at the end.

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <numbers>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "audio/meeting_tracks.h"
#include "audio/sound_cue_player.h"
#include "audio/track_format.h"
#include "base/clock.h"
#include "base/defaults.h"
#include "base/files.h"
#include "base/localized.h"
#include "base/log.h"
#include "base/main_queue.h"
#include "base/paths.h"
#include "base/text.h"
#include "llm/bpe_tokenizer.h"
#include "llm/gemma_language_model_backend.h"
#include "llm/local_llm_runtime.h"
#include "mil/parakeet_speech_toolkit.h"
#include "models/installed_memory.h"
#include "models/local_model_catalog.h"
#include "models/model_downloader.h"
#include "models/model_folders.h"
#include "models/model_manager.h"
#include "models/model_receipt.h"
#include "models/resolve_urls.h"
#include "platform/audio_buffer.h"
#include "platform/fake/fake_network_monitor.h"
#include "platform/fake/fake_notifications.h"
#include "platform/fake/fake_sound_player.h"
#include "platform/linux/audio/ffmpeg_audio_export.h"
#include "platform/linux/audio/media_audio_file.h"
#include "platform/linux/audio/soxr_audio_converter.h"
#include "platform/linux/crypto/openssl_digest.h"
#include "platform/linux/language/cld2_language_recognizer.h"
#include "platform/linux/network/curl_downloader_transport.h"
#include "processing/call_processor.h"
#include "records/meeting_store.h"
#include "support/forced_answer_backend.h"

namespace tovira {
namespace {

namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;

double since(Steady::time_point start) { return std::chrono::duration<double>(Steady::now() - start).count(); }

// ------------------------------------------------------------ the machine

std::string loadAverage() {
    std::ifstream file("/proc/loadavg");
    std::string one, five, fifteen;
    file >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

// The peak resident memory since the last reset, in GB.
double peakGB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) * 1024 / 1e9;
    return 0;
}

// Starts the next phase's peak from the memory resident now.
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// ------------------------------------------------------------ the conversation

// What the two sides say, sentence after sentence: a project meeting with
// names, sums and dates, so that the summary's checks of names and numbers
// have something to hold on to.
const std::vector<std::string>& sentences() {
    static const std::vector<std::string> all = {
        "Добрий день колеги сьогодні ми говоримо про запуск нового сайту для клієнта.",
        "Марина підготувала кошторис на сто двадцять тисяч гривень і хоче його узгодити.",
        "Олег каже що дизайн головної сторінки буде готовий до кінця наступного тижня.",
        "Ми перевірили хостинг і він витримує дві тисячі відвідувачів одночасно.",
        "Андрій нагадав що договір з клієнтом ще не підписаний і це головний ризик.",
        "Клієнт просить додати оплату карткою вже в першій версії сайту.",
        "Ірина вважає що тестування займе щонайменше десять робочих днів.",
        "Бюджет на рекламу становить тридцять тисяч гривень на перший місяць.",
        "Олег пропонує перенести запуск сайту на двадцяте травня щоб встигнути з тестами.",
        "Марина погоджується але просить письмове підтвердження від клієнта.",
        "Треба вирішити хто відповідає за переклад текстів англійською мовою.",
        "Андрій готовий взяти на себе інтеграцію з платіжною системою.",
        "Ми домовилися що щопонеділка буде коротка нарада о десятій ранку.",
        "Ірина підготує план тестування і покаже його команді в середу.",
        "Клієнт хоче бачити звіт про хід робіт щоп'ятниці.",
        "Олег зауважив що мобільна версія поки що працює повільно.",
        "Ми оцінили оптимізацію мобільної версії у п'ять робочих днів.",
        "Марина нагадала про податки і про те що рахунок треба виставити до першого числа.",
        "Андрій питає чи потрібна окрема сторінка для партнерів.",
        "Відповіді клієнта на це питання ще немає тому ми чекаємо до четверга.",
        "Ірина пропонує залучити ще одного тестувальника на два тижні.",
        "Це додасть до бюджету приблизно п'ятнадцять тисяч гривень.",
        "Олег вважає що без нього ми не встигнемо до двадцятого травня.",
        "Марина обіцяє обговорити додаткові витрати з клієнтом завтра.",
        "Ми також говорили про резервні копії бази даних щоночі.",
        "Андрій налаштує автоматичні резервні копії до кінця місяця.",
        "Клієнт просив щоб сайт відкривався швидше ніж за дві секунди.",
        "Ірина перевірить швидкість сайту на трьох різних пристроях.",
        "Олег надішле клієнту оновлений макет у понеділок.",
        "Марина підсумувала що головне зараз це договір і терміни.",
    };
    return all;
}

std::vector<std::string> splitOnSpaces(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream stream(text);
    for (std::string word; stream >> word;) words.push_back(word);
    return words;
}

// Who speaks when: turns of 4 to 30 s, mostly alternating, with short pauses
// between them.
struct Turn {
    int speaker;  // 0 for "me", 1 for "others"
    double start;
    double end;
};

std::vector<Turn> turnsOf(double seconds) {
    std::vector<Turn> turns;
    std::uint32_t state = 12345;
    const auto uniform = [&state] {
        state = state * 1664525u + 1013904223u;
        return double(state >> 8) / double(1 << 24);
    };
    double at = 0.5;
    int speaker = 1;
    while (at < seconds - 1) {
        if (uniform() < 0.75) speaker = 1 - speaker;
        const double length = 4 + 26 * uniform() * uniform();
        const double end = std::min(seconds - 0.5, at + length);
        turns.push_back({speaker, at, end});
        at = end + 0.4 + 1.1 * uniform();
    }
    return turns;
}

// Both tracks at the recorders' format: a voiced sound (harmonics of a
// wandering pitch, swelling at the rate of syllables) where the track's side
// speaks, a faint hiss elsewhere.
void writeTracks(AudioFile& files, const fs::path& folder, double seconds) {
    const std::vector<Turn> turns = turnsOf(seconds);
    const double rate = trackFormat.sampleRate;
    for (int speaker = 0; speaker < 2; ++speaker) {
        auto writer = files.createForWriting(folder / (speaker == 0 ? "me.caf" : "others.caf"),
                                             trackFormat.fileSettings(), SampleKind::float32, false);
        const auto block = static_cast<std::uint32_t>(rate);
        auto buffer = AudioBuffer::make(trackFormat, block);
        std::uint32_t noise = 7u + std::uint32_t(speaker);
        std::size_t turn = 0;
        double phase = 0;
        for (std::int64_t second = 0; second < std::int64_t(std::ceil(seconds)); ++second) {
            const auto frames = static_cast<std::uint32_t>(std::min<double>(block, (seconds - double(second)) * rate));
            buffer->setFrameLength(frames);
            std::span<float> samples = buffer->samples<float>(0);
            for (std::uint32_t frame = 0; frame < frames; ++frame) {
                const double time = double(second) + frame / rate;
                while (turn < turns.size() && turns[turn].end < time) ++turn;
                noise = noise * 1664525u + 1013904223u;
                double value = (double(noise >> 8) / double(1 << 24) - 0.5) * 0.002;
                if (turn < turns.size() && turns[turn].speaker == speaker && time >= turns[turn].start) {
                    const double pitch = 140 + 40 * std::sin(2 * std::numbers::pi * 0.3 * time + speaker);
                    phase += 2 * std::numbers::pi * pitch / rate;
                    const double swell = 0.55 + 0.45 * std::sin(2 * std::numbers::pi * 4.1 * time);
                    value += 0.12 * swell * (std::sin(phase) + 0.5 * std::sin(2 * phase) + 0.25 * std::sin(3 * phase));
                }
                samples[frame] = float(value);
            }
            writer->write(*buffer);
        }
        writer->close();
    }
}

// ------------------------------------------------------------ speech

// What one track's recognizer did.
struct TrackFigures {
    double loadSeconds = 0;
    double recognitionSeconds = 0;
    double seconds = 0;  // from the load to the clean-up
    int windows = 0;     // recognitions of up to 300 s
    std::size_t tokensHeard = 0;
    std::size_t words = 0;
};

// The words of one side, laid over the stretches of a recognized window
// that carry sound, sentence after sentence; a pause ends a sentence.
class ScriptedSpeaker {
public:
    explicit ScriptedSpeaker(std::size_t firstSentence) : sentence_(firstSentence) {}

    std::vector<TokenTiming> words(std::span<const float> samples) {
        constexpr std::size_t step = 1600;  // 0.1 s at 16 kHz
        constexpr double wordSeconds = 1 / 2.4;
        std::vector<TokenTiming> tokens;
        std::optional<double> stretchStart;
        const auto fill = [&](double start, double end) {
            for (double at = start + 0.05; at + 0.3 < end; at += wordSeconds) {
                const auto& words = sentenceWords();
                std::string word = words[word_];
                const bool last = at + 0.3 + wordSeconds >= end;
                if (last && word_ + 1 < words.size()) word += ".";
                tokens.push_back({"\u2581" + word, at, at + 0.35});
                if (++word_ == words.size() || last) nextSentence();
            }
        };
        for (std::size_t at = 0; at + step <= samples.size(); at += step) {
            double energy = 0;
            for (std::size_t i = at; i < at + step; ++i) energy += double(samples[i]) * samples[i];
            const bool voiced = std::sqrt(energy / step) > 0.02;
            const double time = double(at) / 16'000;
            if (voiced && !stretchStart) stretchStart = time;
            if (!voiced && stretchStart) {
                fill(*stretchStart, time);
                stretchStart.reset();
            }
        }
        if (stretchStart) fill(*stretchStart, double(samples.size()) / 16'000);
        return tokens;
    }

private:
    const std::vector<std::string>& sentenceWords() {
        if (words_.empty()) words_ = splitOnSpaces(sentences()[sentence_ % sentences().size()]);
        return words_;
    }
    void nextSentence() {
        ++sentence_;
        word_ = 0;
        words_.clear();
    }

    std::size_t sentence_;
    std::size_t word_ = 0;
    std::vector<std::string> words_;
};

// The interpreter's toolkit, timed, with its words replaced by the script.
class ScriptedWordsToolkit final : public SpeechToolkit {
public:
    explicit ScriptedWordsToolkit(std::size_t threads) : inner_(threads) {}

    std::unique_ptr<SpeechModels> loadModels(const fs::path& folder, SpeechModelVersion version) override {
        const auto start = Steady::now();
        auto models = inner_.loadModels(folder, version);
        std::lock_guard lock(mutex_);
        tracks_.push_back({});
        tracks_.back().loadSeconds = since(start);
        started_ = start;
        return models;
    }

    std::unique_ptr<SpeechRecognizer> makeRecognizer(std::unique_ptr<SpeechModels> models) override {
        std::lock_guard lock(mutex_);
        const std::size_t track = tracks_.size() - 1;
        return std::make_unique<Recognizer>(*this, track, inner_.makeRecognizer(std::move(models)));
    }

    std::vector<TimedWord> timedWords(const SpeechRecognition& recognition) const override {
        return inner_.timedWords(recognition);
    }

    std::vector<TrackFigures> tracks() const {
        std::lock_guard lock(mutex_);
        return tracks_;
    }

private:
    class Recognizer final : public SpeechRecognizer {
    public:
        Recognizer(ScriptedWordsToolkit& owner, std::size_t track, std::unique_ptr<SpeechRecognizer> inner)
            : owner_(owner), track_(track), inner_(std::move(inner)), speaker_(track * 11) {}

        std::unique_ptr<SpeechDecoderState> makeDecoderState() override { return inner_->makeDecoderState(); }

        SpeechRecognition recognize(std::span<const float> samples, SpeechDecoderState& state) override {
            const auto start = Steady::now();
            const SpeechRecognition heard = inner_->recognize(samples, state);
            const double seconds = since(start);
            SpeechRecognition scripted{speaker_.words(samples)};
            std::lock_guard lock(owner_.mutex_);
            TrackFigures& figures = owner_.tracks_[track_];
            figures.recognitionSeconds += seconds;
            figures.windows += 1;
            figures.tokensHeard += heard.tokenTimings.size();
            figures.words += scripted.tokenTimings.size();
            std::fprintf(stderr, "  track %zu: window %d, %.0f s of audio in %.1f s, %zu tokens heard (load %s)\n",
                         track_ + 1, figures.windows, double(samples.size()) / 16'000, seconds,
                         heard.tokenTimings.size(), loadAverage().c_str());
            return scripted;
        }

        void cleanUp() noexcept override {
            inner_->cleanUp();
            std::lock_guard lock(owner_.mutex_);
            owner_.tracks_[track_].seconds = since(owner_.started_);
        }

    private:
        ScriptedWordsToolkit& owner_;
        std::size_t track_;
        std::unique_ptr<SpeechRecognizer> inner_;
        ScriptedSpeaker speaker_;
    };

    ParakeetSpeechToolkit inner_;
    mutable std::mutex mutex_;
    std::vector<TrackFigures> tracks_;
    Steady::time_point started_;
};

// ------------------------------------------------------------ language model

// One generation of the summary engine.
struct CallFigures {
    std::string kind;
    std::size_t promptTokens = 0;
    double prefillSeconds = 0;
    std::size_t answerTokens = 0;
    double decodeSeconds = 0;
};

// Times the backend's load and each session's forward passes: the first is
// the prompt's prefill, the others decode one token each.
class TimedBackend final : public LanguageModelBackend {
public:
    explicit TimedBackend(LanguageModelBackend& inner) : inner_(inner) {}

    std::unique_ptr<LanguageModel> load(const fs::path& folder) override {
        const auto start = Steady::now();
        auto model = std::make_unique<Model>(*this, inner_.load(folder));
        loadSeconds += since(start);
        return model;
    }
    void setCacheLimit(std::int64_t bytes) override { inner_.setCacheLimit(bytes); }
    void clearCache() override { inner_.clearCache(); }

    double loadSeconds = 0;
    std::vector<CallFigures> calls;  // touched by the summary engine's one thread

private:
    class Session final : public LanguageModelSession {
    public:
        Session(TimedBackend& owner, std::unique_ptr<LanguageModelSession> inner)
            : owner_(owner), inner_(std::move(inner)), call_(owner.calls.size()) {
            owner_.calls.push_back({});
        }
        ~Session() override {
            const CallFigures& figures = owner_.calls[call_];
            std::fprintf(stderr, "  %s: %zu prompt tokens in %.1f s, %zu answer tokens in %.1f s (load %s)\n",
                         figures.kind.c_str(), figures.promptTokens, figures.prefillSeconds, figures.answerTokens,
                         figures.decodeSeconds, loadAverage().c_str());
        }
        std::vector<float> forward(std::span<const TokenId> tokens) override {
            const auto start = Steady::now();
            std::vector<float> logits = inner_->forward(tokens);
            CallFigures& figures = owner_.calls[call_];
            if (figures.promptTokens == 0) {
                figures.promptTokens = tokens.size();
                figures.prefillSeconds = since(start);
            } else {
                figures.answerTokens += tokens.size();
                figures.decodeSeconds += since(start);
            }
            return logits;
        }

    private:
        TimedBackend& owner_;
        std::unique_ptr<LanguageModelSession> inner_;
        std::size_t call_;
    };

    class Model final : public LanguageModel {
    public:
        Model(TimedBackend& owner, std::unique_ptr<LanguageModel> inner) : owner_(owner), inner_(std::move(inner)) {}
        std::unique_ptr<LanguageModelSession> startSession(const KeyValueCacheOptions& cache) override {
            return std::make_unique<Session>(owner_, inner_->startSession(cache));
        }

    private:
        TimedBackend& owner_;
        std::unique_ptr<LanguageModel> inner_;
    };

    LanguageModelBackend& inner_;
};

// The text between `open` and the next `close`, from `from` on.
std::string between(const std::string& text, std::string_view open, std::string_view close) {
    const auto start = text.find(open);
    if (start == std::string::npos) return {};
    const auto from = start + open.size();
    const auto end = text.find(close, from);
    return text.substr(from, end == std::string::npos ? std::string::npos : end - from);
}

struct TimedLine {
    std::string time;
    std::string text;
};

// The "[m:ss] text" lines of a prompt.
std::vector<TimedLine> timedLines(const std::string& text) {
    std::vector<TimedLine> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        if (line.size() < 4 || line[0] != '[') continue;
        const auto close = line.find("] ");
        if (close == std::string::npos) continue;
        lines.push_back({line.substr(1, close - 1), line.substr(close + 2)});
    }
    return lines;
}

// The "(m:ss)" at the end of the note points of a final prompt, with their text.
std::vector<TimedLine> notePoints(const std::string& text) {
    std::vector<TimedLine> points;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        if (!line.starts_with("- ")) continue;
        const auto open = line.rfind(" (");
        if (open == std::string::npos || !line.ends_with(")")) continue;
        points.push_back({line.substr(open + 2, line.size() - open - 3), line.substr(2, open - 2)});
    }
    return points;
}

std::string withoutFullStop(std::string text) {
    while (!text.empty() && (text.back() == '.' || text.back() == ' ')) text.pop_back();
    return text;
}

// Word by word, the Russian of the scripted agreements and point, and its Ukrainian.
const std::map<std::string, std::string>& russianToUkrainian() {
    static const std::map<std::string, std::string> words = {
        {"Я", "Я"},           {"отправлю", "надішлю"}, {"клиенту", "клієнту"},     {"обновлённый", "оновлений"},
        {"макет", "макет"},   {"в", "у"},              {"понедельник", "понеділок"}, {"Андрей", "Андрій"},
        {"настроит", "налаштує"}, {"автоматические", "автоматичні"}, {"резервные", "резервні"},
        {"копии", "копії"},   {"до", "до"},            {"конца", "кінця"},           {"месяца", "місяця"},
        {"Мы", "Ми"},         {"обсудим", "обговоримо"}, {"дополнительные", "додаткові"}, {"расходы", "витрати"},
        {"с", "з"},           {"завтра", "завтра"},    {"Обсудили", "Обговорили"},   {"бюджет", "бюджет"},
        {"и", "і"},           {"сроки", "терміни"},    {"запуска", "запуску"},       {"сайта,", "сайту,"},
        {"чтобы", "щоб"},     {"успеть", "встигнути"}, {"к", "до"},                 {"двадцатому", "двадцятого"},
        {"мая", "травня"},
    };
    return words;
}

std::string translated(const std::string& line) {
    std::string result;
    for (const std::string& word : splitOnSpaces(line)) {
        const auto found = russianToUkrainian().find(word);
        result += (result.empty() ? "" : " ") + (found == russianToUkrainian().end() ? word : found->second);
    }
    return result;
}

// The first-person openings of the scripted next steps, and the action each says.
std::string rewritten(const std::string& step) {
    static const std::vector<std::pair<std::string, std::string>> openings = {
        {"Я надішлю", "Надіслати"}, {"Андрій налаштує", "Налаштувати"}, {"Ми обговоримо", "Обговорити"}};
    for (const auto& [opening, action] : openings)
        if (step.starts_with(opening)) return action + step.substr(opening.size());
    const auto space = step.find(' ');
    return space == std::string::npos ? step : Text::capitalizedFirstCharacter(step.substr(space + 1));
}

// The summary engine's answers, from its prompts.
class MeetingAnswers {
public:
    MeetingAnswers(std::unique_ptr<Tokenizer> tokenizer, TimedBackend& timed)
        : tokenizer_(std::move(tokenizer)), timed_(timed), end_(*tokenizer_->tokenToId("<end_of_turn>")) {}

    std::vector<TokenId> operator()(std::span<const TokenId> prompt) {
        const std::string text = tokenizer_->decode(prompt, false);
        const std::string system = between(text, "<start_of_turn>system\n", "<end_of_turn>");
        const std::string user = between(text, "<start_of_turn>user\n", "<end_of_turn>");
        std::string kind;
        const std::string answer = answerFor(system, user, kind);
        timed_.calls.back().kind = kind;
        std::vector<TokenId> tokens = tokenizer_->encode(answer, false);
        tokens.push_back(end_);
        return tokens;
    }

    const Tokenizer& tokenizer() const { return *tokenizer_; }

private:
    static std::string answerFor(const std::string& system, const std::string& user, std::string& kind) {
        if (system.starts_with("Ти робиш стислі нотатки")) {
            kind = "notes";
            return notes(timedLines(user));
        }
        if (system.starts_with("Ти укладаєш підсумок")) {
            kind = "final summary";
            // The notes' points, or the conversation's lines when it had one part only.
            std::vector<TimedLine> points = notePoints(user);
            if (points.empty()) points = timedLines(user);
            return finalSummary(points);
        }
        if (system.starts_with("Ти шукаєш домовленості")) {
            kind = "agreements";
            const auto lines = timedLines(user);
            const std::string at = lines.empty() ? "0:00" : lines[lines.size() / 2].time;
            return "Я отправлю клиенту обновлённый макет в понедельник (" + at + ")\n"
                   "Андрей настроит автоматические резервные копии до конца месяца (" + at + ")\n"
                   "Мы обсудим дополнительные расходы с клиентом завтра (" + at + ")";
        }
        if (system.starts_with("Переклади кожен рядок")) {
            kind = "translation";
            std::string lines;
            std::istringstream stream(user);
            for (std::string line; std::getline(stream, line);) lines += (lines.empty() ? "" : "\n") + translated(line);
            return lines;
        }
        if (system.starts_with("Перепиши кожен рядок")) {
            kind = "rewording";
            return rewritten(Text::trimmingWhitespaceAndNewlines(user));
        }
        throw std::runtime_error("the script has no answer for the prompt: " + system.substr(0, 80));
    }

    // Three points over the part, each on a line of its own time, and no
    // agreements: the final call then names no next step, which sends the
    // engine to ask the last part for them.
    static std::string notes(const std::vector<TimedLine>& lines) {
        if (lines.empty()) return "Домовленості: немає";
        std::string answer;
        for (const std::size_t at : {lines.size() / 6, lines.size() / 2, lines.size() * 5 / 6}) {
            answer += "- Учасники обговорили, що " + Text::lowercased(withoutFullStop(lines[at].text)) +
                      " (" + lines[at].time + ")\n";
        }
        return answer + "Домовленості: немає";
    }

    static std::string finalSummary(const std::vector<TimedLine>& points) {
        std::string answer = "Тип зустрічі: нарада\nГоловне:\n";
        const std::size_t count = points.size();
        for (std::size_t i = 0; i < 6 && count > 0; ++i) {
            const TimedLine& point = points[i * count / 6];
            answer += "- Команда обговорила: " + withoutFullStop(point.text) + " (" + point.time + ")\n";
        }
        const std::string middle = count ? points[count / 2].time : "0:00";
        const std::string late = count ? points[count * 3 / 4].time : "0:00";
        answer += "- Обсудили бюджет и сроки запуска сайта, чтобы успеть к двадцатому мая (" + middle + ")\n";
        answer += "Рішення:\n- Запуск сайту переносять на двадцяте травня, щоб встигнути з тестами (" + middle + ")\n";
        answer += "- Команда бере ще одного тестувальника на два тижні (" + late + ")\n";
        answer += "Наступні кроки: немає\n";
        answer += "Відкриті питання:\n- Чи потрібна окрема сторінка для партнерів? (" + late + ")\n";
        answer += "- Хто відповідає за переклад текстів англійською мовою? (" + middle + ")";
        return answer;
    }

    std::unique_ptr<Tokenizer> tokenizer_;
    TimedBackend& timed_;
    TokenId end_;
};

// ------------------------------------------------------------ packages

struct Options {
    double minutes = 60;
    std::size_t threads = 8;
    std::string summaryShape;  // "e4b" or "e2b"; the manager's choice for this machine when empty
    fs::path packages = fs::temp_directory_path() / "tovira-meeting-pipeline";
    int encoderLayers = 24;
};

void run(const std::string& command) {
    std::fprintf(stderr, "%s\n", command.c_str());
    if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

// Every word the script says or answers, for the tokenizer's pieces.
std::string scriptWords() {
    std::set<std::string> words;
    const auto add = [&words](const std::string& text) {
        for (std::string word : splitOnSpaces(text)) {
            while (!word.empty() && std::string_view(".,?!:()").find(word.back()) != std::string_view::npos) word.pop_back();
            if (!word.empty()) words.insert(word);
        }
    };
    for (const std::string& sentence : sentences()) {
        add(sentence);
        add(Text::lowercased(sentence));
    }
    for (const auto& [russian, ukrainian] : russianToUkrainian()) add(russian + " " + ukrainian);
    add("Учасники обговорили що Команда обговорила Домовленості немає Тип зустрічі нарада Головне Рішення Наступні "
        "кроки Відкриті питання Запуск сайту переносять на двадцяте травня щоб встигнути з тестами бере ще одного "
        "тестувальника два тижні Чи потрібна окрема сторінка для партнерів Хто відповідає за переклад текстів "
        "англійською мовою Надіслати Налаштувати Обговорити Частина розмови Нотатки до частин в хронологічному "
        "порядку Кінець");
    std::string list;
    for (const std::string& word : words) list += word + "\n";
    return list;
}

fs::path speechPackage(const Options& options) {
    // The encoder's weights in int8 rows, as the recommended package stores them.
    const fs::path folder = options.packages / ("parakeet-ultra-int8-" + std::to_string(options.encoderLayers));
    if (!fs::exists(folder / "parakeet_vocab.json")) {
        run(std::string("'") + TOVIRA_PYTHON3 + "' '" + TOVIRA_MIL_FIXTURE_TOOL + "' --package '" + folder.string() +
            "' " + std::to_string(options.encoderLayers) + " int8");
    }
    return folder;
}

fs::path summaryPackage(const Options& options, const std::string& shape) {
    const fs::path folder = options.packages / ("gemma-" + shape);
    const fs::path words = folder / "script-words.txt";
    const std::string wanted = scriptWords();
    const std::string tool = std::string("'") + TOVIRA_PYTHON3 + "' '" + TOVIRA_GEMMA_TOOL + "' --shape " + shape +
                             " --out '" + folder.string() + "' --words '" + words.string() + "'";
    if (!fs::exists(folder / "model.safetensors")) {
        fs::create_directories(folder);
        Files::writeAtomically(words, wanted);
        run(tool);
    } else if (!fs::exists(words) || Files::read(words) != wanted) {
        Files::writeAtomically(words, wanted);
        run(tool + " --tokenizer-only");
    }
    return folder;
}

// Lays `source` out as the installed package `id`: its files hard-linked
// into the package folder and a receipt listing them, as an installation
// leaves them (without the hashing, which processing never repeats).
void install(const LocalModelCatalog& catalog, PinnedCatalog& pinned, const fs::path& modelsRoot, std::string_view id,
             const fs::path& source, const std::string& hub) {
    const LocalModelCatalog::Definition* entry = nullptr;
    for (const auto& definition : catalog.catalogDefinitions())
        if (definition.package.id == id) entry = &definition;
    if (!entry) throw std::runtime_error("no package " + std::string(id));
    const fs::path folder = modelFolders::packageFolder(modelsRoot, id);
    PinnedFileList list{entry->revision, {}};
    for (const auto& file : fs::recursive_directory_iterator(source)) {
        if (!file.is_regular_file() || file.path().filename() == "script-words.txt") continue;
        const std::string path = fs::relative(file.path(), source).generic_string();
        fs::create_directories((folder / path).parent_path());
        fs::create_hard_link(file.path(), folder / path);
        list.files.push_back({path, std::int64_t(file.file_size()), std::string(64, '0'), {}});
    }
    std::sort(list.files.begin(), list.files.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
    pinned[std::string(id)] = list;
    writeFingerprintedFiles(modelFolders::receiptFile(folder),
                            ModelReceipt{{entry->fingerprint(), resolveURLs(*entry, pinned, hub)}});
}

// ------------------------------------------------------------ the run

struct Phase {
    std::string name;
    double seconds = 0;
    double peakGB = 0;
    std::string load;
};

int runPipeline(const Options& options) {
    const double seconds = options.minutes * 60;
    const std::string shape = options.summaryShape.empty()
                                  ? (suitsLargerSummaryModel(Files::physicalMemory()) ? "e4b" : "e2b")
                                  : options.summaryShape;
    const std::string summaryID(shape == "e2b" ? modelPackageIDs::gemmaE2B : modelPackageIDs::gemmaE4B);
    const fs::path speechSource = speechPackage(options);
    const fs::path summarySource = summaryPackage(options, shape);

    const fs::path home = options.packages / ("run-" + std::to_string(::getpid()));
    fs::remove_all(home);
    const Paths paths([root = home](const std::string& name) -> std::optional<std::string> {
        if (name == "HOME") return root.string();
        if (name == "XDG_DATA_HOME") return (root / "data").string();
        if (name == "XDG_RUNTIME_DIR") return (root / "run").string();
        return std::nullopt;
    });
    const std::string hub = "http://127.0.0.1/";
    const LocalModelCatalog catalog = LocalModelCatalog::builtIn(hub);
    PinnedCatalog pinned;
    const fs::path modelsRoot = modelFolders::modelsRoot(paths.applicationSupport());
    install(catalog, pinned, modelsRoot, modelPackageIDs::parakeetUltra, speechSource, hub);
    install(catalog, pinned, modelsRoot, summaryID, summarySource, hub);

    SystemClock clock;
    RunLoopMainQueue main(clock);
    Defaults defaults;
    defaults.set(selectedSummaryModelKey, Json(summaryID));
    MediaAudioFile audioFiles;
    SoxrAudioConverter converter;
    FfmpegAudioExport exporter;
    const MeetingTracks tracks{audioFiles, converter, exporter, Logger(std::make_shared<StandardErrorLogSink>(), "storage")};
    FakeSoundPlayer sounds{{"summary-ready"}};
    const SoundCuePlayer cues{defaults, sounds};
    ScriptedWordsToolkit toolkit(options.threads);
    GemmaLanguageModelBackend gemma({.threads = options.threads});
    TimedBackend timed(gemma);
    MeetingAnswers answers(BpeTokenizer::load(summarySource, true), timed);
    testing::ForcedAnswerBackend forced(timed, [&answers](std::span<const TokenId> prompt) { return answers(prompt); });
    LocalLlmRuntime runtime(forced);
    BpeTokenizerLibrary tokenizers;
    Cld2LanguageRecognizer recognizer;
    const Localized interface;
    FakeNetworkMonitor network;
    OpenSslDigest digest;
    FakeNotifications notifications;

    MeetingStore store(home / "data" / "Tovira" / "Meetings", audioFiles);
    Meeting meeting = Meeting::create("Зустріч", clock.now());
    meeting.stage = ProcessingStage::saved;
    meeting.duration = seconds;
    const fs::path meetingFolder = store.rootDirectory() / meeting.id.text();
    fs::create_directories(meetingFolder);
    auto start = Steady::now();
    writeTracks(audioFiles, meetingFolder, seconds);
    std::fprintf(stderr, "tracks of %.0f min written in %.0f s\n", options.minutes, since(start));
    store.save(meeting);

    ModelDownloader downloader(std::make_unique<CurlDownloaderTransport>(network), main, defaults,
                               ModelDownloader::defaultStagingRoot(paths));
    ModelManager models(ModelManager::Services{.catalog = catalog,
                                               .pinned = pinned,
                                               .hubBaseUrl = hub,
                                               .downloader = downloader,
                                               .defaults = defaults,
                                               .main = main,
                                               .paths = paths,
                                               .digest = digest,
                                               .notifications = notifications,
                                               .tokenizers = tokenizers});
    if (models.state(summaryID) != ModelReadiness::ready() ||
        models.state(modelPackageIDs::parakeetUltra) != ModelReadiness::ready())
        throw std::runtime_error("the packages were not taken for installed ones");

    std::vector<Phase> phases;
    ProcessingStage stage = ProcessingStage::saved;
    Steady::time_point phaseStart = Steady::now();
    // Each phase's figures are printed as it ends too, so that a long run can
    // be stopped once the phases looked at are done.
    const auto endPhase = [&](const std::string& name) {
        phases.push_back({name, since(phaseStart), peakGB(), loadAverage()});
        std::fprintf(stderr, "%s: %.1f s, peak %.2f GB (load %s)\n", name.c_str(), phases.back().seconds,
                     phases.back().peakGB, phases.back().load.c_str());
        phaseStart = Steady::now();
        resetPeak();
    };
    const Connection watch = store.meetings().observe([&](const std::vector<Meeting>& meetings) {
        for (const Meeting& each : meetings) {
            if (each.id != meeting.id || each.stage == stage) continue;
            if (stage == ProcessingStage::transcribing) endPhase("transcription");
            if (stage == ProcessingStage::summarizing) endPhase("summary");
            stage = each.stage;
            std::fprintf(stderr, "stage %d (load %s)\n", int(stage), loadAverage().c_str());
            if (stage == ProcessingStage::ready || stage == ProcessingStage::failed) main.quit();
        }
    });

    const std::string startLoad = loadAverage();
    resetPeak();
    start = Steady::now();
    phaseStart = start;
    auto processor = std::make_unique<CallProcessor>(CallProcessor::Services{
        .store = store,
        .models = models,
        .defaults = defaults,
        .main = main,
        .sounds = cues,
        .tracks = tracks,
        .speech = {toolkit, audioFiles, converter},
        .summary = {runtime, tokenizers, recognizer, clock},
        .interface = interface,
    });
    main.run();
    processor->waitForCompressions();
    endPhase("compression");
    const double total = since(start);
    processor.reset();

    const Meeting done = *store.meeting(meeting.id);
    std::printf("\nmeeting of %.0f min, two tracks, speech on both; %zu threads; summary %s\n", options.minutes,
                options.threads, summaryID.c_str());
    std::printf("load average at the start: %s\n\n", startLoad.c_str());
    std::printf("%-16s %10s %10s   %s\n", "phase", "seconds", "peak GB", "load average at its end");
    double peak = 0;
    for (const Phase& phase : phases) {
        std::printf("%-16s %10.1f %10.2f   %s\n", phase.name.c_str(), phase.seconds, phase.peakGB, phase.load.c_str());
        peak = std::max(peak, phase.peakGB);
    }
    std::printf("%-16s %10.1f %10.2f   (%.1f min for the meeting)\n\n", "total", total, peak, total / 60);

    const std::vector<TrackFigures> trackFigures = toolkit.tracks();
    for (std::size_t i = 0; i < trackFigures.size(); ++i) {
        const TrackFigures& t = trackFigures[i];
        std::printf("track %s: %.1f s (load %.1f, %d recognitions %.1f, reading audio %.1f); %zu tokens heard by the "
                    "random model, %zu scripted words\n",
                    i == 0 ? "me" : "others", t.seconds, t.loadSeconds, t.windows, t.recognitionSeconds,
                    t.seconds - t.loadSeconds - t.recognitionSeconds, t.tokensHeard, t.words);
    }
    std::map<std::string, CallFigures> byKind;
    std::map<std::string, int> counts;
    for (const CallFigures& call : timed.calls) {
        CallFigures& sum = byKind[call.kind];
        sum.promptTokens += call.promptTokens;
        sum.prefillSeconds += call.prefillSeconds;
        sum.answerTokens += call.answerTokens;
        sum.decodeSeconds += call.decodeSeconds;
        ++counts[call.kind];
    }
    std::printf("\nsummary model load %.1f s\n", timed.loadSeconds);
    std::printf("%-14s %5s %14s %10s %9s %14s %10s %9s\n", "calls", "n", "prompt tokens", "prefill s", "tok/s",
                "answer tokens", "decode s", "tok/s");
    for (const auto& [kind, sum] : byKind) {
        std::printf("%-14s %5d %14zu %10.1f %9.1f %14zu %10.1f %9.1f\n", kind.c_str(), counts[kind], sum.promptTokens,
                    sum.prefillSeconds, double(sum.promptTokens) / std::max(sum.prefillSeconds, 1e-9),
                    sum.answerTokens, sum.decodeSeconds, double(sum.answerTokens) / std::max(sum.decodeSeconds, 1e-9));
    }
    std::size_t words = 0;
    std::string transcript;
    for (const TranscriptSegment& segment : done.segments) {
        words += splitOnSpaces(segment.text).size();
        transcript += segment.text + "\n";
    }
    const std::size_t transcriptTokens = answers.tokenizer().encode(transcript, false).size();
    std::printf("\ntranscript: %zu segments, %zu words, %zu tokens (%.2f a word)\n", done.segments.size(), words,
                transcriptTokens, double(transcriptTokens) / std::max<std::size_t>(words, 1));
    if (done.summary) {
        std::printf("summary: %zu main points, %zu decisions, %zu next steps, %zu open questions\n",
                    done.summary->overviewPoints ? done.summary->overviewPoints->size() : 0,
                    done.summary->decisions.size(), done.summary->actions.size(), done.summary->questions.size());
    }
    std::printf("stage %d%s%s\n", int(done.stage), done.errorMessage ? ": " : "",
                done.errorMessage ? done.errorMessage->c_str() : "");
    const bool compressed = fs::exists(meetingFolder / "me.m4a") && fs::exists(meetingFolder / "others.m4a");
    std::printf("tracks compressed: %s\n", compressed ? "yes" : "no");

    fs::remove_all(home);
    return done.stage == ProcessingStage::ready && compressed ? 0 : 1;
}

Options parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (i + 1 >= argc) throw std::invalid_argument("no value for " + name);
        const std::string value = argv[++i];
        if (name == "--minutes") {
            options.minutes = std::stod(value);
        } else if (name == "--threads") {
            options.threads = std::stoul(value);
        } else if (name == "--summary") {
            if (value != "e4b" && value != "e2b") throw std::invalid_argument("--summary is e4b or e2b");
            options.summaryShape = value;
        } else if (name == "--packages") {
            options.packages = value;
        } else if (name == "--encoder-layers") {
            options.encoderLayers = std::stoi(value);
        } else {
            throw std::invalid_argument("unknown option " + name);
        }
    }
    if (!(options.minutes > 0) || options.threads == 0 || options.encoderLayers <= 0)
        throw std::invalid_argument("the minutes, threads and layers must be positive");
    return options;
}

}  // namespace
}  // namespace tovira

int main(int argc, char** argv) {
    try {
        return tovira::runPipeline(tovira::parse(argc, argv));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_meeting_pipeline: %s\n", error.what());
        return 2;
    }
}
