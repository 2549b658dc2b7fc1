// Start and play latency of the headless player (null sink, private
// runtime, configuration and temporary directories, in which a first start
// ran before, so that every measured start reads the settings it wrote).
// Each figure is the median of several runs; min and max come with it.
//  - StartToMainLoop/headless, /skinned and /system: from the spawn of the
//    player to the main loop's first answer (main_loop_s, the headline): a
//    GETTRACKINFO sent once the port takes connections, which only the
//    main loop serves, after the windows and the tasks exist. Also the
//    port taking a connection (port_s) and the first answer to STATUS
//    (status_s), which the start answers early, before the windows. The
//    skinned and the system-style interface run on an Xvfb of the
//    benchmark's own. The peer in the same run: `mpg123 -R -o dummy` (no
//    sound server to look for) from its spawn to its answer to its first
//    command (`V 100`, written at once), mpg123_s; ratio is main_loop_s /
//    mpg123_s. This program polls with its own connection every half
//    millisecond; no rx start is counted.
//  - PlayToFirstSample/wav and /mp3: the player has answered `OPEN file`
//    and been stopped; from the start of `rx TARNVALE PLAY` to the first
//    samples the player hands to its audio device, seen in its dump file
//    (TARNVALE_DUMPFILE). The file is 3 s of a sox signal, as a 44.1 kHz
//    stereo WAV and as a 128 kbps MP3 made by lame. rx_s is the median
//    round trip of `rx TARNVALE STATUS` in the same player, the part of the
//    figure that is rx's own start and the answer.
// The player and rx are taken from this program's directory (the build's
// bin/). TARNVALE_BENCH_RUNS sets the number of runs (default 9).
#include "platform/exec/ExecInterProcess.h"
#include "platform/rexx/Rexx.h"

#include <benchmark/benchmark.h>

#include "PlayerBench.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using playerbench::FileSize;
using playerbench::ProgramDir;
using playerbench::Rx;
using playerbench::SetDumpFile;
using playerbench::Spawn;
using playerbench::WaitExit;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Generous: the machine may be loaded; nothing is judged by these.
constexpr auto kLimit = 60s;
constexpr auto kPoll = 500us;

int Runs()
{
    const char *text = std::getenv("TARNVALE_BENCH_RUNS");
    const int runs = text != nullptr ? std::atoi(text) : 9;
    return runs > 0 ? runs : 9;
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double Median(std::vector<double> values)
{
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 != 0 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void Report(benchmark::State &state, const std::string &name, const std::vector<double> &values)
{
    state.counters[name] = Median(values);
    state.counters[name + "_min"] = *std::min_element(values.begin(), values.end());
    state.counters[name + "_max"] = *std::max_element(values.begin(), values.end());
}

// Removes the run's directories when the program ends.
struct RemoveAtExit {
    fs::path dir;
    ~RemoveAtExit()
    {
        std::error_code error;
        if (!dir.empty())
            fs::remove_all(dir, error);
    }
} gRemoveAtExit;

// The private directories of the run; the player and rx inherit them. One
// set for the whole program: the port directory is found from them.
const fs::path &WorkDir()
{
    static const fs::path dir = [] {
        const fs::path root = playerbench::MakeRunDirs("tarnvale-start-bench", true);
        setenv("TARNVALE_AHI", "null", 1);
        gRemoveAtExit.dir = root;
        return root;
    }();
    return dir;
}

// A 3-second sox signal as WAV and as MP3; "" for both when sox or lame
// fails.
const std::pair<std::string, std::string> &Files()
{
    static const std::pair<std::string, std::string> files = [] {
        const fs::path dir = WorkDir();
        const std::string wav = (dir / "music.wav").string();
        const std::string mp3 = (dir / "music.mp3").string();
        const std::string cmd = "sox -q -n -r 44100 -c 2 -b 16 '" + wav +
                                "' synth 3 sine 220 sine 330 synth 3 pinknoise mix gain -10 && lame --quiet -b 128 '" +
                                wav + "' '" + mp3 + "'";
        if (dir.empty() || std::system(cmd.c_str()) != 0)
            return std::pair<std::string, std::string>();
        return std::pair(wav, mp3);
    }();
    return files;
}

std::string Ask(const std::string &command)
{
    exec::PortReply reply;
    if (rexx::SendRexxCommand("TARNVALE", command, reply, 30s) != exec::PortCallResult::Ok || reply.rc != 0)
        return {};
    return reply.result.empty() ? std::string("-") : reply.result;
}

// Any answer, whatever its code: the question was served.
bool Answered(const std::string &command)
{
    exec::PortReply reply;
    return rexx::SendRexxCommand("TARNVALE", command, reply, 30s) == exec::PortCallResult::Ok;
}

struct Started {
    pid_t pid = -1;
    double port = -1;     // seconds to the first connection taken
    double answer = -1;   // seconds to the first answer (STATUS, answered early)
    double mainLoop = -1; // seconds to the main loop's first answer
};

// Starts a player and waits, polling, for its port and its first answer.
Started StartPlayer()
{
    Started started;
    const std::string player = (ProgramDir() / "Tarnvale").string();
    const auto start = Clock::now();
    started.pid = Spawn({player});
    while (Clock::now() - start < kLimit) {
        if (exec::PublicPortExists("TARNVALE")) {
            started.port = Seconds(Clock::now() - start);
            break;
        }
        std::this_thread::sleep_for(kPoll);
    }
    while (started.port >= 0 && Clock::now() - start < kLimit) {
        if (!Ask("STATUS").empty()) {
            started.answer = Seconds(Clock::now() - start);
            break;
        }
        std::this_thread::sleep_for(kPoll);
    }
    // Left on the port during the start; the main loop answers it.
    if (started.answer >= 0 && Answered("GETTRACKINFO"))
        started.mainLoop = Seconds(Clock::now() - start);
    return started;
}

// mpg123 -R -o dummy from its spawn to its answer to the first command; -1 on failure.
double Mpg123FirstAnswer()
{
    int in[2], out[2];
    if (pipe(in) != 0)
        return -1;
    if (pipe(out) != 0) {
        close(in[0]);
        close(in[1]);
        return -1;
    }
    const auto start = Clock::now();
    const pid_t pid = Spawn({"mpg123", "-R", "-o", "dummy"}, in[0], out[1]);
    close(in[0]);
    close(out[1]);
    double seconds = -1;
    const char command[] = "V 100\n";
    if (write(in[1], command, sizeof command - 1) == ssize_t(sizeof command - 1)) {
        std::string got;
        char buffer[256];
        pollfd p{out[0], POLLIN, 0};
        while (got.find("@V") == std::string::npos && poll(&p, 1, 10000) > 0) {
            const ssize_t n = read(out[0], buffer, sizeof buffer);
            if (n <= 0)
                break;
            got.append(buffer, std::size_t(n));
        }
        if (got.find("@V") != std::string::npos)
            seconds = Seconds(Clock::now() - start);
    }
    // It ends neither at the end of its input nor on SIGTERM.
    kill(pid, SIGKILL);
    close(in[1]);
    close(out[0]);
    WaitExit(pid);
    return seconds;
}

void StopPlayer(pid_t pid)
{
    if (pid < 0)
        return;
    if (Ask("QUIT").empty())
        kill(pid, SIGTERM);
    WaitExit(pid);
}

bool WaitStopped()
{
    const auto start = Clock::now();
    while (Clock::now() - start < kLimit) {
        if (Ask("STATUS") == "STOP")
            return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

enum class Face { Headless, Skinned, System };

void StartToMainLoop(benchmark::State &state, Face face)
{
    if (WorkDir().empty() || exec::PublicPortDirectory().empty()) {
        state.SkipWithError("no private runtime directory");
        return;
    }
    SetDumpFile(WorkDir(), "");
    std::string display;
    pid_t xvfb = -1;
    if (face != Face::Headless) {
        xvfb = playerbench::StartXvfb(display);
        if (xvfb < 0) {
            state.SkipWithError("Xvfb did not start");
            return;
        }
        setenv("DISPLAY", display.c_str(), 1);
        setenv("TARNVALE_DISPLAY", "sdl", 1);
    }
    if (face == Face::System && !playerbench::SetSavedSetting(WorkDir(), "SkinDisplay", "FALSE"))
        state.SkipWithError("no saved settings");
    std::vector<double> port, answer, mainLoop, peer;
    for (auto _ : state) {
        const Started started = StartPlayer();
        StopPlayer(started.pid);
        if (started.mainLoop < 0) {
            state.SkipWithError("the player's main loop did not answer");
            break;
        }
        port.push_back(started.port);
        answer.push_back(started.answer);
        mainLoop.push_back(started.mainLoop);
        state.SetIterationTime(started.mainLoop);
        const double mpg123 = Mpg123FirstAnswer();
        if (mpg123 >= 0)
            peer.push_back(mpg123);
    }
    if (face == Face::System)
        (void)playerbench::SetSavedSetting(WorkDir(), "SkinDisplay", "TRUE");
    if (xvfb >= 0) {
        setenv("TARNVALE_DISPLAY", "headless", 1);
        unsetenv("DISPLAY");
        kill(xvfb, SIGTERM);
        WaitExit(xvfb);
    }
    if (mainLoop.empty())
        return;
    Report(state, "main_loop_s", mainLoop);
    Report(state, "status_s", answer);
    Report(state, "port_s", port);
    if (!peer.empty()) {
        Report(state, "mpg123_s", peer);
        state.counters["ratio"] = Median(mainLoop) / Median(peer);
    }
}

void PlayToFirstSample(benchmark::State &state, bool mp3)
{
    const auto &[wav, mpeg] = Files();
    if (wav.empty()) {
        state.SkipWithError("could not make the files (sox, lame)");
        return;
    }
    const fs::path dump = WorkDir() / "first.raw";
    SetDumpFile(WorkDir(), dump.string());
    const Started started = StartPlayer();
    if (started.answer < 0 || Rx("OPEN " + (mp3 ? mpeg : wav)) != 0) {
        StopPlayer(started.pid);
        SetDumpFile(WorkDir(), "");
        state.SkipWithError("the player did not start or open the file");
        return;
    }
    std::vector<double> play, rx;
    for (auto _ : state) {
        if (Rx("STOP") != 0 || !WaitStopped()) {
            state.SkipWithError("the player did not stop");
            break;
        }
        // Settled, so that nothing of the last play overlaps the next.
        std::this_thread::sleep_for(200ms);
        const auto asked = Clock::now();
        if (Rx("STATUS") == 0)
            rx.push_back(Seconds(Clock::now() - asked));
        std::error_code error;
        fs::remove(dump, error);
        const auto start = Clock::now();
        if (Rx("PLAY") != 0) {
            state.SkipWithError("PLAY failed");
            break;
        }
        while (Clock::now() - start < kLimit && FileSize(dump) == 0)
            std::this_thread::sleep_for(kPoll);
        if (FileSize(dump) == 0) {
            state.SkipWithError("no samples after PLAY");
            break;
        }
        const double seconds = Seconds(Clock::now() - start);
        play.push_back(seconds);
        state.SetIterationTime(seconds);
    }
    StopPlayer(started.pid);
    SetDumpFile(WorkDir(), "");
    if (play.empty())
        return;
    Report(state, "first_sample_s", play);
    if (!rx.empty())
        state.counters["rx_s"] = Median(rx);
}

BENCHMARK_CAPTURE(StartToMainLoop, headless, Face::Headless)->Unit(benchmark::kMillisecond)->Iterations(Runs())->UseManualTime();
BENCHMARK_CAPTURE(StartToMainLoop, skinned, Face::Skinned)->Unit(benchmark::kMillisecond)->Iterations(Runs())->UseManualTime();
BENCHMARK_CAPTURE(StartToMainLoop, system, Face::System)->Unit(benchmark::kMillisecond)->Iterations(Runs())->UseManualTime();
BENCHMARK_CAPTURE(PlayToFirstSample, wav, false)->Unit(benchmark::kMillisecond)->Iterations(Runs())->UseManualTime();
BENCHMARK_CAPTURE(PlayToFirstSample, mp3, true)->Unit(benchmark::kMillisecond)->Iterations(Runs())->UseManualTime();

} // namespace
