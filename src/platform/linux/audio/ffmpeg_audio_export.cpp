/*
 * Writes AAC in M4A files and measures the duration of existing ones, with FFmpeg doing its I/O
 * through callbacks on a descriptor opened here. The writer's constructor sets up encoder, muxer
 * and file header; write() gathers samples into frames of the encoder's size, and each full frame
 * goes through sendFrame and encode to the muxer. close() must come last, as it drains the encoder
 * and writes the trailer that completes the file. Failures surface as AudioFileError carrying the
 * step they happened in.
 */
#include "platform/linux/audio/ffmpeg_audio_export.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>
#include <string>
#include <system_error>
#include <utility>

#include "base/file_descriptor.h"
#include "platform/linux/audio/ffmpeg_library.h"

namespace tovira {
namespace {

using Step = AudioFileError::Step;

std::string avReason(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    ffmpeg().av_strerror(code, text, sizeof text);
    return text;
}

std::string systemReason(int code) { return std::generic_category().message(code); }

// FFmpeg's I/O over a descriptor of ours.
#if LIBAVFORMAT_VERSION_MAJOR >= 61
using WrittenBytes = const std::uint8_t*;
#else
using WrittenBytes = std::uint8_t*;
#endif

// Retries a read that a signal interrupted. The end of the file has to be reported as AVERROR_EOF,
// because FFmpeg does not take a return of 0 for it.
int readBytes(void* opaque, std::uint8_t* bytes, int size) {
    const int fd = *static_cast<int*>(opaque);
    for (;;) {
        const ssize_t got = ::read(fd, bytes, static_cast<std::size_t>(size));
        if (got > 0) return static_cast<int>(got);
        if (got == 0) return AVERROR_EOF;
        if (errno != EINTR) return AVERROR(errno);
    }
}

// Loops until everything is written, because write() may take only part of the bytes. A return of
// 0 becomes an I/O error, so that the loop cannot spin without progress.
int writeBytes(void* opaque, WrittenBytes bytes, int size) {
    const int fd = *static_cast<int*>(opaque);
    int done = 0;
    while (done < size) {
        const ssize_t put = ::write(fd, bytes + done, static_cast<std::size_t>(size - done));
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return put < 0 ? AVERROR(errno) : AVERROR(EIO);
        done += static_cast<int>(put);
    }
    return done;
}

// With AVSEEK_SIZE FFmpeg asks for the file's size and expects the position to stay where it is,
// hence fstat. AVSEEK_FORCE is only a hint and is masked off, since lseek would reject it.
std::int64_t seekBytes(void* opaque, std::int64_t offset, int whence) {
    const int fd = *static_cast<int*>(opaque);
    if (whence & AVSEEK_SIZE) {
        struct stat status {};
        return ::fstat(fd, &status) == 0 ? status.st_size : AVERROR(errno);
    }
    const off_t at = ::lseek(fd, offset, whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : at;
}

// avio_context_free leaves the buffer alone, so it is freed first, while the context can still be
// reached.
struct IoContextFree {
    void operator()(AVIOContext* io) const {
        ffmpeg().av_freep(&io->buffer);  // FFmpeg may have replaced the one it was given
        ffmpeg().avio_context_free(&io);
    }
};
using IoContext = std::unique_ptr<AVIOContext, IoContextFree>;

// Keeps the pointer `fd`, not its value, so the int must outlive the context and stay at its
// address. Gives null when memory runs out. Only the callback for the chosen direction is set,
// along with seeking.
IoContext makeIoContext(int* fd, bool writing) {
    constexpr int size = 1 << 16;
    auto* buffer = static_cast<unsigned char*>(ffmpeg().av_malloc(size));
    if (buffer == nullptr) return nullptr;
    AVIOContext* io = ffmpeg().avio_alloc_context(buffer, size, writing ? 1 : 0, fd, writing ? nullptr : readBytes,
                                                  writing ? writeBytes : nullptr, seekBytes);
    // Until a context exists nothing else owns the buffer; afterwards IoContextFree frees it.
    if (io == nullptr) ffmpeg().av_free(buffer);
    return IoContext(io);
}

struct CodecContextFree {
    void operator()(AVCodecContext* context) const { ffmpeg().avcodec_free_context(&context); }
};
struct FrameFree {
    void operator()(AVFrame* frame) const { ffmpeg().av_frame_free(&frame); }
};
struct PacketFree {
    void operator()(AVPacket* packet) const { ffmpeg().av_packet_free(&packet); }
};
// Frees the muxer's context but not the custom I/O behind it, which IoContext owns.
struct OutputFree {
    void operator()(AVFormatContext* format) const { ffmpeg().avformat_free_context(format); }
};
struct InputClose {
    void operator()(AVFormatContext* format) const { ffmpeg().avformat_close_input(&format); }
};

// Opens `file` for reading as a regular file; not blocking, so a pipe in its
// place cannot hang the caller.
FileDescriptor openRegularFile(const std::filesystem::path& file, Step step) {
    FileDescriptor descriptor(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!descriptor.isOpen()) throw AudioFileError(file, step, systemReason(errno));
    struct stat status {};
    if (::fstat(descriptor.get(), &status) != 0) throw AudioFileError(file, step, systemReason(errno));
    // A directory can be opened read-only without error, so it is told apart here and reported in
    // the system's own words.
    if (S_ISDIR(status.st_mode)) throw AudioFileError(file, step, systemReason(EISDIR));
    if (!S_ISREG(status.st_mode)) throw AudioFileError(file, step, "not a regular file");
    return descriptor;
}

// Owns the encoder, the muxer and the file of one export. Samples wait in frame_ until it is full,
// so what write() has accepted can be ahead of what the encoder has seen; close() sends the
// remainder.
class FfmpegM4aWriter final : public AudioFileWriter {
public:
    FfmpegM4aWriter(const std::filesystem::path& file, const AacSettings& settings)
        : path_(file),
          settings_{settings.sampleRate, settings.channelCount, SampleEncoding::other},
          format_{settings.sampleRate, settings.channelCount, SampleKind::float32, false} {
        const double rate = settings.sampleRate;
        // The encoder takes an int rate, so the double has to convert exactly: 44100 passes, while
        // 44100.5, infinity and not-a-number fail. The range is checked before the cast below,
        // which would be undefined for a value out of range.
        if (!std::isfinite(rate) || rate < 1 || rate > std::numeric_limits<int>::max() || rate != std::floor(rate)) {
            fail(Step::create, "the sample rate must be a positive whole number of hertz");
        }
        if (settings.channelCount < 1 || settings.channelCount > 8) fail(Step::create, "AAC takes 1 to 8 channels");
        if (settings.bitRate <= 0) fail(Step::create, "the bit rate must be positive");
        const AVCodec* codec = ffmpeg().avcodec_find_encoder_by_name("aac");
        if (codec == nullptr) fail(Step::create, "FFmpeg has no AAC encoder");
        const AVOutputFormat* container = ffmpeg().av_guess_format("ipod", nullptr, nullptr);
        if (container == nullptr) fail(Step::create, "FFmpeg has no M4A muxer");

        codec_.reset(ffmpeg().avcodec_alloc_context3(codec));
        frame_.reset(ffmpeg().av_frame_alloc());
        packet_.reset(ffmpeg().av_packet_alloc());
        if (!codec_ || !frame_ || !packet_) fail(Step::create, avReason(AVERROR(ENOMEM)));
        codec_->sample_fmt = AV_SAMPLE_FMT_FLTP;
        codec_->sample_rate = static_cast<int>(rate);
        ffmpeg().av_channel_layout_default(&codec_->ch_layout, static_cast<int>(settings.channelCount));
        codec_->bit_rate = settings.bitRate;
        codec_->profile = FF_PROFILE_AAC_LOW;
        codec_->time_base = AVRational{1, codec_->sample_rate};
        // M4A keeps the codec's setup in the container's header instead of in the stream. The flag
        // has to be set before avcodec_open2, which produces that setup.
        if (container->flags & AVFMT_GLOBALHEADER) codec_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        AVDictionary* options = nullptr;
        ffmpeg().av_dict_set(&options, "aac_coder", "fast", 0);
        const int opened = ffmpeg().avcodec_open2(codec_.get(), codec, &options);
        // Entries the encoder did not use remain in the dictionary; it is freed before the check
        // so that a throw cannot leak it.
        ffmpeg().av_dict_free(&options);
        check(opened, Step::create);

        frame_->format = codec_->sample_fmt;
        frame_->sample_rate = codec_->sample_rate;
        // The frame size is known only once the encoder is open. It fixes how many samples the
        // buffer allocated below holds for each channel.
        frame_->nb_samples = codec_->frame_size;
        check(ffmpeg().av_channel_layout_copy(&frame_->ch_layout, &codec_->ch_layout), Step::create);
        check(ffmpeg().av_frame_get_buffer(frame_.get(), 0), Step::create);

        // The file is created, or an existing one truncated, only after the settings and the
        // encoder have been accepted, so a refused setting leaves an existing file as it was.
        fd_ = FileDescriptor(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
        if (!fd_.isOpen()) fail(Step::create, systemReason(errno));
        descriptor_ = fd_.get();
        io_ = makeIoContext(&descriptor_, true);
        AVFormatContext* output = nullptr;
        check(ffmpeg().avformat_alloc_output_context2(&output, container, nullptr, nullptr), Step::create);
        output_.reset(output);
        if (!io_) fail(Step::create, avReason(AVERROR(ENOMEM)));
        // Only named, never opened: the muxer checks the extension.
        output_->url = ffmpeg().av_strdup(file.c_str());
        output_->pb = io_.get();
        output_->flags |= AVFMT_FLAG_CUSTOM_IO;
        stream_ = ffmpeg().avformat_new_stream(output_.get(), nullptr);
        if (stream_ == nullptr) fail(Step::create, avReason(AVERROR(ENOMEM)));
        check(ffmpeg().avcodec_parameters_from_context(stream_->codecpar, codec_.get()), Step::create);
        // Only a request: avformat_write_header may choose another time base, which is why
        // encode() rescales each packet.
        stream_->time_base = codec_->time_base;
        check(ffmpeg().avformat_write_header(output_.get(), nullptr), Step::create);
    }

    // Finishes a file its owner did not close. A destructor must not throw, so errors are dropped
    // here; a caller who needs to know whether the file is complete has to call close() itself.
    ~FfmpegM4aWriter() override {
        try {
            close();
        } catch (...) {
        }
    }
    FfmpegM4aWriter(const FfmpegM4aWriter&) = delete;
    FfmpegM4aWriter& operator=(const FfmpegM4aWriter&) = delete;

    const std::filesystem::path& path() const override { return path_; }
    const AudioFileSettings& fileSettings() const override { return settings_; }
    const AudioFormat& processingFormat() const override { return format_; }
    std::int64_t length() const override { return length_; }

    // Cuts buffers of any length into encoder frames. With frames of 1024, a first buffer of 1500
    // sends one frame and leaves 476 samples waiting; the next buffer then supplies the missing
    // 548 before another is sent.
    void write(const AudioBuffer& buffer) override {
        if (closed_) throw std::logic_error("the audio file " + path_.string() + " is closed");
        if (buffer.format() != format_) {
            throw std::invalid_argument("the buffer is not in the file's processing format");
        }
        const std::uint32_t frames = buffer.frameLength();
        std::uint32_t taken = 0;
        while (taken < frames) {
            // The encoder may still hold a reference to the samples of the last frame sent.
            // Without this call, filling the frame again could change audio that is not encoded
            // yet.
            if (filled_ == 0) check(ffmpeg().av_frame_make_writable(frame_.get()), Step::write);
            const auto count = std::min<std::uint32_t>(frames - taken, std::uint32_t(frame_->nb_samples) - filled_);
            for (std::size_t channel = 0; channel < format_.channelCount; ++channel) {
                const std::span<const float> samples = buffer.samples<float>(channel);
                // Both sides are planar 32-bit floats, so samples are copied without conversion.
                // The limit of 8 channels also fits the 8 plane pointers that an AVFrame holds in
                // data.
                std::copy_n(samples.begin() + taken, count, reinterpret_cast<float*>(frame_->data[channel]) + filled_);
            }
            filled_ += count;
            taken += count;
            if (filled_ == std::uint32_t(frame_->nb_samples)) sendFrame(Step::write);
        }
        // Counted only once the whole buffer has been taken; a failure above leaves the length
        // unchanged.
        length_ += frames;
    }

    void close() override {
        if (closed_) return;
        // Set before the work starts, so that after a failure neither a second close() nor the
        // destructor tries to finish the file again.
        closed_ = true;
        if (filled_ > 0) {
            // The encoder takes a short last frame, so the file ends where its audio does.
            frame_->nb_samples = static_cast<int>(filled_);
            sendFrame(Step::close);
        }
        // Draining must come before the trailer: the encoder holds back audio, and packets cannot
        // be added once the trailer is written.
        encode(nullptr, Step::close);
        check(ffmpeg().av_write_trailer(output_.get()), Step::close);
        ffmpeg().avio_flush(io_.get());
        // avio_flush returns nothing, so a failed write shows only in the context's error field.
        if (io_->error < 0) fail(Step::close, avReason(io_->error));
        // Waits for the data to reach the disk, so that a late write error is reported here and
        // not lost after close() returns.
        if (::fsync(fd_.get()) != 0) fail(Step::close, systemReason(errno));
        if (const int error = fd_.close(); error != 0) fail(Step::close, systemReason(error));
    }

private:
    [[noreturn]] void fail(Step step, const std::string& reason) const { throw AudioFileError(path_, step, reason); }

    void check(int result, Step step) const {
        if (result < 0) fail(step, avReason(result));
    }

    // Timestamps count samples, as the encoder's time base is one sample: frames of 1024 get 0,
    // 1024, 2048. The count moves on by the frame's actual size, which is smaller for a short last
    // frame.
    void sendFrame(Step step) {
        frame_->pts = sent_;
        sent_ += frame_->nb_samples;
        filled_ = 0;
        encode(frame_.get(), step);
    }

    // Hands a frame (none to drain the encoder) over and writes the packets
    // that come out.
    void encode(const AVFrame* frame, Step step) {
        // The encoder has room for a frame because the loop below empties it every time, ending
        // only when it wants more input or is drained.
        check(ffmpeg().avcodec_send_frame(codec_.get(), frame), step);
        for (;;) {
            const int received = ffmpeg().avcodec_receive_packet(codec_.get(), packet_.get());
            if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) return;
            check(received, step);
            ffmpeg().av_packet_rescale_ts(packet_.get(), codec_->time_base, stream_->time_base);
            packet_->stream_index = stream_->index;
            // Takes over the packet's data and leaves the packet blank, so the same one serves the
            // next round.
            check(ffmpeg().av_interleaved_write_frame(output_.get(), packet_.get()), step);
        }
    }

    std::filesystem::path path_;
    AudioFileSettings settings_;
    AudioFormat format_;
    std::unique_ptr<AVCodecContext, CodecContextFree> codec_;
    std::unique_ptr<AVFrame, FrameFree> frame_;
    std::unique_ptr<AVPacket, PacketFree> packet_;
    FileDescriptor fd_;
    int descriptor_ = -1;  // what the I/O context reads, kept apart from fd_ so it stays put
    IoContext io_;
    std::unique_ptr<AVFormatContext, OutputFree> output_;  // declared after the I/O it writes to, so it goes first
    // Belongs to output_ and is freed with it.
    AVStream* stream_ = nullptr;
    std::uint32_t filled_ = 0;  // samples of the frame being filled
    std::int64_t sent_ = 0;     // samples handed to the encoder
    std::int64_t length_ = 0;
    bool closed_ = false;
};

}  // namespace

std::unique_ptr<AudioFileWriter> FfmpegAudioExport::createM4a(const std::filesystem::path& file,
                                                              const AacSettings& settings) {
    ffmpegFor(file, Step::create);
    return std::make_unique<FfmpegM4aWriter>(file, settings);
}

// Opens the container without decoding any audio. The first audio stream's own duration is
// preferred; the container's duration is the fallback, and having neither is an error.
double FfmpegAudioExport::duration(const std::filesystem::path& file) {
    ffmpegFor(file, Step::duration);
    FileDescriptor descriptor = openRegularFile(file, Step::duration);
    // Declared before the I/O context that points at it, and the input comes after both, so
    // destruction closes the input while its I/O still works.
    int fd = descriptor.get();
    IoContext io = makeIoContext(&fd, false);
    AVFormatContext* opened = ffmpeg().avformat_alloc_context();
    if (!io || opened == nullptr) {
        ffmpeg().avformat_free_context(opened);
        throw AudioFileError(file, Step::duration, avReason(AVERROR(ENOMEM)));
    }
    opened->pb = io.get();
    opened->flags |= AVFMT_FLAG_CUSTOM_IO;
    // Only the MP4 family's demuxer reads it, whatever the bytes look like.
    const AVInputFormat* mp4 = ffmpeg().av_find_input_format("mp4");
    if (const int result = ffmpeg().avformat_open_input(&opened, "", mp4, nullptr); result < 0) {
        // A failed open has freed the context.
        throw AudioFileError(file, Step::duration, avReason(result));
    }
    const std::unique_ptr<AVFormatContext, InputClose> input(opened);
    for (unsigned index = 0; index < input->nb_streams; ++index) {
        const AVStream* stream = input->streams[index];
        if (stream->codecpar->codec_type != AVMEDIA_TYPE_AUDIO) continue;
        if (stream->duration == AV_NOPTS_VALUE || stream->time_base.den == 0) break;
        // The duration is in units of the time base: 480000 units of 1/48000 second are 10
        // seconds.
        return double(stream->duration) * stream->time_base.num / stream->time_base.den;
    }
    // The container's duration is in AV_TIME_BASE units, which are microseconds: 2500000 gives 2.5
    // seconds.
    if (input->duration != AV_NOPTS_VALUE) return double(input->duration) / AV_TIME_BASE;
    throw AudioFileError(file, Step::duration, "the file gives no duration of audio");
}

}  // namespace tovira
