// Reading XSPF lists of 64 KB, 256 KB and 1 MB, closed and unclosed
// tracks: time and memory must grow with the text, not its square. The
// throughput (bytes/s) stays flat across sizes when the time is linear;
// the counters give the heap the read list holds
// per track (mallinfo2, so a Release build without a sanitizer).
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <string>

#include "player/playback/PlayListFiles.h"

namespace {

std::string MakeList(std::size_t bytes, bool closed, std::size_t &tracks)
{
    std::string text = "<?xml version=\"1.0\"?><playlist xmlns=\"http://xspf.org/ns/0/\"><trackList>";
    tracks = 0;
    while (text.size() < bytes) {
        text += "<track><title>Title " + std::to_string(tracks) + "</title><location>" + std::to_string(tracks) +
                ".mp3</location>";
        text += closed ? "</track>\n" : "\n";
        ++tracks;
    }
    text += "</trackList></playlist>\n";
    return text;
}

// glibc gives the top of its heap back after each read's list is freed and
// takes it again for the next: page faults that grow with the list and
// would hide the reader's own cost. Kept instead.
const int kKeepHeap = [] {
    (void)mallopt(M_TRIM_THRESHOLD, 1 << 30);
    (void)mallopt(M_TOP_PAD, 64 << 20);
    return 0;
}();

std::size_t HeapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

void BM_ReadXspf(benchmark::State &state)
{
    const auto bytes = static_cast<std::size_t>(state.range(0)) << 10;
    const bool closed = state.range(1) != 0;
    std::size_t tracks = 0;
    const std::string source = MakeList(bytes, closed, tracks);
    std::size_t read = 0;
    std::size_t held = 0;
    for (auto _ : state) {
        state.PauseTiming();
        {
            std::string text = source; // the reader works in place
            Playlist list;
            const std::size_t before = HeapInUse();
            state.ResumeTiming();
            read = ParseXspf(list, "/b/", text.data(), text.size());
            state.PauseTiming();
            held = HeapInUse() - before;
        } // freed outside the time
        state.ResumeTiming();
    }
    if (read != tracks)
        state.SkipWithError("not every track was read");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * source.size()));
    state.counters["tracks"] = double(tracks);
    state.counters["heap_MB"] = double(held) / (1 << 20);
    state.counters["heap_B/track"] = double(held) / double(tracks);
}

} // namespace

BENCHMARK(BM_ReadXspf)
    ->ArgsProduct({{64, 256, 1024}, {1, 0}})
    ->ArgNames({"KB", "closed"})
    ->Unit(benchmark::kMillisecond);
