/*
 * Reads the audio of an MP4-family file as samples of the kind and layout the caller chose, with
 * seeking by frame. read() calls decodeMore until enough frames are pending; take() trims each
 * decoded frame against the end of what is already held, converts it and appends it. Two positions
 * drive this: position_, where the next read starts, and decodedEnd_, where the pending samples
 * end. seek() sets both to its target, and take() then discards whatever is decoded before that
 * point.
 */
#include "platform/linux/audio/ffmpeg_audio_reader.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "platform/linux/audio/ffmpeg_library.h"

namespace tovira {
namespace {

using Step = AudioFileError::Step;

// How far before the frame asked for decoding starts after a seek: the
// first frames a decoder makes after a jump lack what the frames before
// them would have added.
constexpr double prerollSeconds = 0.1;

std::string ffmpegReason(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    ffmpeg().av_strerror(code, text, sizeof text);
    return text;
}

struct InputClose {
    void operator()(AVFormatContext* input) const { ffmpeg().avformat_close_input(&input); }
};
struct DecoderFree {
    void operator()(AVCodecContext* decoder) const { ffmpeg().avcodec_free_context(&decoder); }
};
struct FrameFree {
    void operator()(AVFrame* frame) const { ffmpeg().av_frame_free(&frame); }
};
struct PacketFree {
    void operator()(AVPacket* packet) const { ffmpeg().av_packet_free(&packet); }
};
struct ResamplerFree {
    void operator()(SwrContext* resampler) const { ffmpeg().swr_free(&resampler); }
};

// The formats ending in P are planar, with one plane a channel; the others interleave all channels
// in a single plane.
AVSampleFormat sampleFormatOf(SampleKind kind, bool interleaved) {
    switch (kind) {
        case SampleKind::float32: return interleaved ? AV_SAMPLE_FMT_FLT : AV_SAMPLE_FMT_FLTP;
        case SampleKind::float64: return interleaved ? AV_SAMPLE_FMT_DBL : AV_SAMPLE_FMT_DBLP;
        case SampleKind::int16: return interleaved ? AV_SAMPLE_FMT_S16 : AV_SAMPLE_FMT_S16P;
        case SampleKind::int32: return interleaved ? AV_SAMPLE_FMT_S32 : AV_SAMPLE_FMT_S32P;
    }
    return AV_SAMPLE_FMT_NONE;
}

// Holds one open demuxer, decoder and converter, along with decoded samples not read yet. Between
// calls, decodedEnd_ equals position_ plus the pending frames, and the trimming in take() relies
// on that.
class FfmpegAudioReader final : public AudioFileReader {
public:
    FfmpegAudioReader(const std::filesystem::path& file, SampleKind sampleKind, bool interleaved)
        : path_(file), kind_(sampleKind), interleaved_(interleaved) {
        std::error_code error;
        const std::filesystem::file_status status = std::filesystem::status(file, error);
        if (error) fail(Step::open, error.message());
        // Checked before FFmpeg opens the path, so a directory or a pipe is refused here.
        if (!std::filesystem::is_regular_file(status)) fail(Step::open, "not a regular file");
        ffmpegFor(file, Step::open);
        open();
    }

    const std::filesystem::path& path() const override { return path_; }
    const AudioFileSettings& fileSettings() const override { return settings_; }
    const AudioFormat& processingFormat() const override { return format_; }
    std::int64_t length() const override { return length_; }
    std::int64_t framePosition() const override { return position_; }

    // Chooses the cheapest way: dropping pending samples, reopening for a target near the start,
    // or a demuxer seek. Targets outside the file are clamped to its ends.
    void seek(std::int64_t frame) override {
        frame = std::clamp<std::int64_t>(frame, 0, length_);
        if (frame == position_) return;
        // With position 1000 and 500 frames pending, a seek to 1200 just drops 200 frames; a seek
        // to 1600 has to go through the demuxer or a reopening.
        if (frame > position_ && frame - position_ <= pendingFrames()) {
            dropPending(frame - position_);
            position_ = frame;
            return;
        }
        const auto preroll = static_cast<std::int64_t>(prerollSeconds * format_.sampleRate);
        if (frame < preroll) {
            // From the start the decoder needs the encoder's priming, which
            // only a fresh demuxer hands out.
            open();
        } else {
            // Starts early by the preroll and converts frames to the stream's units. At 48000 Hz
            // the preroll is 4800 frames, so a seek to frame 48000 aims at 43200, plus the origin.
            // The backward flag lands at or before that point, never after it.
            const std::int64_t target =
                ffmpeg().av_rescale_q(frame - preroll, AVRational{1, rate()}, stream_->time_base) + origin_;
            const int sought = ffmpeg().av_seek_frame(input_.get(), stream_->index, target, AVSEEK_FLAG_BACKWARD);
            if (sought < 0) fail(Step::read, ffmpegReason(sought));
            // Drops what the decoder holds from the old place, and also lets it take packets again
            // if it had already been drained.
            ffmpeg().avcodec_flush_buffers(decoder_.get());
            clearPending();
            ended_ = false;
        }
        // Set last, because open() resets both positions to 0. With decodedEnd_ at the target,
        // take() throws away the preroll and everything else decoded before it.
        position_ = frame;
        decodedEnd_ = frame;
    }

    // Delivers at most the frames asked for, the buffer's capacity and what is left of the file.
    // At the end, or if the audio stops early, the buffer gets fewer frames, possibly none, and no
    // error is raised.
    void read(AudioBuffer& buffer, std::uint32_t maxFrames) override {
        if (buffer.format() != format_) {
            throw std::invalid_argument("the buffer is not in the file's processing format");
        }
        const std::int64_t wanted = std::min<std::int64_t>(
            {std::int64_t{maxFrames}, std::int64_t{buffer.frameCapacity()}, length_ - position_});
        while (pendingFrames() < wanted && !ended_) decodeMore();
        const auto frames = static_cast<std::uint32_t>(std::clamp<std::int64_t>(pendingFrames(), 0, wanted));
        buffer.setFrameLength(frames);
        const std::size_t bytes = std::size_t{frames} * format_.bytesPerPlaneFrame();
        for (std::size_t plane = 0; plane < pending_.size(); ++plane) {
            // Skips the copy for zero frames, since an empty vector's data may be null and memcpy
            // must not be given a null pointer.
            if (bytes > 0) std::memcpy(planeOf(buffer, plane), pending_[plane].data(), bytes);
        }
        // Frames decoded beyond this request stay pending for the next read or a short forward
        // seek.
        dropPending(frames);
        position_ += frames;
    }

private:
    [[noreturn]] void fail(Step step, const std::string& reason) const { throw AudioFileError(path_, step, reason); }

    void check(int result, Step step) const {
        if (result < 0) fail(step, ffmpegReason(result));
    }

    int rate() const { return decoder_->sample_rate; }

    // Opens the file afresh and reads from its first frame.
    void open() {
        // Also serves seek(), so everything from an earlier opening goes first. stream_ points
        // into input_ and is stale from here until it is set again below.
        resampler_.reset();
        decoder_.reset();
        input_.reset();
        clearPending();
        position_ = 0;
        decodedEnd_ = 0;
        ended_ = false;

        AVDictionary* options = nullptr;
        // An MP4 can refer to media kept elsewhere; the whitelist holds FFmpeg to local files. The
        // "file:" prefix below keeps a path that contains a colon from being read as some other
        // protocol.
        ffmpeg().av_dict_set(&options, "protocol_whitelist", "file", 0);
        AVFormatContext* opened = nullptr;
        const std::string url = "file:" + path_.string();
        const int result =
            ffmpeg().avformat_open_input(&opened, url.c_str(), ffmpeg().av_find_input_format("mp4"), &options);
        ffmpeg().av_dict_free(&options);
        check(result, Step::open);  // a failed open has freed the context
        input_.reset(opened);
        check(ffmpeg().avformat_find_stream_info(input_.get(), nullptr), Step::open);

        const AVCodec* codec = nullptr;
        const int index = ffmpeg().av_find_best_stream(input_.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
        if (index < 0) fail(Step::open, ffmpegReason(index));
        if (codec == nullptr) fail(Step::open, "no decoder for its audio");
        stream_ = input_->streams[index];
        decoder_.reset(ffmpeg().avcodec_alloc_context3(codec));
        frame_.reset(ffmpeg().av_frame_alloc());
        packet_.reset(ffmpeg().av_packet_alloc());
        if (!decoder_ || !frame_ || !packet_) fail(Step::open, ffmpegReason(AVERROR(ENOMEM)));
        check(ffmpeg().avcodec_parameters_to_context(decoder_.get(), stream_->codecpar), Step::open);
        // The decoder needs the unit of the packets' timestamps to keep them right when it trims
        // priming samples from the start.
        decoder_->pkt_timebase = stream_->time_base;
        check(ffmpeg().avcodec_open2(decoder_.get(), codec, nullptr), Step::open);
        const int channels = decoder_->ch_layout.nb_channels;
        if (rate() <= 0 || channels <= 0) fail(Step::open, "the audio has no rate or no channels");

        origin_ = stream_->start_time != AV_NOPTS_VALUE ? stream_->start_time : 0;
        if (stream_->duration != AV_NOPTS_VALUE) {
            // Converts to frames at the decoder's rate: a duration of 20000 in units of 1/1000
            // second is 882000 frames at 44100 Hz.
            length_ = ffmpeg().av_rescale_q(stream_->duration, stream_->time_base, AVRational{1, rate()});
        } else if (input_->duration != AV_NOPTS_VALUE) {
            length_ = ffmpeg().av_rescale_q(input_->duration, AV_TIME_BASE_Q, AVRational{1, rate()});
        } else {
            fail(Step::open, "the file gives no length");
        }
        settings_ = {double(rate()), std::uint32_t(channels), SampleEncoding::other};
        format_ = {double(rate()), std::uint32_t(channels), kind_, interleaved_};
        pending_.assign(format_.planeCount(), {});
        converted_.assign(format_.planeCount(), {});

        SwrContext* resampler = nullptr;
        // Rate and channel layout are the same on both sides, so only the sample format changes
        // and a frame comes out as long as it went in. take() counts on this when it applies its
        // skip to converted samples.
        check(ffmpeg().swr_alloc_set_opts2(&resampler, &decoder_->ch_layout, sampleFormatOf(kind_, interleaved_),
                                           rate(), &decoder_->ch_layout, decoder_->sample_fmt, rate(), 0, nullptr),
              Step::open);
        resampler_.reset(resampler);
        check(ffmpeg().swr_init(resampler_.get()), Step::open);
    }

    // Decodes the next frame into the pending samples, or notes the end.
    void decodeMore() {
        // Asks for a frame first and feeds a packet only when the decoder has none. One call may
        // therefore add nothing, which is why read() calls it in a loop.
        const int received = ffmpeg().avcodec_receive_frame(decoder_.get(), frame_.get());
        if (received == 0) {
            take(*frame_);
            ffmpeg().av_frame_unref(frame_.get());
            return;
        }
        if (received == AVERROR_EOF) {
            ended_ = true;
            return;
        }
        if (received != AVERROR(EAGAIN)) fail(Step::read, ffmpegReason(received));
        const int got = ffmpeg().av_read_frame(input_.get(), packet_.get());
        if (got == AVERROR_EOF) {
            // An empty packet tells the decoder that no more input follows. Later calls receive
            // the frames it held back, then AVERROR_EOF, which sets ended_. Being told twice is
            // harmless, so that one error is ignored.
            const int flushed = ffmpeg().avcodec_send_packet(decoder_.get(), nullptr);
            if (flushed < 0 && flushed != AVERROR_EOF) fail(Step::read, ffmpegReason(flushed));
            return;
        }
        check(got, Step::read);
        if (packet_->stream_index == stream_->index) {
            const int sent = ffmpeg().avcodec_send_packet(decoder_.get(), packet_.get());
            // Released before the result is checked, so that a throw does not leave the packet
            // holding its data.
            ffmpeg().av_packet_unref(packet_.get());
            check(sent, Step::read);
        } else {
            ffmpeg().av_packet_unref(packet_.get());
        }
    }

    // Keeps the part of a decoded frame from the end of what is pending on,
    // up to the file's length.
    void take(const AVFrame& frame) {
        // With decodedEnd_ at 48000, a frame of 1024 that starts at 47616 has its first 384
        // samples skipped and 640 kept. A frame wholly before decodedEnd_ is dropped, which is how
        // the preroll disappears.
        const std::int64_t count = frame.nb_samples;
        const std::int64_t timestamp = frame.best_effort_timestamp;
        // Timestamps are measured from origin_, so the stream's first one is frame 0. A frame
        // without a timestamp is taken to follow directly on what came before.
        const std::int64_t at = timestamp != AV_NOPTS_VALUE
                                    ? ffmpeg().av_rescale_q(timestamp - origin_, stream_->time_base, AVRational{1, rate()})
                                    : decodedEnd_;
        const std::int64_t skip = std::clamp<std::int64_t>(decodedEnd_ - at, 0, count);
        const std::int64_t keep = std::min(count - skip, length_ - decodedEnd_);
        if (keep <= 0) {
            // The decoder may give more audio than the file's length covers, such as the encoder's
            // padding. Reaching the length ends decoding, even if packets remain.
            if (decodedEnd_ >= length_) ended_ = true;
            return;
        }
        const std::size_t frameBytes = format_.bytesPerPlaneFrame();
        std::vector<std::uint8_t*> planes(pending_.size());
        for (std::size_t plane = 0; plane < pending_.size(); ++plane) {
            // The whole frame is converted, skipped samples included, and cut only afterwards.
            converted_[plane].resize(std::size_t(count) * frameBytes);
            planes[plane] = reinterpret_cast<std::uint8_t*>(converted_[plane].data());
        }
        const int made = ffmpeg().swr_convert(resampler_.get(), planes.data(), int(count),
                                              const_cast<const std::uint8_t**>(frame.extended_data), int(count));
        if (made < 0) fail(Step::read, ffmpegReason(made));
        // The converter may return fewer samples than it was given, so the end is limited by what
        // it really made.
        const std::int64_t kept = std::min<std::int64_t>(keep, made - skip);
        if (kept <= 0) return;
        for (std::size_t plane = 0; plane < pending_.size(); ++plane) {
            const std::byte* first = converted_[plane].data() + std::size_t(skip) * frameBytes;
            pending_[plane].insert(pending_[plane].end(), first, first + std::size_t(kept) * frameBytes);
        }
        decodedEnd_ += kept;
    }

    // All planes grow and shrink together, so the first one speaks for the rest.
    std::int64_t pendingFrames() const {
        return pending_.empty() ? 0 : std::int64_t(pending_[0].size() / format_.bytesPerPlaneFrame());
    }

    // The count must not exceed pendingFrames(), or the erase would run past the end; both callers
    // limit it beforehand.
    void dropPending(std::int64_t frames) {
        const auto bytes = static_cast<std::ptrdiff_t>(std::size_t(frames) * format_.bytesPerPlaneFrame());
        for (std::vector<std::byte>& plane : pending_) plane.erase(plane.begin(), plane.begin() + bytes);
    }

    void clearPending() {
        for (std::vector<std::byte>& plane : pending_) plane.clear();
    }

    // AudioBuffer hands out typed spans, so the sample kind picks the type. read() has already
    // checked that the buffer has this format.
    void* planeOf(AudioBuffer& buffer, std::size_t plane) const {
        switch (kind_) {
            case SampleKind::float32: return buffer.samples<float>(plane).data();
            case SampleKind::float64: return buffer.samples<double>(plane).data();
            case SampleKind::int16: return buffer.samples<std::int16_t>(plane).data();
            case SampleKind::int32: return buffer.samples<std::int32_t>(plane).data();
        }
        return nullptr;
    }

    std::filesystem::path path_;
    SampleKind kind_;
    bool interleaved_;
    AudioFileSettings settings_;
    AudioFormat format_;
    std::int64_t length_ = 0;
    std::int64_t position_ = 0;    // the frame the next read starts at
    std::int64_t decodedEnd_ = 0;  // the frame after the last one pending
    std::int64_t origin_ = 0;      // the stream's first timestamp, which is frame 0
    // Set when no more frames will come, either because the decoder is drained or because the
    // file's length is reached; seeking back clears it.
    bool ended_ = false;
    std::unique_ptr<AVFormatContext, InputClose> input_;
    // Owned by input_, and replaced whenever the file is opened again.
    AVStream* stream_ = nullptr;
    std::unique_ptr<AVCodecContext, DecoderFree> decoder_;
    std::unique_ptr<AVFrame, FrameFree> frame_;
    std::unique_ptr<AVPacket, PacketFree> packet_;
    std::unique_ptr<SwrContext, ResamplerFree> resampler_;
    // Holds the frames from position_ up to decodedEnd_.
    std::vector<std::vector<std::byte>> pending_;    // one a plane, in the processing format
    std::vector<std::vector<std::byte>> converted_;  // the last decoded frame, converted
};

}  // namespace

std::unique_ptr<AudioFileReader> openFfmpegAudioReader(const std::filesystem::path& file, SampleKind sampleKind,
                                                       bool interleaved) {
    return std::make_unique<FfmpegAudioReader>(file, sampleKind, interleaved);
}

}  // namespace tovira
