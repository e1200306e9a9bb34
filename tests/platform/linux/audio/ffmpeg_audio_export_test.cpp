/*
 * Exercises the M4A exporter by writing a known signal through it and reading the result back with
 * FFmpeg directly, so that the main check does not lean on the exporter's own view of the file.
 * signal gives the value of a frame, writeSignal pushes it through a writer, decode pulls the
 * samples out again and windowAt measures a short stretch of them. The other tests cover how a
 * writer ends (closed or destroyed) and the errors that carry a step, a path and a reason.
 */
#include "platform/linux/audio/ffmpeg_audio_export.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <numbers>
#include <vector>

#include "support/temp_dir.h"

namespace tovira {
namespace {

namespace fs = std::filesystem;

const AudioFormat track{48000, 1, SampleKind::float32, false};
const AacSettings settings{48000, 1, 64000};

// The test signal: a 440 Hz tone at half scale, silent from 4 s to 6 s.
float signal(std::int64_t frame) {
    // The value depends on the frame index alone, so the phase runs on unbroken from one buffer to
    // the next, whatever their lengths.
    const double time = double(frame) / 48000;
    if (time >= 4 && time < 6) return 0;
    return static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 440 * time));
}

// Writes `frames` frames of the signal in buffers of uneven lengths.
void writeSignal(AudioFileWriter& writer, std::int64_t frames) {
    auto buffer = AudioBuffer::make(track, 4096);
    std::int64_t first = 0;
    for (std::uint32_t step = 0; first < frames; ++step) {
        // The lengths run from 500 to 3999 and so fit the buffer's 4096 frames: step 10 gives 500
        // + 3310 = 3810, step 11 wraps to 500 + 141 = 641. The last buffer is cut to what is left.
        const auto length = static_cast<std::uint32_t>(std::min<std::int64_t>(500 + step * 331 % 3500, frames - first));
        buffer->setFrameLength(length);
        for (std::uint32_t frame = 0; frame < length; ++frame) buffer->samples<float>(0)[frame] = signal(first + frame);
        writer.write(*buffer);
        first += length;
    }
}

// What FFmpeg itself finds in a file: its audio stream and every decoded sample.
struct Decoded {
    AVCodecID codec = AV_CODEC_ID_NONE;
    int profile = 0;
    int channels = 0;
    int sampleRate = 0;
    std::vector<float> samples;
};

Decoded decode(const fs::path& file) {
    Decoded decoded;
    AVFormatContext* format = nullptr;
    // A file that does not open gives the default Decoded, whose AV_CODEC_ID_NONE and empty
    // samples then fail the expectations.
    if (avformat_open_input(&format, ("file:" + file.string()).c_str(), nullptr, nullptr) < 0) return decoded;
    avformat_find_stream_info(format, nullptr);
    const AVStream* stream = format->streams[0];
    decoded.codec = stream->codecpar->codec_id;
    decoded.profile = stream->codecpar->profile;
    decoded.channels = stream->codecpar->ch_layout.nb_channels;
    decoded.sampleRate = stream->codecpar->sample_rate;
    AVCodecContext* codec = avcodec_alloc_context3(avcodec_find_decoder(decoded.codec));
    avcodec_parameters_to_context(codec, stream->codecpar);
    avcodec_open2(codec, codec->codec, nullptr);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    auto drain = [&] {
        while (avcodec_receive_frame(codec, frame) == 0) {
            // FFmpeg's AAC decoder gives planar floats, so data[0] holds the first channel alone
            // and nb_samples counts its samples.
            const auto* samples = reinterpret_cast<const float*>(frame->data[0]);
            decoded.samples.insert(decoded.samples.end(), samples, samples + frame->nb_samples);
        }
    };
    while (av_read_frame(format, packet) == 0) {
        avcodec_send_packet(codec, packet);
        av_packet_unref(packet);
        drain();
    }
    // A null packet tells the decoder that no more input follows; the drain after it fetches the
    // frames still held back, which belong to the end of the signal.
    avcodec_send_packet(codec, nullptr);
    drain();
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
    return decoded;
}

// The root mean square and the zero crossings of decoded samples around `time`.
struct Window {
    double rms = 0;
    int crossings = 0;
};

Window windowAt(const std::vector<float>& samples, double time) {
    // The time must be at least 0.05 s, or the start would be negative. For 5.0 the window covers
    // 4.95 s to 5.05 s, well inside the silence.
    const auto first = static_cast<std::size_t>((time - 0.05) * 48000);
    Window window;
    for (std::size_t index = first; index < first + 4800 && index < samples.size(); ++index) {
        window.rms += double(samples[index]) * samples[index];
        if (index > first && (samples[index - 1] < 0) != (samples[index] < 0)) ++window.crossings;
    }
    // Divides by the full window and not by the samples found, so a window that runs past the end
    // reads as quieter.
    window.rms = std::sqrt(window.rms / 4800);
    return window;
}

class FfmpegAudioExportTest : public ::testing::Test {
protected:
    testing::TempDir dir;
    FfmpegAudioExport exporter;
};

TEST_F(FfmpegAudioExportTest, WritesMonoAacOfTheDurationWritten) {
    // A colon would make FFmpeg take the name for a protocol.
    const fs::path file = dir / "me:1.partial.m4a";
    auto writer = exporter.createM4a(file, settings);
    EXPECT_EQ(writer->processingFormat(), track);
    EXPECT_EQ(writer->fileSettings(), (AudioFileSettings{48000, 1, SampleEncoding::other}));
    writeSignal(*writer, 480000);
    EXPECT_EQ(writer->length(), 480000);
    writer->close();

    EXPECT_NEAR(exporter.duration(file), 10.0, 1.0 / 48000);
    const Decoded decoded = decode(file);
    EXPECT_EQ(decoded.codec, AV_CODEC_ID_AAC);
    EXPECT_EQ(decoded.profile, FF_PROFILE_AAC_LOW);
    EXPECT_EQ(decoded.channels, 1);
    EXPECT_EQ(decoded.sampleRate, 48000);
    // The encoder's padding aside, every sample is there, in order.
    EXPECT_GE(decoded.samples.size(), 480000u);
    // Two AAC packets of 1024 frames are allowed for the padding.
    EXPECT_LE(decoded.samples.size(), 480000u + 2048);
    for (const double time : {1.0, 3.0, 7.0, 9.5}) {
        const Window window = windowAt(decoded.samples, time);
        // A sine of amplitude 0.5 has the root mean square 0.5 / sqrt(2), about 0.354.
        EXPECT_NEAR(window.rms, 0.5 / std::sqrt(2.0), 0.02) << time << " s";
        // A window of 0.1 s holds 44 periods of 440 Hz with two sign changes each, hence 88.
        EXPECT_NEAR(window.crossings, 88, 2) << time << " s";
    }
    EXPECT_LT(windowAt(decoded.samples, 5.0).rms, 1e-3);
    // About the bit rate asked for.
    EXPECT_NEAR(double(fs::file_size(file)) * 8 / 10, 64000, 64000 * 0.2);
}

TEST_F(FfmpegAudioExportTest, DestroyingAWriterFinishesItsFile) {
    const fs::path file = dir / "others.m4a";
    {
        // There is no close here: leaving the scope destroys the writer, which has to complete the
        // file by itself before its duration is read.
        auto writer = exporter.createM4a(file, settings);
        writeSignal(*writer, 24000);
    }
    EXPECT_NEAR(exporter.duration(file), 0.5, 1.0 / 48000);
}

TEST_F(FfmpegAudioExportTest, RefusesBuffersOfAnotherFormatAndWritesAfterClosing) {
    auto writer = exporter.createM4a(dir / "me.m4a", settings);
    auto stereo = AudioBuffer::make({48000, 2, SampleKind::float32, false}, 16);
    EXPECT_THROW(writer->write(*stereo), std::invalid_argument);
    writer->close();
    auto mono = AudioBuffer::make(track, 16);
    // The buffer has the writer's format, so the format cannot be the cause. That matters because
    // std::invalid_argument is itself a std::logic_error and would pass here too.
    EXPECT_THROW(writer->write(*mono), std::logic_error);
    EXPECT_NO_THROW(writer->close());
}

TEST_F(FfmpegAudioExportTest, FailuresNameTheFileAndTheStep) {
    const auto failure = [](auto&& operation) -> std::optional<AudioFileError> {
        // An exception of another type is not caught and fails the test.
        try {
            operation();
        } catch (const AudioFileError& error) {
            return error;
        }
        return std::nullopt;
    };
    const fs::path missingFolder = dir / "gone" / "me.m4a";
    const auto notCreated = failure([&] { exporter.createM4a(missingFolder, settings); });
    ASSERT_TRUE(notCreated);
    EXPECT_EQ(notCreated->step(), AudioFileError::Step::create);
    EXPECT_EQ(notCreated->path(), missingFolder);
    EXPECT_FALSE(failure([&] { exporter.createM4a(dir / "odd.m4a", {44100.5, 1, 64000}); })->reason().empty());

    // An unfinished file (its index never written), something else, nothing at all.
    fs::path unfinished = dir / "unfinished.m4a";
    {
        auto writer = exporter.createM4a(unfinished, settings);
        writeSignal(*writer, 48000);
        writer->close();
    }
    fs::resize_file(unfinished, fs::file_size(unfinished) / 2);
    const fs::path text = dir.write("notes.m4a", "not audio at all");
    for (const fs::path& file : {unfinished, text, dir / "missing.m4a", dir.path()}) {
        const auto error = failure([&] { exporter.duration(file); });
        ASSERT_TRUE(error) << file;
        EXPECT_EQ(error->step(), AudioFileError::Step::duration) << file;
        EXPECT_FALSE(error->reason().empty()) << file;
    }
}

}  // namespace
}  // namespace tovira
