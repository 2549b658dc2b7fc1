// What the headless player costs while it waits and while it plays, as a
// whole program: CPU time (user + system, all threads) and context switches
// (voluntary + involuntary, summed over its threads) in a window of
// TARNVALE_BENCH_SECONDS (default 30), with the share of one core.
//  - Stopped: started without files, ready on its port, then left alone.
//    Peer: mpg123 -R (its remote-control mode) waiting for a command.
//  - PlayingWav, PlayingMp3: started with a file that plays to the null
//    sink in real time; the window opens two seconds into the track. Peer:
//    sox (WAV) or mpg123 -o dummy (MP3) decoding the same length of the
//    same file, unpaced, to nothing.
// The busiest threads of the window are printed by name (the names top -H
// shows), so a thread that wakes without work stands out. CPU time comes
// twice: in clock ticks from /proc/<pid>/stat (10 ms steps) and as the
// scheduler's run time of the threads (/proc/<pid>/task/*/schedstat, in
// nanoseconds), which resolves the small figures the ticks round away.
#include <benchmark/benchmark.h>

#include "PlayerBench.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using playerbench::FileSize;
using playerbench::ProgramDir;
using playerbench::Rx;
using playerbench::SetDumpFile;
using playerbench::StartPlayer;
using playerbench::StatCpu;
using playerbench::StopPlayer;
using playerbench::Spawn;
using playerbench::WaitExit;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr const char *kSecondsVariable = "TARNVALE_BENCH_SECONDS";
constexpr auto kLeadIn = 2s;

int Seconds()
{
    const char *value = std::getenv(kSecondsVariable);
    const int seconds = value != nullptr ? std::atoi(value) : 30;
    return seconds > 0 ? seconds : 30;
}

std::string ReadAll(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// One thread's (or the whole process's) counts.
struct Counts {
    double cpu = 0;         // seconds, in clock ticks
    double run = 0;         // seconds on a CPU, from the scheduler
    uint64_t switches = 0;
};

// The first field of schedstat: nanoseconds spent on a CPU.
double SchedRun(const std::string &schedstat)
{
    return schedstat.empty() ? 0.0 : double(std::stoull(schedstat)) / 1e9;
}

uint64_t StatusSwitches(const std::string &status)
{
    uint64_t total = 0;
    std::istringstream in(status);
    std::string line;
    while (std::getline(in, line)) {
        if (line.starts_with("voluntary_ctxt_switches:") || line.starts_with("nonvoluntary_ctxt_switches:"))
            total += std::stoull(line.substr(line.find(':') + 1));
    }
    return total;
}

struct Snapshot {
    Counts whole;                                  // CPU of all threads, switches of the live ones
    std::map<std::string, Counts> threads;         // by "tid name"
};

Snapshot Take(pid_t pid)
{
    Snapshot snap;
    const fs::path proc = "/proc/" + std::to_string(pid);
    snap.whole.cpu = StatCpu(ReadAll(proc / "stat"));
    std::error_code error;
    for (const auto &entry : fs::directory_iterator(proc / "task", error)) {
        std::string name = ReadAll(entry.path() / "comm");
        if (!name.empty() && name.back() == '\n')
            name.pop_back();
        Counts c;
        c.cpu = StatCpu(ReadAll(entry.path() / "stat"));
        c.run = SchedRun(ReadAll(entry.path() / "schedstat"));
        c.switches = StatusSwitches(ReadAll(entry.path() / "status"));
        snap.whole.switches += c.switches;
        snap.whole.run += c.run;
        snap.threads[entry.path().filename().string() + " " + name] = c;
    }
    return snap;
}

struct Window {
    bool ok = false;
    Counts whole;
    double seconds = 0;
    std::vector<std::pair<std::string, Counts>> threads; // busiest first
};

Window Measure(pid_t pid, int seconds)
{
    Window w;
    const Snapshot before = Take(pid);
    const auto start = Clock::now();
    std::this_thread::sleep_until(start + std::chrono::seconds(seconds));
    const Snapshot after = Take(pid);
    w.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    w.whole.cpu = after.whole.cpu - before.whole.cpu;
    // Threads of both snapshots only: one that ended or began in the
    // window would count its whole life.
    for (const auto &[key, c] : after.threads)
        if (auto it = before.threads.find(key); it != before.threads.end())
            w.whole.run += c.run - it->second.run;
    w.whole.switches = after.whole.switches >= before.whole.switches ? after.whole.switches - before.whole.switches : 0;
    for (const auto &[key, c] : after.threads) {
        Counts d = c;
        if (auto it = before.threads.find(key); it != before.threads.end()) {
            d.cpu -= it->second.cpu;
            d.run -= it->second.run;
            d.switches -= it->second.switches;
        }
        w.threads.emplace_back(key, d);
    }
    std::sort(w.threads.begin(), w.threads.end(),
              [](const auto &a, const auto &b) { return a.second.switches > b.second.switches; });
    w.ok = after.whole.cpu > 0 || !after.threads.empty();
    return w;
}

// The private directories of the run; the player, rx and peers inherit them.
const fs::path &WorkDir()
{
    static const fs::path dir = [] {
        const fs::path root = playerbench::MakeRunDirs("tarnvale-idle-bench", true);
        setenv("TARNVALE_AHI", "null", 1);
        return root;
    }();
    return dir;
}

std::string MakeSignal(int seconds)
{
    const fs::path wav = WorkDir() / ("music" + std::to_string(seconds) + ".wav");
    if (fs::exists(wav))
        return wav.string();
    const std::string cmd = "sox -q -n -r 44100 -c 2 -b 16 '" + wav.string() + "' synth " +
                            std::to_string(seconds) + " sine 220 sine 330 synth " + std::to_string(seconds) +
                            " pinknoise mix gain -10";
    return std::system(cmd.c_str()) == 0 ? wav.string() : std::string();
}

std::string MakeMp3(int seconds)
{
    const std::string wav = MakeSignal(seconds);
    if (wav.empty())
        return {};
    const fs::path mp3 = WorkDir() / ("music" + std::to_string(seconds) + ".mp3");
    const std::string cmd = "lame --quiet -b 192 '" + wav + "' '" + mp3.string() + "'";
    return std::system(cmd.c_str()) == 0 ? mp3.string() : std::string();
}

// CPU and switches of a peer run to its end.
Counts RunWhole(const std::vector<std::string> &argv)
{
    Counts c;
    const pid_t pid = Spawn(argv);
    int status = 0;
    rusage ru{};
    if (wait4(pid, &status, 0, &ru) != pid)
        return c;
    c.cpu = double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
    c.switches = uint64_t(ru.ru_nvcsw + ru.ru_nivcsw);
    return c;
}

void Report(benchmark::State &state, const char *what, const Window &player, const Counts &peer,
            const char *peerName)
{
    const double share = player.seconds > 0 ? player.whole.cpu / player.seconds * 100 : 0;
    const double runShare = player.seconds > 0 ? player.whole.run / player.seconds * 100 : 0;
    state.counters["seconds"] = player.seconds;
    state.counters["cpu_ms"] = player.whole.cpu * 1000;
    state.counters["switches"] = double(player.whole.switches);
    state.counters["core_pct"] = share;
    state.counters["run_ms"] = player.whole.run * 1000;
    state.counters["run_core_pct"] = runShare;
    state.counters["peer_cpu_ms"] = peer.cpu * 1000;
    state.counters["peer_switches"] = double(peer.switches);
    std::printf("%s %.0fs: player cpu=%.0fms (%.3f%% of a core), run=%.1fms (%.3f%%) switches=%llu; "
                "%s cpu=%.0fms switches=%llu\n",
                what, player.seconds, player.whole.cpu * 1000, share, player.whole.run * 1000, runShare,
                static_cast<unsigned long long>(player.whole.switches), peerName, peer.cpu * 1000,
                static_cast<unsigned long long>(peer.switches));
    for (std::size_t i = 0; i < player.threads.size() && i < 6; ++i) {
        const auto &[name, c] = player.threads[i];
        std::printf("    thread %-24s cpu=%5.0fms run=%6.1fms switches=%llu\n", name.c_str(), c.cpu * 1000,
                    c.run * 1000, static_cast<unsigned long long>(c.switches));
    }
}

void Stopped(benchmark::State &state)
{
    if (WorkDir().empty()) {
        state.SkipWithError("no work directory");
        return;
    }
    const int seconds = Seconds();
    Window player;
    Counts peer;
    for (auto _ : state) {
        const pid_t pid = StartPlayer({});
        if (pid < 0) {
            state.SkipWithError("the player did not start");
            return;
        }
        std::this_thread::sleep_for(kLeadIn);
        player = Measure(pid, seconds);
        StopPlayer(pid);

        int fds[2];
        if (pipe(fds) != 0)
            continue;
        const pid_t ref = Spawn({"mpg123", "-R"}, fds[0]);
        close(fds[0]);
        std::this_thread::sleep_for(kLeadIn);
        const Window w = Measure(ref, seconds);
        peer = w.whole;
        // It ends neither at the end of its input nor on SIGTERM.
        kill(ref, SIGKILL);
        close(fds[1]);
        WaitExit(ref);
    }
    Report(state, "stopped", player, peer, "mpg123 -R");
}

void Playing(benchmark::State &state, bool mp3)
{
    const int seconds = Seconds();
    // Long enough that the window ends before the track does.
    const int length = seconds + 6;
    const std::string file = mp3 ? MakeMp3(length) : MakeSignal(length);
    if (file.empty()) {
        state.SkipWithError("could not make the file (sox, lame)");
        return;
    }
    Window player;
    Counts peer;
    for (auto _ : state) {
        const pid_t pid = StartPlayer({file});
        if (pid < 0) {
            state.SkipWithError("the player did not start");
            return;
        }
        std::this_thread::sleep_for(kLeadIn);
        player = Measure(pid, seconds);
        StopPlayer(pid);
        const std::string part = std::to_string(seconds);
        peer = mp3 ? RunWhole({"mpg123", "-q", "-o", "dummy", "-n", std::to_string(seconds * 44100 / 1152), file})
                   : RunWhole({"sox", file, "-t", "null", "-", "trim", "0", part});
    }
    Report(state, mp3 ? "playing mp3" : "playing wav", player, peer, mp3 ? "mpg123 -o dummy" : "sox -t null");
}

void PlayingWav(benchmark::State &state) { Playing(state, false); }
void PlayingMp3(benchmark::State &state) { Playing(state, true); }

BENCHMARK(Stopped)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(PlayingWav)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(PlayingMp3)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

} // namespace
