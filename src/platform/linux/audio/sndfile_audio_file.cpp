/*
 * Reads and writes audio files through libsndfile and converts between its interleaved samples and
 * the caller's buffer layout. For reading, the file is checked and wrapped in a view whose
 * callbacks serve libsndfile its bytes, with the header of an unfinished CAF corrected on the way;
 * the reader owns both the view and the handle. For writing, libsndfile works on a descriptor that
 * the writer keeps, so that it can sync the file after the library has closed. Failures of files
 * and of the library are thrown as AudioFileError with the step they happened in.
 */
#include "platform/linux/audio/sndfile_audio_file.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <limits>
#include <mutex>
#include <optional>
#include <system_error>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/file_descriptor.h"
#include "platform/linux/audio/caf_layout.h"

namespace tovira {
namespace {

using Step = AudioFileError::Step;

std::string systemReason(int code) { return std::generic_category().message(code); }

// libsndfile keeps the reason a file failed to open in one process-wide
// place, so opening and reading that reason go together.
std::mutex openMutex;

// Ignores what sf_close returns. Where the result matters, SndfileWriter::close() takes the handle
// out and closes it itself.
struct SndfileClose {
    void operator()(SNDFILE* file) const { sf_close(file); }
};
using SndfileHandle = std::unique_ptr<SNDFILE, SndfileClose>;

// What libsndfile reads of a file. For a CAF whose writer never finished,
// the data size in its header is shown brought up to date and the file ends
// after its last whole frame, so the audio reads as if the writer had closed it.
class FileView {
public:
    // The length is fixed here, so what another process appends to the file later is not seen
    // through this view.
    FileView(FileDescriptor file, std::int64_t length) : file_(std::move(file)), length_(length) {}

    // The errno of the last read that failed, 0 when none did.
    int error() const { return error_; }

    // Changes only what is served to libsndfile; the file on disk stays as it is.
    void showFinished(const CafLayout& layout) {
        length_ = layout.audioOffset + layout.audioBytes;
        patchOffset_ = layout.dataSizeOffset;
        auto size = static_cast<std::uint64_t>(layout.currentDataSize());
        // CAF stores sizes with the highest byte first, so the array is filled from its end with
        // the lowest byte first. A size of 0x0102 gives six zero bytes, then 01 and 02.
        for (auto byte = patch_.rbegin(); byte != patch_.rend(); ++byte, size >>= 8) {
            *byte = static_cast<std::byte>(size & 0xff);
        }
    }

    static SF_VIRTUAL_IO io;

private:
    // The pointer is the view's address as given to sf_open_virtual, so a view must not move while
    // a handle uses it.
    static FileView& of(void* user) { return *static_cast<FileView*>(user); }

    static sf_count_t length(void* user) { return of(user).length_; }
    static sf_count_t tell(void* user) { return of(user).position_; }
    // The callback table has a slot for writing, but views are opened for reading only, so nothing
    // is ever taken.
    static sf_count_t write(const void*, sf_count_t, void*) { return 0; }

    // SEEK_END counts from the length shown, so -4 in a view of 1000 bytes gives 996. A result
    // below zero is held at 0; one beyond the end is kept, and reads there bring nothing.
    static sf_count_t seek(sf_count_t offset, int whence, void* user) {
        FileView& view = of(user);
        const std::int64_t base = whence == SEEK_CUR ? view.position_ : whence == SEEK_END ? view.length_ : 0;
        view.position_ = std::max<std::int64_t>(0, base + offset);
        return view.position_;
    }

    static sf_count_t read(void* destination, sf_count_t count, void* user) {
        FileView& view = of(user);
        const std::int64_t left = std::max<std::int64_t>(0, view.length_ - view.position_);
        // Never reads past the shown length: with 1000 bytes, position 990 and 64 asked for, 10
        // are read. This hides a partial last frame of an unfinished CAF.
        const std::int64_t wanted = std::clamp<std::int64_t>(count, 0, left);
        const std::span<std::byte> bytes(static_cast<std::byte*>(destination), static_cast<std::size_t>(wanted));
        std::size_t done = 0;
        try {
            done = view.file_.readAt(view.position_, bytes);
        } catch (const std::system_error& error) {
            // An exception must not pass through libsndfile's C code, so the errno is kept and 0
            // returned. The library takes that for the end of the file, and SndfileReader::read()
            // looks at error() to tell the two apart.
            view.error_ = error.code().value();
            return 0;
        }
        if (view.patchOffset_ >= 0) {
            // Goes byte by byte because a read may cover only part of the size field. With the
            // field at 100 and a read at 104, the first four bytes fall before the read and the
            // fifth lands at index 0.
            for (std::size_t index = 0; index < view.patch_.size(); ++index) {
                const std::int64_t at = view.patchOffset_ + std::int64_t(index) - view.position_;
                if (at >= 0 && at < std::int64_t(done)) bytes[std::size_t(at)] = view.patch_[index];
            }
        }
        view.position_ += std::int64_t(done);
        return std::int64_t(done);
    }

    FileDescriptor file_;
    std::int64_t length_;
    std::int64_t position_ = 0;
    // Negative while there is nothing to correct; only showFinished() sets it.
    std::int64_t patchOffset_ = -1;
    std::array<std::byte, 8> patch_{};
    // Not cleared by a later read that succeeds.
    int error_ = 0;
};

SF_VIRTUAL_IO FileView::io = {FileView::length, FileView::seek, FileView::read, FileView::write, FileView::tell};

// A file ready to be opened, with its CAF layout if one was found. The view is held by pointer so
// that its address stays the same when this struct, and later the reader, takes it over.
struct ViewedFile {
    std::unique_ptr<FileView> view;
    std::optional<CafLayout> layout;
};

// Opens and checks a file for both openForReading() and duration(); the step only decides which
// operation an error names.
ViewedFile viewFile(const std::filesystem::path& file, Step step) {
    // Not blocking, so that a pipe in the file's place cannot hang the caller
    // waiting for a writer; only regular files are read.
    FileDescriptor descriptor(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!descriptor.isOpen()) throw AudioFileError(file, step, systemReason(errno));
    struct stat status {};
    // Asks about the open descriptor and not the path, so the file that is checked is the one that
    // is read, even if the path is replaced meanwhile.
    if (::fstat(descriptor.get(), &status) != 0) throw AudioFileError(file, step, systemReason(errno));
    // Opening a directory for reading succeeds, so it has to be refused here to get its proper
    // reason.
    if (S_ISDIR(status.st_mode)) throw AudioFileError(file, step, systemReason(EISDIR));
    if (!S_ISREG(status.st_mode)) throw AudioFileError(file, step, "not a regular file");
    ViewedFile viewed;
    try {
        // Has to come before the descriptor moves into the view.
        viewed.layout = readCafLayout(descriptor);
    } catch (const std::exception& error) {
        throw AudioFileError(file, step, error.what());
    }
    viewed.view = std::make_unique<FileView>(std::move(descriptor), status.st_size);
    // Only a stale size that the layout can turn into a frame count is corrected; any other file
    // is shown just as it is on disk.
    if (viewed.layout && !viewed.layout->dataSizeIsCurrent && viewed.layout->frameCount()) {
        viewed.view->showFinished(*viewed.layout);
    }
    return viewed;
}

// The view must outlive the returned handle, which keeps reading through it.
SndfileHandle openSndfile(FileView& view, SF_INFO& info, const std::filesystem::path& file, Step step) {
    // For reading, libsndfile wants the format field zero and fills in the rest itself.
    info = {};
    std::lock_guard lock(openMutex);
    SNDFILE* handle = sf_open_virtual(&FileView::io, SFM_READ, &info, &view);
    // The message is copied into the exception while the lock is still held, so another thread's
    // failed open cannot replace it.
    if (handle == nullptr) throw AudioFileError(file, step, sf_strerror(nullptr));
    return SndfileHandle(handle);
}

// The mask drops the container bits, so 16-bit samples give int16 in WAV and CAF alike. Compressed
// and 8-bit encodings come out as other.
SampleEncoding encodingOf(int format) {
    switch (format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_16: return SampleEncoding::int16;
        case SF_FORMAT_PCM_24: return SampleEncoding::int24;
        case SF_FORMAT_PCM_32: return SampleEncoding::int32;
        case SF_FORMAT_FLOAT: return SampleEncoding::float32;
        case SF_FORMAT_DOUBLE: return SampleEncoding::float64;
        default: return SampleEncoding::other;
    }
}

// The way back from encodingOf(). An encoding it reports as other has no single subformat, so
// createForWriting() refuses it.
std::optional<int> subformatOf(SampleEncoding encoding) {
    switch (encoding) {
        case SampleEncoding::int16: return SF_FORMAT_PCM_16;
        case SampleEncoding::int24: return SF_FORMAT_PCM_24;
        case SampleEncoding::int32: return SF_FORMAT_PCM_32;
        case SampleEncoding::float32: return SF_FORMAT_FLOAT;
        case SampleEncoding::float64: return SF_FORMAT_DOUBLE;
        case SampleEncoding::other: return std::nullopt;
    }
    return std::nullopt;
}

// Only the last extension counts, and ASCII capitals are lowered without regard to the locale:
// "Take.WAV" is a WAV, and so is "a.caf.wav".
std::optional<int> containerOf(const std::filesystem::path& file) {
    std::string extension = file.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : char(c); });
    if (extension == ".caf") return SF_FORMAT_CAF;
    if (extension == ".wav") return SF_FORMAT_WAV;
    return std::nullopt;
}

// Overloads by sample type, so that the templates below can call one name. Counts and results are
// in frames, not samples: 100 stereo frames fill 200 values.
sf_count_t readFrames(SNDFILE* file, float* samples, sf_count_t frames) {
    return sf_readf_float(file, samples, frames);
}
sf_count_t readFrames(SNDFILE* file, double* samples, sf_count_t frames) {
    return sf_readf_double(file, samples, frames);
}
sf_count_t readFrames(SNDFILE* file, std::int16_t* samples, sf_count_t frames) {
    return sf_readf_short(file, samples, frames);
}
sf_count_t readFrames(SNDFILE* file, std::int32_t* samples, sf_count_t frames) {
    return sf_readf_int(file, samples, frames);
}

// The same for writing. libsndfile converts from the given type to the file's own encoding.
sf_count_t writeFrames(SNDFILE* file, const float* samples, sf_count_t frames) {
    return sf_writef_float(file, samples, frames);
}
sf_count_t writeFrames(SNDFILE* file, const double* samples, sf_count_t frames) {
    return sf_writef_double(file, samples, frames);
}
sf_count_t writeFrames(SNDFILE* file, const std::int16_t* samples, sf_count_t frames) {
    return sf_writef_short(file, samples, frames);
}
sf_count_t writeFrames(SNDFILE* file, const std::int32_t* samples, sf_count_t frames) {
    return sf_writef_int(file, samples, frames);
}

// A sample as read into the processing format. Floating-point samples
// become integers with full scale at ±1 and what lies beyond clipped;
// libsndfile itself would scale them by the file's peak instead.
template <typename Sample, typename Transfer>
Sample convertSample(Transfer value) {
    if constexpr (std::is_same_v<Sample, Transfer>) {
        return value;
    } else {
        // For int16 the factor is 32768: 0.5 becomes 16384, -1 becomes -32768, and 1 would be
        // 32768 and is clipped to 32767.
        constexpr double lowest = std::numeric_limits<Sample>::min();
        constexpr double highest = std::numeric_limits<Sample>::max();
        const double scaled = std::nearbyint(double(value) * -lowest);
        // A NaN passes through clamp unchanged, and converting it to an integer is undefined, so
        // it becomes silence.
        if (std::isnan(scaled)) return 0;
        return static_cast<Sample>(std::clamp(scaled, lowest, highest));
    }
}

// Interleaved samples on their way between a file and a buffer of another layout.
struct Scratch {
    // One vector for each sample type, kept between calls, so that steady reading or writing soon
    // stops allocating.
    std::vector<float> floats;
    std::vector<double> doubles;
    std::vector<std::int16_t> shorts;
    std::vector<std::int32_t> ints;

    template <typename Sample>
    std::vector<Sample>& get() {
        if constexpr (std::is_same_v<Sample, float>) return floats;
        else if constexpr (std::is_same_v<Sample, double>) return doubles;
        else if constexpr (std::is_same_v<Sample, std::int16_t>) return shorts;
        else return ints;
    }
};

// Reads frames from the current position into buffers of one fixed processing format, whatever
// encoding the file has. The position counts frames and stays between 0 and the length found at
// opening.
class SndfileReader final : public AudioFileReader {
public:
    SndfileReader(std::filesystem::path path, std::unique_ptr<FileView> view, SndfileHandle handle, const SF_INFO& info,
                  SampleKind sampleKind, bool interleaved)
        : path_(std::move(path)),
          view_(std::move(view)),
          handle_(std::move(handle)),
          settings_{double(info.samplerate), std::uint32_t(info.channels), encodingOf(info.format)},
          format_{double(info.samplerate), std::uint32_t(info.channels), sampleKind, interleaved},
          length_(info.frames),
          floatFile_(settings_.encoding == SampleEncoding::float32 || settings_.encoding == SampleEncoding::float64) {}

    const std::filesystem::path& path() const override { return path_; }
    const AudioFileSettings& fileSettings() const override { return settings_; }
    const AudioFormat& processingFormat() const override { return format_; }
    std::int64_t length() const override { return length_; }
    std::int64_t framePosition() const override { return position_; }

    void seek(std::int64_t frame) override {
        // Seeking to the length itself is allowed; the next read then brings nothing.
        frame = std::clamp<std::int64_t>(frame, 0, length_);
        if (sf_seek(handle_.get(), frame, SEEK_SET) < 0) {
            throw AudioFileError(path_, Step::read, sf_strerror(handle_.get()));
        }
        // Set only after the library has moved, so a failed seek leaves the position as it was.
        position_ = frame;
    }

    void read(AudioBuffer& buffer, std::uint32_t maxFrames) override {
        if (buffer.format() != format_) {
            throw std::invalid_argument("the buffer is not in the file's processing format");
        }
        const std::int64_t left = std::max<std::int64_t>(0, length_ - position_);
        // The smallest of three limits: with 4800 asked for, room for 4800 and 400 left in the
        // file, 400 are read.
        const auto frames = static_cast<std::uint32_t>(
            std::min({std::int64_t{maxFrames}, std::int64_t{buffer.frameCapacity()}, left}));
        // At the end of the file the buffer comes back empty, which is how a caller knows to stop.
        buffer.setFrameLength(0);
        if (frames == 0) return;
        std::uint32_t got = 0;
        switch (format_.sampleKind) {
            case SampleKind::float32: got = readInto<float, float>(buffer, frames); break;
            case SampleKind::float64: got = readInto<double, double>(buffer, frames); break;
            case SampleKind::int16:
                // Integers from a floating-point file are read as floating point first and scaled
                // by convertSample(); those from an integer file are left to libsndfile.
                got = floatFile_ ? readInto<float, std::int16_t>(buffer, frames)
                                 : readInto<std::int16_t, std::int16_t>(buffer, frames);
                break;
            case SampleKind::int32:
                // Goes through double, as a float holds only 24 significant bits and would lose
                // the low ones of a 32-bit sample.
                got = floatFile_ ? readInto<double, std::int32_t>(buffer, frames)
                                 : readInto<std::int32_t, std::int32_t>(buffer, frames);
                break;
        }
        // Counted before the checks below may throw, so the position matches the frames already
        // taken from the file.
        position_ += got;
        if (got < frames) {
            // The view's error comes first, since libsndfile saw only an early end there. A short
            // read with neither error is no failure; the buffer simply holds fewer frames.
            if (view_->error() != 0) throw AudioFileError(path_, Step::read, systemReason(view_->error()));
            if (sf_error(handle_.get()) != SF_ERR_NO_ERROR) {
                throw AudioFileError(path_, Step::read, sf_strerror(handle_.get()));
            }
        }
    }

private:
    // Reads `frames` frames as Transfer samples and stores them in the
    // buffer's layout as Sample; returns the frames read.
    template <typename Transfer, typename Sample>
    std::uint32_t readInto(AudioBuffer& buffer, std::uint32_t frames) {
        // The length is set to what is wanted before the read and cut afterwards to what came.
        buffer.setFrameLength(frames);
        if constexpr (std::is_same_v<Transfer, Sample>) {
            // With one plane and no conversion the file's order is the buffer's order, so the
            // samples go straight in without the scratch copy.
            if (format_.planeCount() == 1) {
                const auto got = std::uint32_t(readFrames(handle_.get(), buffer.samples<Sample>(0).data(), frames));
                buffer.setFrameLength(got);
                return got;
            }
        }
        const std::size_t channels = format_.channelCount;
        std::vector<Transfer>& interleaved = scratch_.get<Transfer>();
        interleaved.resize(std::size_t{frames} * channels);
        const auto got = std::uint32_t(readFrames(handle_.get(), interleaved.data(), frames));
        buffer.setFrameLength(got);
        // For separate stereo planes the stride is 2, so sample 1 of plane 1 comes from index 1 *
        // 2 + 1 = 3. An interleaved buffer has stride 1 and is converted in order.
        const std::size_t stride = format_.interleaved ? 1 : channels;
        for (std::size_t plane = 0; plane < format_.planeCount(); ++plane) {
            const std::span<Sample> samples = buffer.samples<Sample>(plane);
            for (std::size_t index = 0; index < samples.size(); ++index) {
                samples[index] = convertSample<Sample>(interleaved[index * stride + plane]);
            }
        }
        return got;
    }

    std::filesystem::path path_;
    std::unique_ptr<FileView> view_;
    SndfileHandle handle_;  // declared after the view it reads, so it closes first
    // Must stay declared before floatFile_, which is initialized from its encoding.
    AudioFileSettings settings_;
    AudioFormat format_;
    std::int64_t length_;
    std::int64_t position_ = 0;
    bool floatFile_;
    Scratch scratch_;
};

// Appends whole buffers in one processing format. Once close() has been called, whether or not it
// threw, write() refuses further audio.
class SndfileWriter final : public AudioFileWriter {
public:
    SndfileWriter(std::filesystem::path path, FileDescriptor file, SndfileHandle handle,
                  const AudioFileSettings& settings, const AudioFormat& format)
        : path_(std::move(path)),
          file_(std::move(file)),
          handle_(std::move(handle)),
          settings_(settings),
          format_(format) {}

    const std::filesystem::path& path() const override { return path_; }
    const AudioFileSettings& fileSettings() const override { return settings_; }
    const AudioFormat& processingFormat() const override { return format_; }
    std::int64_t length() const override { return length_; }

    void write(const AudioBuffer& buffer) override {
        if (!handle_) throw std::logic_error("the audio file " + path_.string() + " is closed");
        if (buffer.format() != format_) {
            throw std::invalid_argument("the buffer is not in the file's processing format");
        }
        const std::uint32_t frames = buffer.frameLength();
        if (frames == 0) return;
        sf_count_t written = 0;
        // libsndfile tells a failed write of the system's only in words; the
        // errno it failed with is what says why (a full disk among others).
        errno = 0;
        switch (format_.sampleKind) {
            case SampleKind::float32: written = writeFrom<float>(buffer); break;
            case SampleKind::float64: written = writeFrom<double>(buffer); break;
            case SampleKind::int16: written = writeFrom<std::int16_t>(buffer); break;
            case SampleKind::int32: written = writeFrom<std::int32_t>(buffer); break;
        }
        if (written != frames) {
            // Saved first, because the library calls that follow may change errno.
            const int systemError = errno;
            const std::string reason = sf_error(handle_.get()) != SF_ERR_NO_ERROR
                                           ? sf_strerror(handle_.get())
                                           : "the file took only part of the audio";
            // What got through may end inside a sample. Going back to the end
            // of the last whole write keeps the next one aligned to frames.
            sf_seek(handle_.get(), length_, SEEK_SET);
            throw AudioFileError(path_, Step::write, reason, systemError);
        }
        // Counts only buffers written in full, so after a failed write it still marks the frame to
        // go back to.
        length_ += frames;
    }

    // The order matters: sf_close finishes the header, fsync brings it to the disk, and the
    // descriptor closes last. All three run before anything is thrown, so nothing stays open after
    // a failure. A second call does nothing.
    void close() override {
        if (!handle_) return;
        // Released from its owner, so the destructor does not close the handle again.
        const int closeError = sf_close(handle_.release());
        int systemError = ::fsync(file_.get()) == 0 ? 0 : errno;
        const int descriptorError = file_.close();
        // Only the first failure is reported, in the order library, sync, descriptor.
        if (closeError != SF_ERR_NO_ERROR) throw AudioFileError(path_, Step::close, sf_error_number(closeError));
        if (systemError == 0) systemError = descriptorError;
        if (systemError != 0) throw AudioFileError(path_, Step::close, systemReason(systemError));
    }

private:
    template <typename Sample>
    sf_count_t writeFrom(const AudioBuffer& buffer) {
        const std::uint32_t frames = buffer.frameLength();
        // An interleaved or single-channel buffer is already in the file's order and is written
        // without a copy.
        if (format_.planeCount() == 1) return writeFrames(handle_.get(), buffer.samples<Sample>(0).data(), frames);
        const std::size_t channels = format_.channelCount;
        std::vector<Sample>& interleaved = scratch_.get<Sample>();
        interleaved.resize(std::size_t{frames} * channels);
        for (std::size_t channel = 0; channel < channels; ++channel) {
            const std::span<const Sample> samples = buffer.samples<Sample>(channel);
            for (std::size_t frame = 0; frame < frames; ++frame) {
                // Frames lie one after another, so in stereo, frame 3 of channel 1 goes to slot 3
                // * 2 + 1 = 7.
                interleaved[frame * channels + channel] = samples[frame];
            }
        }
        return writeFrames(handle_.get(), interleaved.data(), frames);
    }

    std::filesystem::path path_;
    FileDescriptor file_;
    SndfileHandle handle_;  // declared after the descriptor it writes, so it closes first
    AudioFileSettings settings_;
    AudioFormat format_;
    std::int64_t length_ = 0;
    Scratch scratch_;
};

}  // namespace

std::unique_ptr<AudioFileReader> SndfileAudioFile::openForReading(const std::filesystem::path& file,
                                                                  SampleKind sampleKind, bool interleaved) {
    ViewedFile viewed = viewFile(file, Step::open);
    SF_INFO info;
    // Declared after the view's holder, so if making the reader fails, the handle closes while
    // what it reads from still exists.
    SndfileHandle handle = openSndfile(*viewed.view, info, file, Step::open);
    return std::make_unique<SndfileReader>(file, std::move(viewed.view), std::move(handle), info, sampleKind,
                                           interleaved);
}

std::unique_ptr<AudioFileWriter> SndfileAudioFile::createForWriting(const std::filesystem::path& file,
                                                                    const AudioFileSettings& settings,
                                                                    SampleKind sampleKind, bool interleaved) {
    // The checks on the request all come before the file is opened, because opening truncates: a
    // refused request leaves an existing file untouched.
    const std::optional<int> container = containerOf(file);
    if (!container) throw AudioFileError(file, Step::create, "audio files are created as .caf or .wav");
    const std::optional<int> subformat = subformatOf(settings.encoding);
    if (!subformat) throw AudioFileError(file, Step::create, "no file is created in this sample encoding");
    const double rate = settings.sampleRate;
    // libsndfile keeps the rate as an int, so 44100.5 is refused rather than cut to 44100. NaN and
    // infinity fail the first test.
    if (!std::isfinite(rate) || rate < 1 || rate > std::numeric_limits<int>::max() || rate != std::floor(rate)) {
        throw AudioFileError(file, Step::create, "the sample rate must be a positive whole number of hertz");
    }
    SF_INFO info{};
    info.samplerate = static_cast<int>(rate);
    // A count beyond the int range would turn negative; held at the largest int, it is refused by
    // the format check.
    info.channels = static_cast<int>(std::min<std::uint32_t>(settings.channelCount, std::numeric_limits<int>::max()));
    info.format = *container | *subformat;
    if (!sf_format_check(&info)) {
        throw AudioFileError(file, Step::create,
                             "libsndfile writes no such file (" + std::to_string(settings.channelCount) + " channels)");
    }

    FileDescriptor descriptor(::open(file.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!descriptor.isOpen()) throw AudioFileError(file, Step::create, systemReason(errno));
    // Declared after the descriptor, so if anything below throws, the handle closes first and can
    // still write through it.
    SndfileHandle handle;
    {
        std::lock_guard lock(openMutex);
        // SF_FALSE leaves the descriptor to its owner, as the writer still syncs it after
        // sf_close.
        handle.reset(sf_open_fd(descriptor.get(), SFM_WRITE, &info, SF_FALSE));
        if (!handle) throw AudioFileError(file, Step::create, sf_strerror(nullptr));
    }
    // Brings the header up to date after each write, so a file whose writer never closes it still
    // tells how much audio it holds.
    sf_command(handle.get(), SFC_SET_UPDATE_HEADER_AUTO, nullptr, SF_TRUE);
    // Full scale is ±1 in floating point whichever way samples cross between
    // the kinds: integers written to a floating-point file are scaled down
    // (libsndfile would store them as they are), and floating-point samples
    // beyond full scale clip in an integer file rather than wrap around.
    sf_command(handle.get(), SFC_SET_SCALE_INT_FLOAT_WRITE, nullptr, SF_TRUE);
    sf_command(handle.get(), SFC_SET_CLIPPING, nullptr, SF_TRUE);
    const AudioFormat format{rate, settings.channelCount, sampleKind, interleaved};
    return std::make_unique<SndfileWriter>(file, std::move(descriptor), std::move(handle), settings, format);
}

// In seconds. A CAF whose layout gives a frame count is answered without opening libsndfile: 96000
// frames at 48000 Hz make 2.0. Other files are opened and measured by the library.
double SndfileAudioFile::duration(const std::filesystem::path& file) {
    ViewedFile viewed = viewFile(file, Step::duration);
    if (viewed.layout) {
        if (const std::optional<std::int64_t> frames = viewed.layout->frameCount()) {
            return double(*frames) / viewed.layout->sampleRate;
        }
    }
    SF_INFO info;
    const SndfileHandle handle = openSndfile(*viewed.view, info, file, Step::duration);
    // Keeps the division below from dividing by zero.
    if (info.samplerate <= 0) throw AudioFileError(file, Step::duration, "the file has no sample rate");
    return double(info.frames) / info.samplerate;
}

}  // namespace tovira
