/*
 * Decides whether model files are what the package pins, in a cheap form and a thorough one. The
 * thorough one, verifyPlanFiles, opens each staged file and lets hashFile compare its length and
 * digest. The cheap one, verifyInstalled, starts from the receipt, reuses requiredFiles on its
 * list and then looks at file attributes alone. Failures are thrown in the first and become false
 * in the second.
 */
#include "models/model_file_verification.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <string>
#include <system_error>

#include "base/file_descriptor.h"
#include "base/files.h"
#include "models/local_ai_error.h"
#include "models/local_path.h"
#include "models/model_folders.h"
#include "models/model_receipt.h"

namespace tovira {
namespace {

// 1 << 20 is 1,048,576 bytes, which is also the most that is read between two cancellation checks.
constexpr std::size_t pieceSize = 1 << 20;

void requireSummaryFiles(const std::set<std::string, std::less<>>& names) {
    // Names are compared whole, so a "tokenizer.json" in a subfolder doesn't count. The weights
    // below are matched by their ending instead, so one file or several parts under other names
    // will do.
    if (!names.contains("tokenizer.json") || !names.contains("tokenizer_config.json")) {
        throw LocalAIError::invalidArtifact("tokenizer");
    }
    const bool hasWeights =
        std::any_of(names.begin(), names.end(), [](const std::string& name) { return name.ends_with(".safetensors"); });
    if (!names.contains("config.json") || !hasWeights) throw LocalAIError::invalidArtifact("weights");
}

void requireSpeechFiles(const std::set<std::string, std::less<>>& names,
                        const LocalModelCatalog::Definition& definition) {
    for (const std::string& entry : definition.includedPaths) {
        // The trailing slash is part of the test, so the entry can be joined directly with the
        // file names below.
        if (!entry.ends_with(".mlmodelc/")) continue;
        if (!names.contains(entry + "coremldata.bin") || !names.contains(entry + "weights/weight.bin")) {
            // Drops the slash for the message: of the 17 characters of "Encoder.mlmodelc/" the
            // first 16 are kept.
            throw LocalAIError::invalidArtifact(entry.substr(0, entry.size() - 1));
        }
    }
    if (!names.contains("parakeet_vocab.json")) throw LocalAIError::invalidArtifact("vocabulary");
}

bool isRegularFileOfSize(const std::filesystem::path& item, std::int64_t size) {
    struct stat attributes {};
    // lstat describes a link itself and not its target, so a symbolic link fails the regular-file
    // test below. A missing item gives false as well.
    if (::lstat(item.c_str(), &attributes) != 0) return false;
    return S_ISREG(attributes.st_mode) && static_cast<std::int64_t>(attributes.st_size) == size;
}

}  // namespace

void requiredFiles(const std::vector<ModelFile>& files, const LocalModelCatalog::Definition& definition) {
    std::set<std::string, std::less<>> names;
    for (const ModelFile& file : files) names.insert(file.localPath);
    if (definition.package.purpose == ModelPurpose::summary) {
        requireSummaryFiles(names);
    } else {
        requireSpeechFiles(names, definition);
    }
}

void hashFile(const ModelFile& file, const std::filesystem::path& location, const Digest& digest,
              const CancelToken& cancel) {
    // No following a symbolic link, and no blocking on a pipe put where a file should be.
    const FileDescriptor descriptor(::open(location.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (descriptor.get() < 0) {
        // With O_NOFOLLOW, a symbolic link as the last component makes open fail with ELOOP. That
        // is a verdict on the file, while other errors stay system errors.
        if (errno == ELOOP) throw LocalAIError::invalidArtifact(file.localPath);
        throw FileError(location, "open", errno);
    }
    struct stat attributes {};
    // Asks the open descriptor and not the path, so the answer concerns the very file that is read
    // below, even if the path is replaced meanwhile.
    if (::fstat(descriptor.get(), &attributes) != 0) throw FileError(location, "stat", errno);
    if (!S_ISREG(attributes.st_mode)) throw LocalAIError::invalidArtifact(file.localPath);

    const off_t length = ::lseek(descriptor.get(), 0, SEEK_END);
    if (length < 0) throw FileError(location, "seek", errno);
    if (static_cast<std::int64_t>(length) != file.size) throw LocalAIError::invalidArtifact(file.localPath);
    // Finding the length left the offset at the end; without going back, the first read would
    // return 0 and nothing would be hashed.
    if (::lseek(descriptor.get(), 0, SEEK_SET) < 0) throw FileError(location, "seek", errno);
    // A hint for read-ahead on files of gigabytes; without it the read is only slower.
    ::posix_fadvise(descriptor.get(), 0, 0, POSIX_FADV_SEQUENTIAL);

    // Only the pinned digest is computed: the other could change no verdict,
    // and hashing one costs half of hashing both.
    if (!file.sha256 && !file.gitSHA1) throw LocalAIError::invalidArtifact(file.localPath);
    // A git blob hash covers a header with the content length before the content ("blob 5" and a
    // zero byte for five bytes), so the size is needed before the first piece.
    const auto computation = file.sha256 ? digest.sha256() : digest.gitBlobSHA1(file.size);
    std::string piece(pieceSize, '\0');
    while (true) {
        const ssize_t count = ::read(descriptor.get(), piece.data(), piece.size());
        if (count < 0) {
            // A signal interrupted the call before it delivered data, so repeating it loses
            // nothing.
            if (errno == EINTR) continue;
            throw FileError(location, "read", errno);
        }
        if (count == 0) break;
        cancel.check();
        // A read may fill just part of the buffer; the bytes after count are left from earlier
        // pieces and must not be hashed.
        computation->update(piece.data(), static_cast<std::size_t>(count));
    }
    if (computation->finish() != (file.sha256 ? *file.sha256 : *file.gitSHA1)) {
        throw LocalAIError::invalidArtifact(file.localPath);
    }
}

void verifyPlanFiles(const std::vector<ModelFile>& files, const std::filesystem::path& folder, const Digest& digest,
                     const CancelToken& cancel) {
    for (const ModelFile& file : files) {
        cancel.check();
        hashFile(file, fileLocation(folder, file.localPath), digest, cancel);
    }
}

bool verifyInstalled(const std::filesystem::path& folder, const LocalModelCatalog::Definition& definition) {
    try {
        const auto receiptFile = modelFolders::receiptFile(folder);
        std::error_code error;
        // symlink_status doesn't follow links, so a linked receipt is refused. On an error the
        // type isn't regular either, which gives the same answer.
        if (std::filesystem::symlink_status(receiptFile, error).type() != std::filesystem::file_type::regular) {
            return false;
        }
        const auto receipt = readReceipt(receiptFile);
        if (!receipt || !belongsTo(*receipt, definition)) return false;
        requiredFiles(receipt->files, definition);
        for (const ModelFile& file : receipt->files) {
            // Looks for links on the path inside the folder; the next check then covers type and
            // size. belongsTo has already refused unsafe paths, so the join below stays inside the
            // folder.
            if (hasSymbolicLinkOnTheWay(folder, file.localPath)) return false;
            if (!isRegularFileOfSize(folder / file.localPath, file.size)) return false;
        }
        return true;
    } catch (...) {
        // readReceipt and requiredFiles may throw; whatever the reason, the package counts as not
        // installed.
        return false;
    }
}

}  // namespace tovira
