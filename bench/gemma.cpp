// Decode and prefill of the Gemma 4 text model at the real E2B and E4B
// shapes, with random weights that tools/gemma_fixture.py writes into the
// build folder the first time (several GB; never into the source tree),
// beside streaming reads of the bytes one decoded token reads.
//
//   bench_gemma --benchmark_filter=E2B
//
// What the figures are to be compared with:
// - decode tok/s (8 and 2 threads): llama.cpp in its best 4-bit format
//   (Q4_0, which it repacks at load for the processor's vector width),
//   decoding a GGUF of the same shapes with random weights on as many
//   threads, run alternately on the same machine; and the machine's own
//   limit, "of bound": the token rate times the time of the fastest read of
//   the same bytes (one, two or four streams a thread; AVX2, AVX-512,
//   non-temporal loads, or loads with software prefetches 2 or 8 KB ahead;
//   from the mapped file or from a copy in large pages), the share of the
//   memory's bandwidth a token uses; the label names the read that was
//   fastest. On the project's 8-core machine (AVX-512 VNNI), quiet,
//   llama.cpp decoded E2B at 51 tok/s on 8 threads and 23.4 on 2. The goal
//   is 1.15 times llama.cpp and 0.8 of the bound. The second argument is
//   where the weights are held: 0 as the program holds them (large pages:
//   the file's own where the page cache has them, else a copy), 1 the
//   mapped file's small pages, as the previous build held them; "file GB"
//   and "anon GB" are the resident memory of each (the mapped file's pages,
//   the copy with the caches and scratch), beside "load s".
// - prefill tok/s at 4,096 tokens on 8 threads: llama.cpp's prefill of a
//   prompt as long, same format, same run: 253 tok/s for E2B on that
//   machine; the goal is 1.5 times it.
// - streaming GB/s: what the machine reads, the limit of a decoded token;
//   "large pages GB" says how much of the copy the kernel gave 2 MB pages.
// Any figure is noise on a machine that other work shares: give the load
// average beside it.
#include <benchmark/benchmark.h>
#include <immintrin.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <filesystem>
#include <map>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "llm/gemma_language_model_backend.h"
#include "llm/gemma_model.h"
#include "llm/paging.h"
#include "llm/safetensors_file.h"
#include "math/cpu_features.h"
#include "math/thread_pool.h"

namespace {

namespace fs = std::filesystem;
using namespace tovira;

fs::path modelFolder(const std::string& shape) {
    const fs::path folder = fs::path(TOVIRA_BENCH_MODELS) / shape;
    if (!fs::exists(folder / "config.json")) {
        const std::string command = std::string(TOVIRA_PYTHON3) + " " + TOVIRA_GEMMA_TOOL + " --shape " + shape +
                                    " --out " + folder.string();
        if (std::system(command.c_str()) != 0) std::abort();
    }
    return folder;
}

// The tensors a decoded token reads whole: everything but the per-layer
// embedding table, of which it reads one row.
using Ranges = std::vector<std::pair<const std::byte*, std::size_t>>;

Ranges tokenBytes(const SafetensorsFile& file) {
    Ranges ranges;
    for (const auto& [name, tensor] : file.tensors()) {
        if (name.find("embed_tokens_per_layer") == std::string::npos) ranges.push_back({tensor.data, tensor.bytes});
    }
    return ranges;
}

std::size_t totalBytes(const Ranges& ranges) {
    std::size_t total = 0;
    for (const auto& range : ranges) total += range.second;
    return total;
}

// A line of /proc/self/status ("RssAnon", "RssFile", "VmHWM") or of
// another such list of the kernel's in bytes.
double statusBytes(const std::string& key, const char* file = "/proc/self/status") {
    std::ifstream status(file);
    std::string name;
    while (status >> name) {
        double kilobytes = 0;
        if (name == key + ":" && status >> kilobytes) return kilobytes * 1024;
        status.ignore(1 << 10, '\n');
    }
    return 0;
}

// The same bytes copied into anonymous memory in 2 MB pages (where the
// kernel grants them), a tensor a 64-byte line apart: what a read of them
// costs without the mapped file's 4 KB pages, at whose every edge the
// processor's prefetchers start over.
class LargePageCopy {
public:
    explicit LargePageCopy(const Ranges& ranges) {
        std::size_t total = 0;
        for (const auto& range : ranges) total += (range.second + 63) / 64 * 64;
        buffer_ = LargePageBuffer::allocate(total);
        if (!buffer_) std::abort();
        std::size_t at = 0;
        for (const auto& [data, bytes] : ranges) {
            std::memcpy(buffer_->data() + at, data, bytes);
            ranges_.push_back({buffer_->data() + at, bytes});
            at += (bytes + 63) / 64 * 64;
        }
    }

    const Ranges& ranges() const { return ranges_; }

private:
    std::unique_ptr<LargePageBuffer> buffer_;
    Ranges ranges_;
};

// How a read takes its lines: 32-byte AVX2 loads, 64-byte AVX-512 loads,
// AVX-512 non-temporal loads (vmovntdqa), or 64-byte loads with a software
// prefetch of each stream's line 2 KB or 8 KB ahead. Which is fastest
// depends on the processor and on the pages; the bound is the fastest.
enum class Loads { avx2, avx512, nonTemporal, prefetched, prefetchedFar };
constexpr Loads allLoads[] = {Loads::avx2, Loads::avx512, Loads::nonTemporal, Loads::prefetched, Loads::prefetchedFar};

const char* nameOf(Loads loads) {
    switch (loads) {
        case Loads::avx2: return "AVX2 loads";
        case Loads::avx512: return "AVX-512 loads";
        case Loads::nonTemporal: return "non-temporal loads";
        case Loads::prefetched: return "AVX-512 loads prefetched 2 KB ahead";
        case Loads::prefetchedFar: return "AVX-512 loads prefetched 8 KB ahead";
    }
    return "";
}

bool available(Loads loads) {
    static const bool wide = math::CpuFeatures::detect().avx512;
    return loads == Loads::avx2 || wide;
}

template <Loads kind>
constexpr std::size_t prefetchDistance = kind == Loads::prefetchedFar ? 8192 : 2048;

// One 64-byte line into the sum, with AVX-512.
template <Loads kind>
__attribute__((target("avx512f,avx2"))) inline void readLine(const std::byte* line, __m512i& total) {
    if constexpr (kind == Loads::nonTemporal) {
        total = _mm512_add_epi64(total, _mm512_stream_load_si512(const_cast<std::byte*>(line)));
    } else {
        if constexpr (kind == Loads::prefetched || kind == Loads::prefetchedFar) {
            _mm_prefetch(reinterpret_cast<const char*>(line + prefetchDistance<kind>), _MM_HINT_T0);
        }
        total = _mm512_add_epi64(total, _mm512_load_si512(line));
    }
}

// A range's whole 64-byte lines, and the sum of the bytes before and after
// them, which a read takes one at a time.
struct Lines {
    const std::byte* first;
    std::size_t count;
    std::uint64_t edges;
};

Lines linesOf(const std::byte* data, std::size_t bytes) {
    const std::size_t head = std::min(bytes, (64 - reinterpret_cast<std::uintptr_t>(data) % 64) % 64);
    const std::size_t count = (bytes - head) / 64;
    std::uint64_t edges = 0;
    for (std::size_t i = 0; i < head; ++i) edges += std::uint64_t(data[i]);
    for (std::size_t i = head + count * 64; i < bytes; ++i) edges += std::uint64_t(data[i]);
    return {data + head, count, edges};
}

// Reads [data, data + bytes) as `streams` cursors side by side over its
// lines: a thread with several streams in flight keeps more of the
// memory's lines coming than one.
template <Loads kind>
__attribute__((target("avx512f,avx2"))) std::uint64_t readBytesWith(const std::byte* data, std::size_t bytes,
                                                                   std::size_t streams) {
    const Lines lines = linesOf(data, bytes);
    const std::size_t perStream = lines.count / streams;
    __m512i total = _mm512_setzero_si512();
    for (std::size_t i = 0; i < perStream; ++i) {
        for (std::size_t s = 0; s < streams; ++s) readLine<kind>(lines.first + 64 * (s * perStream + i), total);
    }
    for (std::size_t i = perStream * streams; i < lines.count; ++i) readLine<kind>(lines.first + 64 * i, total);
    return lines.edges + std::uint64_t(_mm512_reduce_add_epi64(total));
}

__attribute__((target("avx2"))) inline void readLineAvx2(const std::byte* line, __m256i& total) {
    const auto* v = reinterpret_cast<const __m256i*>(line);
    total = _mm256_add_epi64(total, _mm256_add_epi64(_mm256_load_si256(v), _mm256_load_si256(v + 1)));
}

// The same with AVX2's 32-byte loads, for processors without AVX-512 too.
__attribute__((target("avx2"))) std::uint64_t readBytesAvx2(const std::byte* data, std::size_t bytes, std::size_t streams) {
    const Lines lines = linesOf(data, bytes);
    const std::size_t perStream = lines.count / streams;
    __m256i total = _mm256_setzero_si256();
    for (std::size_t i = 0; i < perStream; ++i) {
        for (std::size_t s = 0; s < streams; ++s) readLineAvx2(lines.first + 64 * (s * perStream + i), total);
    }
    for (std::size_t i = perStream * streams; i < lines.count; ++i) readLineAvx2(lines.first + 64 * i, total);
    return lines.edges + std::uint64_t(_mm256_extract_epi64(total, 0)) + std::uint64_t(_mm256_extract_epi64(total, 3));
}

std::uint64_t readBytes(const std::byte* data, std::size_t bytes, std::size_t streams, Loads loads) {
    switch (loads) {
        case Loads::avx2: return readBytesAvx2(data, bytes, streams);
        case Loads::avx512: return readBytesWith<Loads::avx512>(data, bytes, streams);
        case Loads::nonTemporal: return readBytesWith<Loads::nonTemporal>(data, bytes, streams);
        case Loads::prefetched: return readBytesWith<Loads::prefetched>(data, bytes, streams);
        case Loads::prefetchedFar: return readBytesWith<Loads::prefetchedFar>(data, bytes, streams);
    }
    return 0;
}

// Seconds for one streaming pass over `ranges` with the pool's threads, in
// one call: each thread reads its share of all the bytes, as one run.
double streamingRead(const Ranges& ranges, math::ThreadPool& pool, std::size_t streams, Loads loads) {
    const std::size_t total = totalBytes(ranges);
    const std::size_t threads = pool.threads();
    std::vector<std::uint64_t> sums(threads * 8, 0);
    const auto start = std::chrono::steady_clock::now();
    pool.parallelFor(threads, [&](std::size_t first, std::size_t last) {
        for (std::size_t t = first; t < last; ++t) {
            // Thread t reads bytes [begin, end) of the ranges one after another.
            const std::size_t begin = total * t / threads, end = total * (t + 1) / threads;
            std::size_t offset = 0;
            for (const auto& [data, bytes] : ranges) {
                const std::size_t from = std::max(begin, offset), to = std::min(end, offset + bytes);
                if (from < to) sums[t * 8] += readBytes(data + (from - offset), to - from, streams, loads);
                offset += bytes;
            }
        }
    });
    benchmark::DoNotOptimize(std::accumulate(sums.begin(), sums.end(), std::uint64_t(0)));
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The fastest of the ways to read the bytes that were tried (one, two or
// four streams a thread, each kind of load, from the mapped file or from
// large pages): the bound a decoded token is held to.
struct BestRead {
    double seconds = 0;
    std::size_t streams = 0;
    Loads loads = Loads::avx2;
    bool largePages = false;

    std::string description() const {
        return "best read: " + std::to_string(streams) + " streams a thread, " + nameOf(loads) + ", " +
               (largePages ? "large pages" : "the mapped file");
    }
};

BestRead bestRead(const Ranges& ranges, const LargePageCopy& copy, math::ThreadPool& pool) {
    BestRead best{1e9, 0, Loads::avx2, false};
    for (const bool largePages : {false, true}) {
        const Ranges& source = largePages ? copy.ranges() : ranges;
        for (const Loads loads : allLoads) {
            if (!available(loads)) continue;
            for (const std::size_t streams : {1, 2, 4}) {
                streamingRead(source, pool, streams, loads);
                const double seconds =
                    std::min(streamingRead(source, pool, streams, loads), streamingRead(source, pool, streams, loads));
                if (seconds < best.seconds) best = {seconds, streams, loads, largePages};
            }
        }
    }
    return best;
}

// A streaming read: threads, streams a thread, whether from the mapped
// file (0) or from a copy in large pages (1), and the loads (Loads).
void streaming(benchmark::State& state, const std::string& shape) {
    const auto loads = Loads(state.range(3));
    if (!available(loads)) {
        state.SkipWithError("this processor lacks AVX-512");
        return;
    }
    const auto file = SafetensorsFile::open(modelFolder(shape) / "model.safetensors");
    const auto ranges = tokenBytes(*file);
    const std::unique_ptr<LargePageCopy> copy = state.range(2) ? std::make_unique<LargePageCopy>(ranges) : nullptr;
    const Ranges& source = copy ? copy->ranges() : ranges;
    math::ThreadPool pool(std::size_t(state.range(0)));
    const auto streams = std::size_t(state.range(1));
    streamingRead(source, pool, streams, loads);  // into the page cache
    double seconds = 0;
    for (auto _ : state) seconds += streamingRead(source, pool, streams, loads);
    state.SetLabel(nameOf(loads));
    state.counters["GB/s"] = double(totalBytes(ranges)) * double(state.iterations()) / seconds / 1e9;
    state.counters["bytes/token"] = double(totalBytes(ranges));
    state.counters["large pages GB"] = statusBytes("AnonHugePages", "/proc/self/smaps_rollup") / 1e9;
}

std::vector<TokenId> tokens(std::size_t count) {
    std::vector<TokenId> ids(count);
    for (std::size_t i = 0; i < count; ++i) ids[i] = TokenId((i * 7919 + 2) % 262144);
    return ids;
}

// A decode: threads, and where the weights are held (WeightPlacement:
// 0 as the program places them, large pages where it can; 1 the mapped
// file's pages as they come).
void decode(benchmark::State& state, const std::string& shape) {
    const auto folder = modelFolder(shape);
    const auto placement = WeightPlacement(state.range(1));
    GemmaLanguageModelBackend backend({.threads = std::size_t(state.range(0)), .placement = placement});
    const auto loadStart = std::chrono::steady_clock::now();
    const auto model = backend.load(folder);
    const double loadSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - loadStart).count();
    const auto session = model->startSession({.maxSize = 1024});
    session->forward(tokens(16));
    // What holding the weights costs, before this benchmark maps the file
    // for its own reads: the mapped file's pages the process holds, its
    // anonymous memory (the copy, the caches, scratch), and how much of
    // both is in large pages; and the load's time, the copy's part.
    state.counters["file GB"] = statusBytes("RssFile") / 1e9;
    state.counters["anon GB"] = statusBytes("RssAnon") / 1e9;
    state.counters["large pages GB"] = (statusBytes("AnonHugePages", "/proc/self/smaps_rollup") +
                                        statusBytes("FilePmdMapped", "/proc/self/smaps_rollup")) / 1e9;
    state.counters["load s"] = loadSeconds;
    const auto file = SafetensorsFile::open(folder / "model.safetensors");
    const auto ranges = tokenBytes(*file);
    BestRead read;
    {
        const LargePageCopy copy(ranges);
        math::ThreadPool pool(std::size_t(state.range(0)));
        read = bestRead(ranges, copy, pool);
    }
    const auto next = tokens(1024);
    std::size_t position = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) benchmark::DoNotOptimize(session->forward(std::span(next).subspan(position++ % 1000, 1)));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double rate = double(state.iterations()) / seconds;
    state.counters["tok/s"] = rate;
    state.counters["read GB/s"] = double(totalBytes(ranges)) / read.seconds / 1e9;
    const bool copied = dynamic_cast<const GemmaModel&>(*model).weights().copied();
    state.SetLabel(std::string(copied ? "weights copied into large pages; " : "weights in the mapped file; ") +
                   read.description());
    // The bound: a token can be no faster than one read of its bytes.
    state.counters["of bound"] = rate * read.seconds;
}

void prefill(benchmark::State& state, const std::string& shape) {
    GemmaLanguageModelBackend backend({.threads = std::size_t(state.range(1))});
    const auto model = backend.load(modelFolder(shape));
    const auto prompt = tokens(std::size_t(state.range(0)));
    model->startSession({.maxSize = 64})->forward(tokens(8));  // the weights into the page cache
    double seconds = 0;
    for (auto _ : state) {
        const auto session = model->startSession({.maxSize = int(prompt.size()) + 64});
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(session->forward(prompt));
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["tok/s"] = double(prompt.size()) * double(state.iterations()) / seconds;
    // Resident memory after the prompt: the mapped weights the pass touched
    // (file pages) and everything else the process holds (caches, scratch).
    state.counters["file GB"] = statusBytes("RssFile") / 1e9;
    state.counters["anon GB"] = statusBytes("RssAnon") / 1e9;
}

BENCHMARK_CAPTURE(streaming, E2B, std::string("e2b"))
    ->ArgsProduct({{8, 2}, {1, 2, 4}, {0, 1}, {0, 1, 2, 3, 4}})->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(decode, E2B, std::string("e2b"))
    ->Args({8, 0})->Args({2, 0})->Args({8, 1})->Args({2, 1})->Unit(benchmark::kMillisecond)->Iterations(24);
BENCHMARK_CAPTURE(prefill, E2B, std::string("e2b"))
    ->Args({512, 8})->Args({4096, 8})->Args({512, 2})->Args({4096, 2})->Args({64, 1})->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK_CAPTURE(streaming, E4B, std::string("e4b"))
    ->ArgsProduct({{8, 2}, {1, 2, 4}, {0, 1}, {0, 1, 2, 3, 4}})->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(decode, E4B, std::string("e4b"))
    ->Args({8, 0})->Args({2, 0})->Args({8, 1})->Args({2, 1})->Unit(benchmark::kMillisecond)->Iterations(12);
BENCHMARK_CAPTURE(prefill, E4B, std::string("e4b"))
    ->Args({512, 8})->Args({4096, 8})->Args({512, 2})->Args({4096, 2})->Args({64, 1})->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
