// The player's CPU time while it plays a file to the null sink in real
// time, against a peer decoding the same file in the same run:
//  - PlayToNullSink: a WAV file against `sox file.wav -t null -`;
//  - PlayMpegFile/layer2 and /layer3: a 192 kbps layer II file (twolame)
//    and a 192 kbps layer III file (lame) made from the same signal,
//    played through the WAV sink into /dev/null, which takes the samples
//    as fast as they come (no file system cost; its writes remain), against
//    `mpg123 -t` (decoding only) on the same file.
// The player runs as its own process, headless (no window, no plug-in),
// with private directories in which a first start ran, and ends by itself
// after the track (AQ); its figure is the whole program for the file,
// start and end included. The signal is 44.1 kHz stereo, 180 s;
// TARNVALE_BENCH_SECONDS makes it shorter.
//
// Counters: player_cpu_s and the peer's cpu_s (user + system), ratio
// (player / peer; PlayMpegFile: the medians of 5 runs side by side, with
// ratio_min and ratio_max), player_wall_s (for the null sink about the file's
// length: it plays in real time) and cpu_share (player CPU time / wall
// time).
//
// PlayMp3InRealTime: a 192 kbps layer III file played headless into the
// null sink in real time; the scheduler's run time of all the player's
// threads (/proc/<pid>/task/*/schedstat) over 30 s of play
// (TARNVALE_BENCH_PLAY_SECONDS) after 3 s to settle, as a share of a core,
// against the engine alone decoding the same file in this process (the
// fastest of three, CPU time over the file's length). Counters: player_pct,
// engine_pct, ratio, and the share of each kind of thread (play_pct,
// mixer_pct, draw_pct, main_pct, other_pct).
#include <benchmark/benchmark.h>

#include "EngineDecode.h"
#include "PlayerBench.h"
#include "player/decoders/MpegEngine.h"

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <signal.h>
#include <sstream>
#include <string>
#include <thread>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr const char *kSecondsVariable = "TARNVALE_BENCH_SECONDS";

struct Usage {
    bool ok = false;
    double cpu = 0;  // seconds, user + system
    double wall = 0; // seconds
};

int Seconds()
{
    const char *value = std::getenv(kSecondsVariable);
    const int seconds = value != nullptr ? std::atoi(value) : 180;
    return seconds > 0 ? seconds : 180;
}

fs::path WorkDirectory()
{
    // The TMPDIR this program was given: a run points TMPDIR into its own
    // directory, which it removes at its end.
    static const std::string base = [] {
        const char *tmp = std::getenv("TMPDIR");
        return std::string(tmp != nullptr ? tmp : "/tmp");
    }();
    std::string pattern = base + "/tarnvale-play-bench-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr)
        return {};
    return pattern;
}

std::string MakeWav(const fs::path &dir, int seconds)
{
    const fs::path wav = dir / "music.wav";
    const std::string cmd = "sox -q -n -r 44100 -c 2 -b 16 '" + wav.string() + "' synth " +
                            std::to_string(seconds) + " sine 220 sine 330 synth " + std::to_string(seconds) +
                            " pinknoise mix gain -10";
    return std::system(cmd.c_str()) == 0 ? wav.string() : std::string();
}

// Runs argv with the extra environment and returns its resource use.
Usage Run(const std::vector<std::string> &argv, const std::vector<std::pair<std::string, std::string>> &env,
          const fs::path &cwd)
{
    Usage usage;
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid < 0)
        return usage;
    if (pid == 0) {
        for (const auto &[name, value] : env)
            setenv(name.c_str(), value.c_str(), 1);
        if (chdir(cwd.c_str()) != 0)
            _exit(127);
        if (std::freopen("/dev/null", "w", stdout) == nullptr || std::freopen("/dev/null", "w", stderr) == nullptr)
            _exit(127);
        std::vector<char *> args;
        for (const std::string &a : argv)
            args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    rusage ru{};
    if (wait4(pid, &status, 0, &ru) != pid)
        return usage;
    usage.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    usage.cpu = double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
    usage.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return usage;
}

// The headless player's directories under dir and its environment with the
// sink given, set here too; then a first start in them, so that the measured
// starts read the settings a first start writes. False when that failed.
bool PreparePlayer(const fs::path &dir, const char *sink, std::vector<std::pair<std::string, std::string>> &env)
{
    for (const char *sub : {"rt", "cfg/tarnvale", "tmp"})
        fs::create_directories(dir / sub);
    fs::permissions(dir / "rt", fs::perms::owner_all);
    env = {
        {"XDG_RUNTIME_DIR", (dir / "rt").string()}, {"XDG_CONFIG_HOME", (dir / "cfg").string()},
        {"TMPDIR", (dir / "tmp").string()},         {"TARNVALE_DISPLAY", "headless"},
        {"TARNVALE_AHI", sink},
    };
    for (const auto &[name, value] : env)
        setenv(name.c_str(), value.c_str(), 1);
    return playerbench::RunFirstStart();
}

void PlayToNullSink(benchmark::State &state)
{
    const fs::path dir = WorkDirectory();
    const int seconds = Seconds();
    const std::string wav = dir.empty() ? std::string() : MakeWav(dir, seconds);
    if (wav.empty()) {
        state.SkipWithError("could not make the file (sox)");
        return;
    }
    const std::string player = (fs::read_symlink("/proc/self/exe").parent_path() / "Tarnvale").string();
    std::vector<std::pair<std::string, std::string>> env;
    if (!PreparePlayer(dir, "null", env)) {
        state.SkipWithError("the first start failed");
        return;
    }
    Usage played, sox;
    for (auto _ : state) {
        played = Run({player, "AQ", wav}, env, dir);
        sox = Run({"sox", wav, "-t", "null", "-"}, {}, dir);
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
    if (!played.ok || !sox.ok) {
        state.SkipWithError(!played.ok ? "the player failed" : "sox failed");
        return;
    }
    state.counters["seconds"] = seconds;
    state.counters["player_cpu_s"] = played.cpu;
    state.counters["sox_cpu_s"] = sox.cpu;
    state.counters["ratio"] = sox.cpu > 0 ? played.cpu / sox.cpu : 0;
    state.counters["player_wall_s"] = played.wall;
    state.counters["cpu_share"] = played.wall > 0 ? played.cpu / played.wall : 0;
    std::printf("play %ds: player cpu=%.2fs wall=%.1fs, sox cpu=%.2fs, ratio=%.1f\n", seconds, played.cpu,
                played.wall, sox.cpu, sox.cpu > 0 ? played.cpu / sox.cpu : 0.0);
}

BENCHMARK(PlayToNullSink)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

void PlayMpegFile(benchmark::State &state, bool layer2)
{
    const fs::path dir = WorkDirectory();
    const int seconds = Seconds();
    const std::string wav = dir.empty() ? std::string() : MakeWav(dir, seconds);
    const std::string mpeg = (dir / (layer2 ? "music.mp2" : "music.mp3")).string();
    const std::string encode = layer2 ? "twolame --quiet -b 192 '" + wav + "' '" + mpeg + "'"
                                      : "lame --quiet -b 192 '" + wav + "' '" + mpeg + "'";
    if (wav.empty() || std::system(encode.c_str()) != 0) {
        state.SkipWithError("could not make the file (sox, twolame, lame)");
        return;
    }
    const std::string player = (fs::read_symlink("/proc/self/exe").parent_path() / "Tarnvale").string();
    std::vector<std::pair<std::string, std::string>> env;
    if (!PreparePlayer(dir, "wav:/dev/null", env)) {
        state.SkipWithError("the first start failed");
        return;
    }
    // Each run the two side by side; the medians of the runs.
    std::vector<double> playerCpu, peerCpu, ratios, walls;
    for (auto _ : state) {
        const Usage played = Run({player, "AQ", mpeg}, env, dir);
        const Usage peer = Run({"mpg123", "-q", "-t", mpeg}, {}, dir);
        if (!played.ok || !peer.ok || peer.cpu <= 0) {
            state.SkipWithError(!played.ok ? "the player failed" : "mpg123 failed");
            break;
        }
        playerCpu.push_back(played.cpu);
        peerCpu.push_back(peer.cpu);
        ratios.push_back(played.cpu / peer.cpu);
        walls.push_back(played.wall);
        std::printf("%s %ds: player cpu=%.3fs wall=%.1fs, mpg123 -t cpu=%.3fs, ratio=%.2f\n",
                    layer2 ? "layer II" : "layer III", seconds, played.cpu, played.wall, peer.cpu, ratios.back());
        std::fflush(stdout); // before the next fork
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
    if (ratios.empty())
        return;
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.size() % 2 != 0 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    };
    state.counters["seconds"] = seconds;
    state.counters["player_cpu_s"] = median(playerCpu);
    state.counters["mpg123_cpu_s"] = median(peerCpu);
    state.counters["ratio"] = median(ratios);
    state.counters["ratio_min"] = *std::min_element(ratios.begin(), ratios.end());
    state.counters["ratio_max"] = *std::max_element(ratios.begin(), ratios.end());
    state.counters["player_wall_s"] = median(walls);
}

BENCHMARK_CAPTURE(PlayMpegFile, layer2, true)->Unit(benchmark::kSecond)->Iterations(5)->UseRealTime();
BENCHMARK_CAPTURE(PlayMpegFile, layer3, false)->Unit(benchmark::kSecond)->Iterations(5)->UseRealTime();

// Run time of the process's live threads by their name, in seconds.
std::map<std::string, double> RunSecondsByThread(pid_t pid)
{
    std::map<std::string, double> byName;
    std::error_code error;
    for (const auto &entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::string name;
        std::getline(std::ifstream(entry.path() / "comm"), name);
        std::ifstream in(entry.path() / "schedstat");
        unsigned long long ns = 0;
        if (in >> ns)
            byName[name] += double(ns) / 1e9;
    }
    return byName;
}

double ThreadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// The whole file through the engine alone, as the play task asks for it;
// the thread's CPU time.
double EngineDecodeSeconds(const std::string &bytes)
{
    EngineStatePtr engine = EngineCreate();
    if (!engine || !EngineInit(*engine))
        return -1;
    const double start = ThreadCpuSeconds();
    const size_t frames = enginebench::DecodeAll(*engine, bytes, 3, 4, 4);
    benchmark::DoNotOptimize(frames);
    return ThreadCpuSeconds() - start;
}

int PlaySeconds()
{
    const char *value = std::getenv("TARNVALE_BENCH_PLAY_SECONDS");
    const int seconds = value != nullptr ? std::atoi(value) : 30;
    return seconds > 0 ? seconds : 30;
}

// The kind of a player thread, by its name.
std::string ThreadKind(const std::string &name)
{
    if (name.find("PlayTa") != std::string::npos)
        return "play";
    if (name.find("mixer") != std::string::npos)
        return "mixer";
    if (name.find("DrawTa") != std::string::npos)
        return "draw";
    if (name == "Tarnvale")
        return "main";
    return "other";
}

void PlayMp3InRealTime(benchmark::State &state)
{
    constexpr int kSettleSeconds = 3;
    const int window = PlaySeconds();
    const int length = kSettleSeconds + window + 5;
    const fs::path dir = WorkDirectory();
    const std::string wav = dir.empty() ? std::string() : MakeWav(dir, length);
    const std::string mpeg = (dir / "music.mp3").string();
    if (wav.empty() || std::system(("lame --quiet -b 192 '" + wav + "' '" + mpeg + "'").c_str()) != 0) {
        state.SkipWithError("could not make the file (sox, lame)");
        return;
    }
    std::ostringstream bytesIn;
    bytesIn << std::ifstream(mpeg, std::ios::binary).rdbuf();
    const std::string bytes = bytesIn.str();
    const std::string player = (fs::read_symlink("/proc/self/exe").parent_path() / "Tarnvale").string();
    std::vector<std::pair<std::string, std::string>> env;
    if (!PreparePlayer(dir, "null", env)) {
        state.SkipWithError("the first start failed");
        return;
    }
    double playerPct = 0, enginePct = 0;
    std::map<std::string, double> kinds;
    for (auto _ : state) {
        const pid_t pid = fork();
        if (pid == 0) {
            if (chdir(dir.c_str()) != 0 || std::freopen("/dev/null", "w", stdout) == nullptr ||
                std::freopen("/dev/null", "w", stderr) == nullptr)
                _exit(127);
            execl(player.c_str(), player.c_str(), "AQ", mpeg.c_str(), static_cast<char *>(nullptr));
            _exit(127);
        }
        if (pid < 0) {
            state.SkipWithError("could not start the player");
            break;
        }
        std::this_thread::sleep_for(std::chrono::seconds(kSettleSeconds));
        const auto before = RunSecondsByThread(pid);
        const auto t0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(window));
        const auto after = RunSecondsByThread(pid);
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        kill(pid, SIGTERM);
        int status = 0;
        waitpid(pid, &status, 0);
        double total = 0;
        kinds.clear();
        for (const auto &[name, seconds] : after) {
            const auto was = before.find(name);
            const double ran = seconds - (was != before.end() ? was->second : 0.0);
            kinds[ThreadKind(name)] += ran;
            total += ran;
        }
        playerPct = 100 * total / wall;
        for (auto &[kind, seconds] : kinds)
            seconds = 100 * seconds / wall;
        double engine = 1e300;
        for (int i = 0; i < 3; ++i)
            engine = std::min(engine, EngineDecodeSeconds(bytes));
        enginePct = 100 * engine / length;
        std::printf("192 kbps MP3 in real time, %ds: player %.3f %% of a core, engine alone %.3f %%, ratio %.2f\n",
                    window, playerPct, enginePct, enginePct > 0 ? playerPct / enginePct : 0.0);
        for (const auto &[kind, pct] : kinds)
            std::printf("  %s %.3f %%\n", kind.c_str(), pct);
        std::fflush(stdout);
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
    state.counters["seconds"] = window;
    state.counters["player_pct"] = playerPct;
    state.counters["engine_pct"] = enginePct;
    state.counters["ratio"] = enginePct > 0 ? playerPct / enginePct : 0;
    for (const auto &[kind, pct] : kinds)
        state.counters[kind + "_pct"] = pct;
}

BENCHMARK(PlayMp3InRealTime)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

} // namespace
