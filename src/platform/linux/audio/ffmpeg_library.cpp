#include "platform/linux/audio/ffmpeg_library.h"

#include <dlfcn.h>

#include <array>

namespace tovira {
namespace {

// The sonames of the headers' major versions: another major version is
// another interface, so it is not taken.
#define TOVIRA_SONAME(library, major) "lib" #library ".so." AV_STRINGIFY(major)

FfmpegLibrary load() {
    const std::array names = {
        TOVIRA_SONAME(avutil, LIBAVUTIL_VERSION_MAJOR),
        TOVIRA_SONAME(swresample, LIBSWRESAMPLE_VERSION_MAJOR),
        TOVIRA_SONAME(avcodec, LIBAVCODEC_VERSION_MAJOR),
        TOVIRA_SONAME(avformat, LIBAVFORMAT_VERSION_MAJOR),
    };
    std::array<void*, names.size()> handles{};
    for (std::size_t index = 0; index < names.size(); ++index) {
        // Never unloaded, so that what a track's objects point into stays.
        handles[index] = ::dlopen(names[index], RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        if (handles[index] == nullptr) {
            const char* reason = ::dlerror();
            throw FfmpegUnavailable(std::string("FFmpeg cannot be loaded: ") + (reason ? reason : names[index]));
        }
    }
    const auto find = [&](const char* name) {
        for (void* handle : handles) {
            if (void* symbol = ::dlsym(handle, name)) return symbol;
        }
        throw FfmpegUnavailable(std::string("FFmpeg lacks ") + name);
    };
    FfmpegLibrary library;
#define TOVIRA_FFMPEG_FIND(name) library.name = reinterpret_cast<decltype(&::name)>(find(#name));
    TOVIRA_FFMPEG_FUNCTIONS(TOVIRA_FFMPEG_FIND)
#undef TOVIRA_FFMPEG_FIND
    // Failures come back as errors; FFmpeg's own chatter on standard error
    // (the encoder's statistics, muxer notes) is left out.
    library.av_log_set_level(AV_LOG_ERROR);
    return library;
}

}  // namespace

const FfmpegLibrary& ffmpeg() {
    static const FfmpegLibrary library = load();
    return library;
}

const FfmpegLibrary& ffmpegFor(const std::filesystem::path& file, AudioFileError::Step step) {
    try {
        return ffmpeg();
    } catch (const FfmpegUnavailable& failure) {
        throw AudioFileError(file, step, failure.what());
    }
}

}  // namespace tovira
