#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
#include <libswresample/swresample.h>
}

#include <filesystem>
#include <stdexcept>
#include <string>

#include "platform/audio_file.h"

namespace tovira {

// The FFmpeg functions the compressed tracks are written and read with,
// taken from the libraries when a track is first written or read instead of
// when the program starts: loading FFmpeg with everything it depends on (a
// hundred and more shared objects) took a good part of a launch, and most
// launches never touch a compressed track.
#define TOVIRA_FFMPEG_FUNCTIONS(X)                                                                               \
    X(av_channel_layout_copy) X(av_channel_layout_default) X(av_dict_free) X(av_dict_set) X(av_find_best_stream) \
    X(av_find_input_format) X(av_frame_alloc) X(av_frame_free) X(av_frame_get_buffer) X(av_frame_make_writable) \
    X(av_frame_unref) X(av_free) X(av_freep) X(av_guess_format) X(av_interleaved_write_frame) X(av_log_set_level) \
    X(av_malloc) X(av_packet_alloc) X(av_packet_free) X(av_packet_rescale_ts) X(av_packet_unref) X(av_read_frame) \
    X(av_rescale_q) X(av_seek_frame) X(av_strdup) X(av_strerror) X(av_write_trailer) X(avcodec_alloc_context3)    \
    X(avcodec_find_encoder_by_name) X(avcodec_flush_buffers) X(avcodec_free_context) X(avcodec_open2)             \
    X(avcodec_parameters_from_context) X(avcodec_parameters_to_context) X(avcodec_receive_frame)                  \
    X(avcodec_receive_packet) X(avcodec_send_frame) X(avcodec_send_packet) X(avformat_alloc_context)              \
    X(avformat_alloc_output_context2) X(avformat_close_input) X(avformat_find_stream_info)                        \
    X(avformat_free_context) X(avformat_new_stream) X(avformat_open_input) X(avformat_write_header)               \
    X(avio_alloc_context) X(avio_context_free) X(avio_flush) X(swr_alloc_set_opts2) X(swr_convert) X(swr_free)   \
    X(swr_init)

struct FfmpegLibrary {
#define TOVIRA_FFMPEG_POINTER(name) decltype(&::name) name = nullptr;
    TOVIRA_FFMPEG_FUNCTIONS(TOVIRA_FFMPEG_POINTER)
#undef TOVIRA_FFMPEG_POINTER
};

// FFmpeg's libraries of the version these sources were built against cannot
// be loaded, or lack a function.
class FfmpegUnavailable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The functions, the libraries loaded on the first call. The table is the
// process's as the libraries are: they stay loaded once loaded, with
// FFmpeg's logging (also the whole process's) lowered to errors. A failed
// load throws FfmpegUnavailable and is tried again on the next call.
const FfmpegLibrary& ffmpeg();

// The same for the first use in work on `file`: a failed load is that work's
// AudioFileError at `step`.
const FfmpegLibrary& ffmpegFor(const std::filesystem::path& file, AudioFileError::Step step);

}  // namespace tovira
