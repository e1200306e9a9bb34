/*
 * Compresses the recorded tracks of a meeting folder one by one. Each source is read in chunks,
 * mixed to one channel if needed and written to a partial file, whose duration is then compared
 * with the source's. Only a partial file that passes takes the final name, and the source is
 * deleted after that. A failure is thrown by the single compression and logged by the loop over
 * the tracks.
 */
#include "audio/meeting_tracks.h"

#include <charconv>
#include <cmath>
#include <memory>
#include <optional>
#include <system_error>
#include <utility>

#include "base/localized.h"

namespace tovira {
namespace {

namespace fs = std::filesystem;

// A real as Swift prints one: shortest round trip, with ".0" when whole.
std::string realText(double value) {
    char text[32];
    const auto result = std::to_chars(std::begin(text), std::end(text), value);
    std::string written(text, result.ptr);
    // So 12 is written as "12.0", while 0.25 and 1e+20 stay as they are, and infinities and NaN
    // get no suffix.
    if (std::isfinite(value) && written.find_first_of(".e") == std::string::npos) written += ".0";
    return written;
}

// The size of a file, 0 when it cannot be read.
std::uintmax_t sizeOf(const fs::path& file) {
    std::error_code error;
    const std::uintmax_t size = fs::file_size(file, error);
    return error ? 0 : size;
}

}  // namespace

MeetingTracks::CompressionError::CompressionError(Kind kind, double recorded, double compressed,
                                                  const std::string& text)
    : std::runtime_error(text), kind_(kind), recorded_(recorded), compressed_(compressed) {}

MeetingTracks::CompressionError MeetingTracks::CompressionError::lengthMismatch(double recorded, double compressed) {
    return CompressionError(Kind::lengthMismatch, recorded, compressed,
                            "lengthMismatch(recorded: " + realText(recorded) + ", compressed: " +
                                realText(compressed) + ")");
}

MeetingTracks::CompressionError MeetingTracks::CompressionError::buffer() {
    return CompressionError(Kind::buffer, 0, 0, "buffer");
}

std::string MeetingTracks::CompressionError::description() const {
    switch (kind_) {
        case Kind::lengthMismatch:
            // The sentence names the compressed length first, so the values go in the reverse of
            // the factory's order.
            return localized("Стиснений запис триває %@ с замість %@ с.", realText(compressed_), realText(recorded_));
        case Kind::buffer: return localized("Не вдалося виділити пам’ять для стискання запису.");
    }
    return what();
}

MeetingTracks::MeetingTracks(AudioFile& files, AudioConverter& converters, AudioExport& exporter, Logger logger)
    : files_(files), converters_(converters), exporter_(exporter), logger_(std::move(logger)) {}

fs::path MeetingTracks::trackURL(std::string_view name, const fs::path& folder) {
    const fs::path recorded = folder / (std::string(name) + ".caf");
    std::error_code ignored;
    // A failed check counts as no CAF, and the M4A path is returned.
    if (fs::exists(recorded, ignored)) return recorded;
    return folder / (std::string(name) + ".m4a");
}

void MeetingTracks::compressAll(const fs::path& folder) const {
    for (const std::string_view name : trackNames) {
        const fs::path source = folder / (std::string(name) + ".caf");
        std::error_code ignored;
        if (!fs::exists(source, ignored)) continue;
        // The catch sits inside the loop, so a failure on "me" does not keep "others" from being
        // compressed.
        try {
            compress(source, folder / (std::string(name) + ".m4a"));
        } catch (const std::exception& error) {
            logger_.error("Could not compress %s: %s", std::string(name).c_str(), error.what());
        }
    }
}

void MeetingTracks::compress(const fs::path& source, const fs::path& destination) const {
    fs::path partial = destination;
    // For "me.m4a" this gives "me.partial.m4a", in the same folder, so the later rename does not
    // have to move data between file systems.
    partial.replace_extension("partial.m4a");
    std::error_code ignored;
    fs::remove(partial, ignored);

    std::unique_ptr<AudioFileReader> reader = files_.openForReading(source, SampleKind::float32, false);
    const AudioFormat& format = reader->processingFormat();
    std::unique_ptr<AudioFileWriter> writer = exporter_.createM4a(partial, {format.sampleRate, 1, bitRate});
    std::unique_ptr<AudioConversion> converter;
    if (format.channelCount != 1) converter = converters_.makeConversion(format, writer->processingFormat(), true);

    // One second of frames is handled at a time, which bounds memory whatever the length of the
    // meeting: at 48,000 Hz each buffer holds 48,000 frames.
    const auto second = static_cast<std::uint32_t>(format.sampleRate);
    std::optional<AudioBuffer> read = AudioBuffer::make(format, second);
    std::optional<AudioBuffer> converted = AudioBuffer::make(writer->processingFormat(), second);
    if (!read || !converted) throw CompressionError::buffer();
    while (reader->framePosition() < reader->length()) {
        reader->read(*read, second);
        // An empty read ends the loop even before the stated length, as the position might not
        // advance again. If half a second or more is missing for it, the duration check below
        // refuses the result.
        if (read->frameLength() == 0) break;
        if (converter) {
            converter->convert(*read, *converted);
            writer->write(*converted);
        } else {
            writer->write(*read);
        }
    }
    // The file is closed before its duration is measured, so that the check sees the finished
    // file.
    writer->close();

    const double recorded = double(reader->length()) / reader->fileSettings().sampleRate;
    reader.reset();
    const double compressed = exporter_.duration(partial);
    // Written as a negation so that a NaN duration is refused too. For a 60 s source, 59.6 s
    // passes and 59.5 s does not.
    if (!(std::abs(recorded - compressed) < 0.5)) {
        fs::remove(partial, ignored);
        throw CompressionError::lengthMismatch(recorded, compressed);
    }
    // Read now, because the source is gone by the time the sizes are logged.
    const std::uintmax_t sizeBefore = sizeOf(source);
    fs::remove(destination, ignored);
    fs::rename(partial, destination);
    // The source goes last, once the checked file has its final name, so a failure at any earlier
    // step leaves the CAF. If this deletion throws, both files remain and the next compressAll
    // compresses the CAF again.
    fs::remove(source);
    const std::uintmax_t sizeAfter = sizeOf(destination);
    logger_.notice("Compressed %s: %ld → %ld bytes, %.*f s", source.filename().c_str(), static_cast<long>(sizeBefore),
                   static_cast<long>(sizeAfter), 1, recorded);
}

}  // namespace tovira
