// The play-time and tag scan of the scan task (ScanPlaylistEntry, tags
// wanted) over 1000 files, a third each MP3, FLAC and Ogg Vorbis, against
// `ffprobe` reading the duration and the artist and title of the same files
// in the same run, one process a file as a script would run it. The files
// are 3 s of a two-tone signal made with sox and encoded with lame, flac and
// oggenc at bench time, each with artist and title tags; the scan runs
// without the task's pauses between entries. TARNVALE_BENCH_FILES changes
// the count.
//
// Counters: files, scan_files_per_s, ffprobe_files_per_s, ratio (scan
// throughput / ffprobe throughput).
#include <benchmark/benchmark.h>

#include "player/core/Semaphores.h"
#include "player/main/commands/ListCommands.h"
#include "player/playback/PlayList.h"
#include "player/playback/PlayTask.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr const char *kFilesVariable = "TARNVALE_BENCH_FILES";

int FileCount()
{
    const char *value = std::getenv(kFilesVariable);
    const int files = value != nullptr ? std::atoi(value) : 1000;
    return files > 0 ? files : 1000;
}

fs::path WorkDirectory()
{
    const char *tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp ? tmp : "/tmp") + "/tarnvale-scan-bench-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr)
        return {};
    return pattern;
}

// The three encoded sources, then `count` copies of them in turn.
std::vector<std::string> MakeFiles(const fs::path &dir, int count)
{
    const std::string d = dir.string();
    const std::string cmd = "cd '" + d + "' && sox -q -n -r 44100 -c 2 -b 16 src.wav synth 3 sine 440 sine 660 gain -6"
                            " && lame --quiet --tt Title --ta Artist src.wav src.mp3"
                            " && flac -s -f --tag=ARTIST=Artist --tag=TITLE=Title -o src.flac src.wav 2>/dev/null"
                            " && oggenc -Q -t Title -a Artist -o src.ogg src.wav";
    if (std::system(cmd.c_str()) != 0)
        return {};
    const char *kinds[] = {"mp3", "flac", "ogg"};
    std::vector<std::string> files;
    for (int i = 0; i < count; ++i) {
        const char *kind = kinds[i % 3];
        const fs::path file = dir / ("file" + std::to_string(i) + "." + kind);
        std::error_code ec;
        fs::copy_file(dir / (std::string("src.") + kind), file, ec);
        if (ec)
            return {};
        files.push_back(file.string());
    }
    return files;
}

// One ffprobe run over a file; true when it succeeded.
bool Probe(const std::string &file)
{
    const pid_t pid = fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        if (std::freopen("/dev/null", "w", stdout) == nullptr || std::freopen("/dev/null", "w", stderr) == nullptr)
            _exit(127);
        execlp("ffprobe", "ffprobe", "-v", "error", "-show_entries", "format=duration:format_tags=artist,title",
               "-of", "csv=p=0", file.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The scan of every file as the scan task does it; the count of entries
// that got their length.
int ScanAll(const std::vector<std::string> &files)
{
    std::unique_ptr<Playlist> list = NewEntryList();
    for (const std::string &file : files) {
        EntryPtr entry = NewEntry();
        SetEntryInfo(*entry, file.c_str(), nullptr, 0);
        (void)AppendEntry(*list, std::move(entry));
    }
    Playback.List = list.get();
    for (std::size_t i = 0; i < files.size(); ++i)
        ScanPlaylistEntry(int32_t(i), 3);
    Playback.List = nullptr;
    int found = 0;
    for (const EntryPtr &entry : list->entries)
        found += entry->length == 3 && EntryTitle(*entry) == "Title";
    return found;
}

void ScanAgainstFfprobe(benchmark::State &state)
{
    const fs::path dir = WorkDirectory();
    const int count = FileCount();
    const std::vector<std::string> files = dir.empty() ? std::vector<std::string>() : MakeFiles(dir, count);
    if (files.empty()) {
        state.SkipWithError("could not make the files (sox, lame, flac, oggenc)");
        return;
    }
    if (!CreatePlaylistLock()) {
        state.SkipWithError("no playlist lock");
        return;
    }
    using Clock = std::chrono::steady_clock;
    double scanSeconds = 0, probeSeconds = 0;
    int scanned = 0, probed = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        scanned = ScanAll(files);
        scanSeconds = std::chrono::duration<double>(Clock::now() - start).count();
        start = Clock::now();
        probed = 0;
        for (const std::string &file : files)
            probed += Probe(file);
        probeSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    }
    FreePlaylistLock();
    std::error_code ec;
    fs::remove_all(dir, ec);
    if (scanned != count || probed != count) {
        state.SkipWithError(scanned != count ? "the scan missed files" : "ffprobe failed");
        return;
    }
    const double scanRate = count / scanSeconds, probeRate = count / probeSeconds;
    state.counters["files"] = count;
    state.counters["scan_files_per_s"] = scanRate;
    state.counters["ffprobe_files_per_s"] = probeRate;
    state.counters["ratio"] = scanRate / probeRate;
    std::printf("scan %d files: scan %.0f files/s, ffprobe %.0f files/s, ratio %.1f\n", count, scanRate, probeRate,
                scanRate / probeRate);
}

BENCHMARK(ScanAgainstFfprobe)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

} // namespace
