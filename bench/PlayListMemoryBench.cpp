// The heap a list of 100 000 entries holds, per entry: the record, its
// place in the list and its texts, as the list reading and the scan leave
// them (mallinfo2, so a Release build without a sanitizer).
//  - files: a path of a music folder's depth and the display text made
//    from it, no tags (a list read from M3U, or never scanned);
//  - tagged: the same with the artist and title a scan reads from tags;
//  - errors: one entry in a hundred with an error text besides.
// "record_B" is the size of the record itself.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstdio>
#include <string>

#include "player/playback/PlayList.h"

namespace {

constexpr std::size_t kEntries = 100000;

std::size_t HeapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

enum class Shape { Files, Tagged, Errors };

void FillList(Playlist &list, Shape shape)
{
    list.entries.reserve(kEntries);
    char path[160], artist[40], title[48];
    for (std::size_t i = 0; i < kEntries; ++i) {
        std::snprintf(artist, sizeof artist, "Artist %03zu", i / 1000);
        std::snprintf(title, sizeof title, "Song title number %05zu", i);
        std::snprintf(path, sizeof path, "/home/user/Music/%s/Album %02zu/%02zu - %s.mp3", artist, i / 100 % 10,
                      i % 100, title);
        EntryPtr entry = NewEntry();
        if (!entry)
            return;
        SetEntryInfo(*entry, path, nullptr, 0);
        if (shape != Shape::Files)
            SetEntryArtistTitle(*entry, artist, title);
        if (shape == Shape::Errors && i % 100 == 0)
            SetEntryError(entry.get(), "Unknown file format");
        AppendEntry(list, std::move(entry));
    }
}

void BM_EntryHeap(benchmark::State &state)
{
    const auto shape = static_cast<Shape>(state.range(0));
    std::size_t held = 0;
    for (auto _ : state) {
        Playlist list;
        const std::size_t before = HeapInUse();
        FillList(list, shape);
        held = HeapInUse() - before;
        if (CountEntries(list) != kEntries)
            state.SkipWithError("the list was not filled");
    }
    state.counters["entries"] = double(kEntries);
    state.counters["B/entry"] = double(held) / double(kEntries);
    state.counters["record_B"] = double(sizeof(PlaylistEntry));
}

} // namespace

BENCHMARK(BM_EntryHeap)
    ->Arg(int(Shape::Files))
    ->Arg(int(Shape::Tagged))
    ->Arg(int(Shape::Errors))
    ->ArgName("shape")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
