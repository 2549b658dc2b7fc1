// What the benchmarks that run the whole player share: private directories
// for a run, starting programs without a shell, rx, the dump file of the
// samples handed to the audio device.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace playerbench {

namespace fs = std::filesystem;

// The build's bin/: the player and rx beside this program.
inline fs::path ProgramDir() { return fs::read_symlink("/proc/self/exe").parent_path(); }

// Starts argv (a path, or a name looked up in PATH) with standard input
// from inFd and output to outFd (each /dev/null when -1).
inline pid_t Spawn(const std::vector<std::string> &argv, int inFd = -1, int outFd = -1)
{
    const pid_t pid = fork();
    if (pid != 0)
        return pid;
    const int null = open("/dev/null", O_RDWR);
    dup2(inFd >= 0 ? inFd : null, 0);
    dup2(outFd >= 0 ? outFd : null, 1);
    dup2(null, 2);
    std::vector<char *> args;
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
}

inline int WaitExit(pid_t pid)
{
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// One command to the running player's port; rx's exit code.
inline int Rx(const std::string &command)
{
    return WaitExit(Spawn({(ProgramDir() / "rx").string(), "TARNVALE", command}));
}

// The player's dump of the samples it hands to the audio device, named by
// the ENV: variable TARNVALE_DUMPFILE of the run in root; "" names none.
inline void SetDumpFile(const fs::path &root, const std::string &path)
{
    const fs::path envarc = root / "cfg" / "tarnvale" / "TARNVALE_DUMPFILE";
    const fs::path env = root / "rt" / "tarnvale" / "env" / "TARNVALE_DUMPFILE";
    std::error_code error;
    fs::remove(env, error);
    fs::remove(envarc, error);
    if (path.empty())
        return;
    // ENV: is filled from ENVARC: only when it is made.
    for (const fs::path &file : {envarc, env}) {
        fs::create_directories(file.parent_path());
        fs::permissions(file.parent_path(), fs::perms::owner_all);
        std::ofstream(file) << path;
    }
}

inline std::uintmax_t FileSize(const fs::path &path)
{
    std::error_code error;
    const std::uintmax_t size = fs::file_size(path, error);
    return error ? 0 : size;
}

// Time on a CPU of a process's live threads, in seconds, from the
// scheduler (/proc/<pid>/task/*/schedstat, nanoseconds). A program that
// wakes briefly many times a second is charged whole 10 ms clock ticks now
// and then in its stat line; this is what it really ran.
inline double RunSeconds(pid_t pid)
{
    double total = 0;
    std::error_code error;
    for (const auto &entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::ifstream in(entry.path() / "schedstat");
        unsigned long long ns = 0;
        if (in >> ns)
            total += double(ns) / 1e9;
    }
    return total;
}

// utime + stime in seconds from a /proc stat line (process or thread).
inline double StatCpu(const std::string &stat)
{
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream in(stat.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && in >> field; ++i) {
        if (i == 14)
            utime = std::stoull(field);
        if (i == 15)
            stime = std::stoull(field);
    }
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

// A headless player with the given files, ready on its port; -1 on failure.
inline pid_t StartPlayer(const std::vector<std::string> &files = {})
{
    std::vector<std::string> argv = {(ProgramDir() / "Tarnvale").string()};
    argv.insert(argv.end(), files.begin(), files.end());
    const pid_t pid = Spawn(argv);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < end) {
        if (Rx("STATUS") == 0)
            return pid;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(pid, SIGKILL);
    WaitExit(pid);
    return -1;
}

inline void StopPlayer(pid_t pid)
{
    if (Rx("QUIT") != 0)
        kill(pid, SIGTERM);
    WaitExit(pid);
}

// The player's children (the editor a first start opens) from its threads'
// lists; /proc/<pid>/task/<tid>/children.
inline std::vector<pid_t> ChildrenOf(pid_t pid)
{
    std::vector<pid_t> children;
    std::error_code error;
    for (const auto &task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::ifstream in(task.path() / "children");
        for (pid_t child = 0; in >> child;)
            children.push_back(child);
    }
    return children;
}

// A first start in the run's directories, so that every later start reads
// the settings a first start writes, as every user's does. The editor that
// a first start opens is ended with the player.
inline bool RunFirstStart()
{
    const char *sink = std::getenv("TARNVALE_AHI");
    const std::string keptSink = sink != nullptr ? sink : "";
    setenv("TARNVALE_AHI", "null", 1);
    const pid_t pid = StartPlayer();
    if (sink != nullptr)
        setenv("TARNVALE_AHI", keptSink.c_str(), 1);
    else
        unsetenv("TARNVALE_AHI");
    if (pid < 0)
        return false;
    // The editor is started after the first pass of the main loop.
    std::vector<pid_t> editors;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (editors.empty() && std::chrono::steady_clock::now() < end) {
        editors = ChildrenOf(pid);
        if (editors.empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    StopPlayer(pid);
    for (pid_t editor : editors) {
        kill(editor, SIGTERM);
        // Not a child of ours: its end is seen in /proc.
        for (int i = 0; i < 500 && kill(editor, 0) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// A private run directory "<TMPDIR>/<name>.XXXXXX" with the runtime,
// configuration and temporary directories the player, rx and the peers
// inherit, headless; with savedConfig a first start runs in it first
// (RunFirstStart), so that no measured start is a first start and all read
// a first start's settings. Empty when it cannot be made.
inline fs::path MakeRunDirs(const std::string &name, bool savedConfig)
{
    // The TMPDIR this program was given: a run points TMPDIR into its own
    // directory, which a benchmark removes at its end, so a later run (the
    // next repetition) must not be made inside it.
    static const std::string baseTmp = [] {
        const char *tmp = std::getenv("TMPDIR");
        return std::string(tmp != nullptr ? tmp : "/tmp");
    }();
    std::string pattern = baseTmp + "/" + name + ".XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr)
        return {};
    const fs::path root = pattern;
    for (const char *sub : {"rt", "cfg/tarnvale", "tmp"})
        fs::create_directories(root / sub);
    fs::permissions(root / "rt", fs::perms::owner_all);
    setenv("XDG_RUNTIME_DIR", (root / "rt").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root / "cfg").c_str(), 1);
    setenv("TMPDIR", (root / "tmp").c_str(), 1);
    setenv("TARNVALE_DISPLAY", "headless", 1);
    if (savedConfig && !RunFirstStart())
        return {};
    return root;
}

// An Xvfb of its own (1024x768x24, no TCP); its pid and display name
// (":N"), or -1.
inline pid_t StartXvfb(std::string &display)
{
    int fds[2];
    if (pipe2(fds, 0) != 0)
        return -1;
    const pid_t pid = Spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1024x768x24", "-nolisten",
                             "tcp"});
    close(fds[1]);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    char c = 0;
    while (poll(&p, 1, 10000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(fds[0]);
    if (number.empty()) {
        kill(pid, SIGKILL);
        WaitExit(pid);
        return -1;
    }
    display = ":" + number;
    return pid;
}

// Sets key = value in the run's saved settings (ENVARC: and ENV:), as the
// editor would save it; false when no settings file is there.
inline bool SetSavedSetting(const fs::path &root, const std::string &key, const std::string &value)
{
    bool found = false;
    for (const fs::path &file :
         {root / "cfg" / "tarnvale" / "Tarnvale.prefs", root / "rt" / "tarnvale" / "env" / "Tarnvale.prefs"}) {
        std::ifstream in(file);
        if (!in)
            continue;
        found = true;
        std::string text, line;
        bool set = false;
        while (std::getline(in, line)) {
            if (line.rfind(key + " ", 0) == 0 || line.rfind(key + "=", 0) == 0) {
                line = key + " = " + value;
                set = true;
            }
            text += line + "\n";
        }
        if (!set)
            text += key + " = " + value + "\n";
        in.close();
        std::ofstream(file, std::ios::trunc) << text;
    }
    return found;
}

} // namespace playerbench
