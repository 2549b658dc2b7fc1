// Internet radio against mpg123 on the same loopback station in the same
// run. The station sends a 128 kbps MP3 (lame, from a sox signal) with ICY
// metadata: a first burst of 64 KB, as stations do, then in real time.
//  - OpenToFirstSample: the player's own open, from the OPEN command sent
//    over this program's own connection to the player's port (no rx
//    process started) to the first samples the player hands to its audio
//    device (its dump file, null sink, polled every 0.2 ms), against
//    mpg123 -s from its start to its first byte of samples.
//  - StreamCpu: CPU time (user + system) of the player playing the station
//    to the null sink (real-time pacing) for TARNVALE_BENCH_SECONDS
//    (default 60), counted from the OPEN, against mpg123 -o dummy for the
//    same time from its start.
//  - FileCpu/wav, FileCpu/mp3: CPU time of the player playing a local WAV
//    or a 128 kbps MP3 of the same signal to the null sink for the same
//    time, against mpg123 -o dummy playing the MP3 from a pipe that this
//    program fills at the file's real-time rate (mpg123 has no pacing of
//    its own).
//  - SkinnedStopped: the player with its skinned windows on an Xvfb of its
//    own (no window manager), stopped, and the X server beside it: in
//    clock ticks (core_pct) and as the scheduler's run time (run_core_pct);
//    together_run_core_pct is the player and the server by run time. The
//    peer beside them: a process that only sleeps to an 18 Hz deadline
//    (clock_nanosleep), the floor of anything woken at the base skin's
//    animation rate (sleep_run_core_pct); and a bare animator on an Xvfb of
//    its own, which on the same 18 Hz deadline puts the next of 36
//    different 18 x 18 frames on its server's root window and sends it
//    (Xlib, no toolkit): what an animation of that rate costs a client and
//    its server at least (bare_together_run_core_pct; vs_bare is the
//    player and its server over the animator and its server).
// The player and rx are taken from this program's directory (the build's
// bin/), run headless with private runtime, configuration and temporary
// directories in which a first start ran before (its settings saved, its
// editor ended). "ratio" is player / mpg123 (below 1: less).
#include "platform/exec/ExecInterProcess.h"
#include "platform/rexx/Rexx.h"
#include "platform/sdl/SdlLibrary.h"

#include <benchmark/benchmark.h>

#include "PlayerBench.h"

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <time.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using playerbench::FileSize;
using playerbench::ProgramDir;
using playerbench::StartXvfb;
using playerbench::StopPlayer;
using playerbench::Rx;
using playerbench::SetDumpFile;
using playerbench::Spawn;
using playerbench::WaitExit;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr std::size_t kMetaInterval = 16000;
constexpr std::size_t kBurst = 65536;
constexpr std::size_t kBytesPerSecond = 16000; // 128 kbps

int BenchSeconds()
{
    const char *text = std::getenv("TARNVALE_BENCH_SECONDS");
    const int seconds = text != nullptr ? std::atoi(text) : 60;
    return seconds > 0 ? seconds : 60;
}

std::string ReadAll(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The private directories of the run; the player, rx and mpg123 inherit them.
const fs::path &WorkDir()
{
    static const fs::path dir = [] {
        const fs::path root = playerbench::MakeRunDirs("tarnvale-stream-bench", true);
        return root;
    }();
    return dir;
}

// The bench's signal, two tones under pink noise, as a WAV and a 128 kbps
// MP3; longer than the run, so a station never runs dry.
bool MakeSignal(const fs::path &wav, const std::string &mp3)
{
    const std::string length = std::to_string(BenchSeconds() + 20);
    const std::string cmd = "sox -q -n -r 44100 -c 2 -b 16 '" + wav.string() + "' synth " + length +
                            " sine 220 sine 330 synth " + length + " pinknoise mix gain -10 && lame --quiet -b 128 '" +
                            wav.string() + "' '" + mp3 + "'";
    return !wav.parent_path().empty() && std::system(cmd.c_str()) == 0;
}

// The station's body: the MP3 with a metadata block every interval.
const std::string &StationBody()
{
    static const std::string body = [] {
        const std::string mp3 = (WorkDir() / "station.mp3").string();
        if (!MakeSignal(WorkDir() / "station.wav", mp3))
            return std::string();
        const std::string audio = ReadAll(mp3);
        std::string out;
        int n = 0;
        for (std::size_t at = 0; at < audio.size(); at += kMetaInterval) {
            out.append(audio, at, kMetaInterval);
            if (at + kMetaInterval > audio.size())
                break;
            std::string text = "StreamTitle='Bench Song " + std::to_string(++n) + "';";
            text.resize((text.size() + 15) / 16 * 16, '\0');
            out.push_back(static_cast<char>(text.size() / 16));
            out += text;
        }
        return out;
    }();
    return body;
}

// A local file of the station's signal; "wav" or "mp3" (128 kbps).
std::string LocalFile(const std::string &kind)
{
    const fs::path dir = WorkDir();
    const std::string wav = (dir / "local.wav").string();
    const std::string mp3 = (dir / "local.mp3").string();
    if (!fs::exists(mp3)) {
        if (!MakeSignal(wav, mp3))
            return std::string();
    }
    return kind == "wav" ? wav : mp3;
}

// A loopback station: one thread per listener, each paced on its own.
class Station {
public:
    Station()
    {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || listen(fd_, 8) != 0 ||
            getsockname(fd_, reinterpret_cast<sockaddr *>(&addr), &len) != 0)
            return;
        port_ = ntohs(addr.sin_port);
        accept_ = std::thread([this] { AcceptLoop(); });
    }
    ~Station()
    {
        stop_ = true;
        if (accept_.joinable())
            accept_.join();
        for (std::thread &t : listeners_)
            t.join();
        if (fd_ >= 0)
            close(fd_);
    }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/live"; }
    bool Ok() const { return port_ != 0; }

private:
    void AcceptLoop()
    {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0)
                continue;
            const int client = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0)
                listeners_.emplace_back([this, client] { Serve(client); });
        }
    }

    bool SendAll(int fd, const char *data, std::size_t size)
    {
        while (size > 0 && !stop_) {
            pollfd p{fd, POLLOUT, 0};
            if (poll(&p, 1, 50) <= 0)
                continue;
            const ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            data += n;
            size -= static_cast<std::size_t>(n);
        }
        return size == 0;
    }

    void Serve(int fd)
    {
        std::string request;
        char buffer[1024];
        while (!stop_ && request.find("\r\n\r\n") == std::string::npos && request.size() < 8192) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0)
                continue;
            const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            request.append(buffer, static_cast<std::size_t>(n));
        }
        const std::string &body = StationBody();
        const std::string head = "ICY 200 OK\r\nicy-name: Bench Radio\r\ncontent-type: audio/mpeg\r\nicy-br: 128\r\n"
                                 "icy-metaint: " + std::to_string(kMetaInterval) + "\r\n\r\n";
        bool ok = SendAll(fd, head.data(), head.size()) && SendAll(fd, body.data(), std::min(kBurst, body.size()));
        // Then a tenth of a second's worth every tenth of a second.
        const auto start = Clock::now();
        for (std::size_t at = kBurst; ok && at < body.size();) {
            const std::size_t chunk = std::min(kBytesPerSecond / 10, body.size() - at);
            ok = SendAll(fd, body.data() + at, chunk);
            at += chunk;
            std::this_thread::sleep_until(start + std::chrono::milliseconds((at - kBurst) * 1000 / kBytesPerSecond));
        }
        close(fd);
    }

    int fd_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread accept_;
    std::vector<std::thread> listeners_;
};

// User + system time of a running process in seconds.
double CpuSeconds(pid_t pid)
{
    return playerbench::StatCpu(ReadAll("/proc/" + std::to_string(pid) + "/stat"));
}

// A headless player with the given sink, ready on its port; -1 on failure.
pid_t StartPlayer(const std::string &sink)
{
    setenv("TARNVALE_AHI", sink.c_str(), 1);
    return playerbench::StartPlayer();
}

// The null sink plays in real time; the WAV sink would take a dry ring's
// silence as fast as it comes. The first samples show in the dump.
double PlayerOpenToFirstSample(const std::string &url)
{
    const fs::path dump = WorkDir() / "first.raw";
    std::error_code error;
    fs::remove(dump, error);
    SetDumpFile(WorkDir(), dump.string());
    const pid_t player = StartPlayer("null");
    if (player < 0)
        return -1;
    // This program's own connection, made once before the clock starts.
    exec::PortReply ready;
    if (rexx::SendRexxCommand("TARNVALE", "STATUS", ready, 30s) != exec::PortCallResult::Ok) {
        StopPlayer(player);
        return -1;
    }
    std::atomic<int> rc{-2};
    const auto start = Clock::now();
    // The answer may come before or after the first samples: sent from a
    // thread of its own while this one watches the dump.
    std::thread sender([&rc, &url] {
        exec::PortReply reply;
        rc = rexx::SendRexxCommand("TARNVALE", "OPEN " + url, reply, 30s) == exec::PortCallResult::Ok
                 ? int(reply.rc)
                 : -1;
    });
    double seconds = -1;
    // Until the samples come, or the OPEN fails.
    while (Clock::now() - start < 60s && FileSize(dump) == 0 && (rc.load() == -2 || rc.load() == 0))
        std::this_thread::sleep_for(200us);
    if (FileSize(dump) != 0)
        seconds = std::chrono::duration<double>(Clock::now() - start).count();
    sender.join();
    if (rc.load() != 0) {
        std::fprintf(stderr, "OPEN answered %d\n", rc.load());
        seconds = -1;
    }
    StopPlayer(player);
    SetDumpFile(WorkDir(), "");
    return seconds;
}

double Mpg123OpenToFirstSample(const std::string &url)
{
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        return -1;
    const auto start = Clock::now();
    const pid_t pid = Spawn({"/usr/bin/mpg123", "-q", "-s", url}, -1, pipeFds[1]);
    close(pipeFds[1]);
    double seconds = -1;
    pollfd p{pipeFds[0], POLLIN, 0};
    char byte = 0;
    if (poll(&p, 1, 60000) > 0 && read(pipeFds[0], &byte, 1) == 1)
        seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // Closed first: mpg123 would wait on the full pipe for good.
    close(pipeFds[0]);
    kill(pid, SIGKILL);
    WaitExit(pid);
    return seconds;
}

double PlayerStreamCpu(const std::string &url, int seconds)
{
    const pid_t player = StartPlayer("null");
    if (player < 0)
        return -1;
    const double before = CpuSeconds(player);
    const auto start = Clock::now();
    double used = -1;
    if (Rx("OPEN " + url) == 0) {
        std::this_thread::sleep_until(start + std::chrono::seconds(seconds));
        used = CpuSeconds(player) - before;
    }
    StopPlayer(player);
    return used;
}

double Mpg123StreamCpu(const std::string &url, int seconds)
{
    const auto start = Clock::now();
    const pid_t pid = Spawn({"/usr/bin/mpg123", "-q", "-o", "dummy", url});
    std::this_thread::sleep_until(start + std::chrono::seconds(seconds));
    const double used = CpuSeconds(pid);
    kill(pid, SIGKILL);
    WaitExit(pid);
    return used;
}

double PlayerFileCpu(const std::string &file, int seconds)
{
    setenv("TARNVALE_AHI", "null", 1);
    const pid_t player = playerbench::StartPlayer({file});
    if (player < 0)
        return -1;
    const double before = CpuSeconds(player);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double used = CpuSeconds(player) - before;
    StopPlayer(player);
    return used;
}

// mpg123 on the MP3 from a pipe filled at the file's own rate, a tenth of
// a second at a time, as the station sends it.
double Mpg123PacedCpu(const std::string &mp3, int seconds)
{
    const std::string body = ReadAll(mp3);
    const double bytesPerSecond = double(body.size()) / double(BenchSeconds() + 20);
    int fds[2];
    if (body.empty() || pipe2(fds, O_CLOEXEC) != 0)
        return -1;
    const pid_t pid = Spawn({"/usr/bin/mpg123", "-q", "-o", "dummy", "-"}, fds[0]);
    close(fds[0]);
    const auto start = Clock::now();
    std::size_t at = 0;
    bool ok = true;
    while (ok && Clock::now() - start < std::chrono::seconds(seconds)) {
        const double due = std::chrono::duration<double>(Clock::now() - start).count() + 0.1;
        const auto want = std::min(body.size(), std::size_t(due * bytesPerSecond));
        while (ok && at < want) {
            const ssize_t n = write(fds[1], body.data() + at, want - at);
            ok = n > 0;
            at += ok ? std::size_t(n) : 0;
        }
        std::this_thread::sleep_for(100ms);
    }
    const double used = CpuSeconds(pid);
    close(fds[1]);
    kill(pid, SIGKILL);
    WaitExit(pid);
    return used;
}

// An Xvfb of our own on a free display number; its pid, -1 on failure.
bool Ready(benchmark::State &state, const Station &station)
{
    if (StationBody().empty() || !station.Ok()) {
        state.SkipWithError("no station (sox, lame, loopback)");
        return false;
    }
    if (access("/usr/bin/mpg123", X_OK) != 0) {
        state.SkipWithError("mpg123 is not installed");
        return false;
    }
    return true;
}

void OpenToFirstSample(benchmark::State &state)
{
    Station station;
    if (!Ready(state, station))
        return;
    double player = 0, reference = 0;
    for (auto _ : state) {
        player += PlayerOpenToFirstSample(station.Url());
        reference += Mpg123OpenToFirstSample(station.Url());
    }
    const double n = double(state.iterations());
    state.counters["tarnvale_s"] = player / n;
    state.counters["mpg123_s"] = reference / n;
    state.counters["ratio"] = player / reference;
}

void StreamCpu(benchmark::State &state)
{
    Station station;
    if (!Ready(state, station))
        return;
    const int seconds = BenchSeconds();
    double player = 0, reference = 0;
    for (auto _ : state) {
        player += PlayerStreamCpu(station.Url(), seconds);
        reference += Mpg123StreamCpu(station.Url(), seconds);
    }
    const double n = double(state.iterations());
    state.counters["seconds"] = seconds;
    state.counters["tarnvale_cpu_s"] = player / n;
    state.counters["mpg123_cpu_s"] = reference / n;
    state.counters["ratio"] = player / reference;
}

void FileCpu(benchmark::State &state, const std::string &kind)
{
    const std::string file = LocalFile(kind);
    const std::string mp3 = LocalFile("mp3");
    if (file.empty() || access("/usr/bin/mpg123", X_OK) != 0) {
        state.SkipWithError("no file (sox, lame) or no mpg123");
        return;
    }
    const int seconds = BenchSeconds();
    double player = 0, reference = 0;
    for (auto _ : state) {
        player += PlayerFileCpu(file, seconds);
        reference += Mpg123PacedCpu(mp3, seconds);
    }
    const double n = double(state.iterations());
    state.counters["seconds"] = seconds;
    state.counters["tarnvale_cpu_s"] = player / n;
    state.counters["mpg123_cpu_s"] = reference / n;
    state.counters["ratio"] = player / reference;
    state.counters["core_pct"] = player / n / seconds * 100;
}

void FileCpuWav(benchmark::State &state) { FileCpu(state, "wav"); }
void FileCpuMp3(benchmark::State &state) { FileCpu(state, "mp3"); }

// A child that does nothing but sleep to an 18 Hz deadline.
pid_t StartSleeper()
{
    const pid_t pid = fork();
    if (pid != 0)
        return pid;
    timespec next{};
    clock_gettime(CLOCK_MONOTONIC, &next);
    for (;;) {
        next.tv_nsec += 1000000000L / 18;
        if (next.tv_nsec >= 1000000000L) {
            next.tv_nsec -= 1000000000L;
            ++next.tv_sec;
        }
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
    }
}

// What an 18 Hz animation of 18 x 18 frames costs at least: a child that
// sleeps to the deadline, puts the next frame on the root window of the
// given display and sends it. -1 when Xlib cannot be had.
pid_t StartBareAnimator(const std::string &display)
{
    // Mapped before the fork: the child only calls it.
    const sdl::X11Functions *x = sdl::LoadX11();
    if (x == nullptr)
        return -1;
    const pid_t pid = fork();
    if (pid != 0)
        return pid;
    Display *dpy = x->XOpenDisplay(display.c_str());
    if (dpy == nullptr)
        _exit(1);
    const ::Window root = DefaultRootWindow(dpy);
    GC gc = x->XCreateGC(dpy, root, 0, nullptr);
    constexpr int kFrames = 36, kSide = 18;
    static uint32_t pixels[kFrames][kSide * kSide];
    XImage *images[kFrames];
    for (int f = 0; f < kFrames; ++f) {
        // A bar filling up: each frame unlike the one before.
        for (int i = 0; i < kSide * kSide; ++i)
            pixels[f][i] = i < (f + 1) * 9 ? 0xFF3584E4u : 0xFFF6F5F4u;
        images[f] = x->XCreateImage(dpy, DefaultVisual(dpy, DefaultScreen(dpy)), 24, ZPixmap, 0,
                                    reinterpret_cast<char *>(pixels[f]), kSide, kSide, 32, kSide * 4);
        if (images[f] == nullptr)
            _exit(1);
    }
    timespec next{};
    clock_gettime(CLOCK_MONOTONIC, &next);
    for (int f = 0;; f = (f + 1) % kFrames) {
        next.tv_nsec += 1000000000L / 18;
        if (next.tv_nsec >= 1000000000L) {
            next.tv_nsec -= 1000000000L;
            ++next.tv_sec;
        }
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
        x->XPutImage(dpy, root, gc, images[f], 0, 0, 247, 89, kSide, kSide);
        x->XFlush(dpy);
    }
}

// The skinned interface as a first start shows it, stopped, on a real X
// server; the player's and the server's share of one core.
void SkinnedStopped(benchmark::State &state)
{
    if (WorkDir().empty()) {
        state.SkipWithError("no work directory");
        return;
    }
    const int seconds = BenchSeconds();
    double player = 0, server = 0, playerRun = 0, serverRun = 0, sleeperRun = 0, bareRun = 0, bareServerRun = 0;
    for (auto _ : state) {
        std::string display;
        const pid_t xvfb = StartXvfb(display);
        if (xvfb < 0) {
            state.SkipWithError("Xvfb did not start");
            return;
        }
        setenv("DISPLAY", display.c_str(), 1);
        setenv("TARNVALE_DISPLAY", "sdl", 1);
        setenv("TARNVALE_AHI", "null", 1);
        const pid_t pid = playerbench::StartPlayer();
        if (pid >= 0) {
            // The windows open and settle first.
            std::this_thread::sleep_for(3s);
            const pid_t sleeper = StartSleeper();
            std::string bareDisplay;
            const pid_t bareXvfb = StartXvfb(bareDisplay);
            const pid_t bare = bareXvfb >= 0 ? StartBareAnimator(bareDisplay) : -1;
            // The animator's connection made and its frames sent once.
            std::this_thread::sleep_for(1s);
            const double p0 = CpuSeconds(pid), x0 = CpuSeconds(xvfb);
            const double pr0 = playerbench::RunSeconds(pid), xr0 = playerbench::RunSeconds(xvfb);
            const double sr0 = playerbench::RunSeconds(sleeper);
            const double br0 = bare >= 0 ? playerbench::RunSeconds(bare) : 0;
            const double bxr0 = bare >= 0 ? playerbench::RunSeconds(bareXvfb) : 0;
            std::this_thread::sleep_for(std::chrono::seconds(seconds));
            player += CpuSeconds(pid) - p0;
            server += CpuSeconds(xvfb) - x0;
            playerRun += playerbench::RunSeconds(pid) - pr0;
            serverRun += playerbench::RunSeconds(xvfb) - xr0;
            sleeperRun += playerbench::RunSeconds(sleeper) - sr0;
            if (bare >= 0) {
                bareRun += playerbench::RunSeconds(bare) - br0;
                bareServerRun += playerbench::RunSeconds(bareXvfb) - bxr0;
                kill(bare, SIGKILL);
                WaitExit(bare);
            }
            if (bareXvfb >= 0) {
                kill(bareXvfb, SIGTERM);
                WaitExit(bareXvfb);
            }
            kill(sleeper, SIGKILL);
            WaitExit(sleeper);
            StopPlayer(pid);
        }
        setenv("TARNVALE_DISPLAY", "headless", 1);
        unsetenv("DISPLAY");
        kill(xvfb, SIGTERM);
        WaitExit(xvfb);
        if (pid < 0) {
            state.SkipWithError("the player did not start");
            return;
        }
    }
    const double n = double(state.iterations());
    state.counters["seconds"] = seconds;
    state.counters["tarnvale_cpu_s"] = player / n;
    state.counters["core_pct"] = player / n / seconds * 100;
    state.counters["xvfb_core_pct"] = server / n / seconds * 100;
    state.counters["run_core_pct"] = playerRun / n / seconds * 100;
    state.counters["xvfb_run_core_pct"] = serverRun / n / seconds * 100;
    state.counters["together_run_core_pct"] = (playerRun + serverRun) / n / seconds * 100;
    state.counters["sleep_run_core_pct"] = sleeperRun / n / seconds * 100;
    if (bareRun > 0) {
        state.counters["bare_run_core_pct"] = bareRun / n / seconds * 100;
        state.counters["bare_xvfb_run_core_pct"] = bareServerRun / n / seconds * 100;
        state.counters["bare_together_run_core_pct"] = (bareRun + bareServerRun) / n / seconds * 100;
        state.counters["vs_bare"] = (playerRun + serverRun) / (bareRun + bareServerRun);
    }
}

BENCHMARK(OpenToFirstSample)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(StreamCpu)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

} // namespace
BENCHMARK(FileCpuWav)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(FileCpuMp3)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(SkinnedStopped)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
