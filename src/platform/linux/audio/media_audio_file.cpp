/*
 * Passes each call to one of two backends; reading and measuring share one test of the path, so
 * both take the same branch for a given file.
 */
#include "platform/linux/audio/media_audio_file.h"

#include "base/text.h"
#include "platform/linux/audio/ffmpeg_audio_reader.h"

namespace tovira {
namespace {

bool isCompressed(const std::filesystem::path& file) {
    // Only the last suffix counts, and its case does not: "Talk.M4A" gives ".m4a" and is
    // compressed, "talk.m4a.wav" gives ".wav" and is not.
    const std::string extension = Text::lowercased(file.extension().string());
    return extension == ".m4a" || extension == ".mp4";
}

}  // namespace

std::unique_ptr<AudioFileReader> MediaAudioFile::openForReading(const std::filesystem::path& file,
                                                                SampleKind sampleKind, bool interleaved) {
    if (isCompressed(file)) return openFfmpegAudioReader(file, sampleKind, interleaved);
    return tracks_.openForReading(file, sampleKind, interleaved);
}

std::unique_ptr<AudioFileWriter> MediaAudioFile::createForWriting(const std::filesystem::path& file,
                                                                  const AudioFileSettings& settings,
                                                                  SampleKind sampleKind, bool interleaved) {
    // The extension is not tested here, so even a path ending in .m4a goes to tracks_.
    return tracks_.createForWriting(file, settings, sampleKind, interleaved);
}

double MediaAudioFile::duration(const std::filesystem::path& file) {
    if (isCompressed(file)) return compressed_.duration(file);
    return tracks_.duration(file);
}

}  // namespace tovira
