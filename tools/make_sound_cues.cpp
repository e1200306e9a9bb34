// Makes the seven interface sounds in resources/sounds/ from scratch: short
// chimes of sine partials with a soft attack and an exponential decay, as
// 16-bit 48 kHz mono WAV files. The output is the same on every run.
//
//   g++ -std=c++20 -O2 tools/make_sound_cues.cpp -o /tmp/make_sound_cues
//   /tmp/make_sound_cues resources/sounds

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <numbers>
#include <string>
#include <vector>

namespace {

constexpr int sampleRate = 48000;
constexpr double peak = 0.5;  // -6 dBFS, before the player halves it again

struct Note {
    double frequency;  // Hz
    double start;      // s
    double length;     // s
    double decay;      // time constant of the fade, s
};

struct Cue {
    const char* name;
    std::vector<Note> notes;
};

std::vector<double> render(const std::vector<Note>& notes) {
    double end = 0;
    for (const Note& note : notes) end = std::max(end, note.start + note.length);
    std::vector<double> samples(static_cast<std::size_t>(std::ceil(end * sampleRate)), 0.0);
    constexpr double attack = 0.005;
    constexpr double release = 0.012;
    // A bell-like tone: the fundamental with two quieter overtones.
    constexpr double partials[][2] = {{1, 1.0}, {2, 0.28}, {3, 0.08}};
    for (const Note& note : notes) {
        const auto first = static_cast<std::size_t>(note.start * sampleRate);
        const auto count = static_cast<std::size_t>(note.length * sampleRate);
        for (std::size_t index = 0; index < count && first + index < samples.size(); ++index) {
            const double t = double(index) / sampleRate;
            double envelope = std::exp(-t / note.decay);
            envelope *= std::min(1.0, t / attack);
            envelope *= std::min(1.0, (note.length - t) / release);
            double value = 0;
            for (const auto& [multiple, weight] : partials) {
                value += weight * std::sin(2 * std::numbers::pi * note.frequency * multiple * t);
            }
            samples[first + index] += envelope * value;
        }
    }
    double loudest = 0;
    for (const double sample : samples) loudest = std::max(loudest, std::abs(sample));
    if (loudest > 0) {
        for (double& sample : samples) sample *= peak / loudest;
    }
    return samples;
}

void putLittleEndian(std::string& bytes, std::uint32_t value, int size) {
    for (int index = 0; index < size; ++index, value >>= 8) bytes.push_back(static_cast<char>(value & 0xff));
}

std::string wav(const std::vector<double>& samples) {
    const auto dataBytes = static_cast<std::uint32_t>(samples.size() * 2);
    std::string bytes = "RIFF";
    putLittleEndian(bytes, 36 + dataBytes, 4);
    bytes += "WAVEfmt ";
    putLittleEndian(bytes, 16, 4);          // format chunk size
    putLittleEndian(bytes, 1, 2);           // linear PCM
    putLittleEndian(bytes, 1, 2);           // one channel
    putLittleEndian(bytes, sampleRate, 4);  // frames per second
    putLittleEndian(bytes, sampleRate * 2, 4);
    putLittleEndian(bytes, 2, 2);   // bytes per frame
    putLittleEndian(bytes, 16, 2);  // bits per sample
    bytes += "data";
    putLittleEndian(bytes, dataBytes, 4);
    for (const double sample : samples) {
        const auto value = static_cast<std::int16_t>(std::lround(std::clamp(sample, -1.0, 1.0) * 32767));
        putLittleEndian(bytes, static_cast<std::uint16_t>(value), 2);
    }
    return bytes;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: make_sound_cues FOLDER\n";
        return 2;
    }
    const double c5 = 523.25, e5 = 659.26, g5 = 783.99, c6 = 1046.50, g4 = 392.00, a5 = 880.00, e6 = 1318.51;
    const std::vector<Cue> cues = {
        // Quick and light: a dictation begins and ends many times a day.
        {"dictation-start", {{a5, 0, 0.12, 0.05}, {e6, 0.06, 0.12, 0.05}}},
        {"dictation-done", {{e6, 0, 0.12, 0.05}, {a5, 0.06, 0.12, 0.05}}},
        // A fifth up when a recording begins, down when it ends.
        {"record-start", {{c5, 0, 0.35, 0.12}, {g5, 0.11, 0.35, 0.12}}},
        {"record-stop", {{g5, 0, 0.35, 0.12}, {c5, 0.11, 0.35, 0.12}}},
        {"summary-ready", {{c5, 0, 0.5, 0.16}, {e5, 0.09, 0.5, 0.16}, {g5, 0.18, 0.5, 0.16}, {c6, 0.27, 0.5, 0.16}}},
        {"welcome", {{g4, 0, 0.9, 0.3}, {c5, 0.15, 0.9, 0.3}, {e5, 0.3, 0.9, 0.3}, {g5, 0.45, 0.9, 0.3}}},
        // The recording check's test sound: one bright ring, long enough for
        // the capture of the other applications to meter it for certain.
        {"glass", {{c6, 0, 0.6, 0.2}, {e6, 0.02, 0.6, 0.18}}},
    };
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    for (const Cue& cue : cues) {
        const std::filesystem::path file = folder / (std::string(cue.name) + ".wav");
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        const std::string bytes = wav(render(cue.notes));
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out) {
            std::cerr << "make_sound_cues: could not write " << file << "\n";
            return 1;
        }
    }
    return 0;
}
