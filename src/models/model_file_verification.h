#pragma once

#include <filesystem>
#include <vector>

#include "base/cancel_token.h"
#include "models/local_model_catalog.h"
#include "models/model_file.h"
#include "platform/digest.h"

namespace tovira {

// The three checks model files go through: before a download, that its plan
// names every file the package needs (requiredFiles); after it, that every
// staged file has its pinned length and digest (verifyPlanFiles); at every
// use, that the installed package still matches its receipt, without hashing
// (verifyInstalled). None of them changes anything on disk.

// Throws LocalAIError invalidArtifact unless `files` hold what the package
// needs. A summary package needs "tokenizer.json" and
// "tokenizer_config.json" (else "tokenizer"), "config.json" and a
// ".safetensors" file (else "weights"). A speech package needs, for each
// model folder of its included paths in order, the folder's "coremldata.bin"
// and "weights/weight.bin" (else the folder's name, "Encoder.mlmodelc"), and
// "parakeet_vocab.json" (else "vocabulary").
void requiredFiles(const std::vector<ModelFile>& files, const LocalModelCatalog::Definition& definition);

// Compares the file at `location` with `file`: its length first (nothing is
// read when it differs), then its digest, read in pieces of 1 MiB: SHA-256
// when `file` pins one, else the git blob SHA-1.
// Throws LocalAIError invalidArtifact with the local path when the length or
// the digest differs, the file has no digest, or `location` is a symbolic
// link or not a regular file; FileError when it cannot be opened, positioned
// or read; CancellationError once `cancel` is cancelled (checked after every
// piece read).
void hashFile(const ModelFile& file, const std::filesystem::path& location, const Digest& digest,
              const CancelToken& cancel);

// hashFile on every file of a plan, in order, each at its local path in
// `folder`, checking for cancellation before each. The first failure ends
// the check and is thrown unchanged. A local path that is not safe, or with a
// symbolic link on the way, fails as invalidArtifact. Blocks while it reads:
// run it off the main thread.
void verifyPlanFiles(const std::vector<ModelFile>& files, const std::filesystem::path& folder, const Digest& digest,
                     const CancelToken& cancel);

// Whether the installed package in `folder` matches its receipt: the receipt
// reads and decodes, carries the package's fingerprint, lists the files the
// package needs and only files that belong to it, and every listed file is a
// regular file of its recorded size, reached through no symbolic link. Files
// the receipt does not list are ignored. Reads attributes only; never throws.
bool verifyInstalled(const std::filesystem::path& folder, const LocalModelCatalog::Definition& definition);

}  // namespace tovira
