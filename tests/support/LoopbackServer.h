// A small TCP (optionally TLS) server on 127.0.0.1 for network tests. Each
// connection runs a handler on a thread of its own; the server's
// destructor stops and joins them all. Every blocking call here wakes up
// at least every 50 ms to look at the stop flag, so no test can hang on it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;

namespace testsupport {

class LoopbackServer;

// One accepted client, handed to the handler.
class ServerConnection {
public:
    // The request head up to its blank line ("" when the client went or
    // the server stops first).
    std::string ReadRequest();
    // Sends all bytes; false when the client went or the server stops.
    bool Send(std::string_view bytes);
    // Waits until the client closes or the server stops.
    void WaitForClose();
    // Waits ms milliseconds; false when the server stops or the client
    // has gone meanwhile.
    bool Pause(int ms);
    [[nodiscard]] bool Stopping() const;
    [[nodiscard]] int Index() const { return index_; }

private:
    friend class LoopbackServer;
    int Recv(char *buffer, int size); // >0 bytes, 0 closed, -1 timeout
    LoopbackServer *server_ = nullptr;
    int fd_ = -1;
    SSL *ssl_ = nullptr;
    int index_ = 0;
};

// One stretch of a station paced at its bit rate: the bytes up to end, sent
// evenly over seconds (0: at once).
struct PacedStretch {
    std::size_t end;
    double seconds;
};
// Sends bytes stretch by stretch, the first as if begun at start (earlier
// than now puts the station ahead of its listener), waking every stepMs;
// false when the client went or the server stops.
bool SendPaced(ServerConnection &c, std::string_view bytes, const std::vector<PacedStretch> &stretches,
               std::chrono::steady_clock::time_point start, int stepMs);

using ServerHandler = std::function<void(ServerConnection &)>;

class LoopbackServer {
public:
    // certificate and key: PEM files for a TLS server; empty for plain TCP.
    explicit LoopbackServer(ServerHandler handler, const std::string &certificate = {},
                            const std::string &key = {});
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer &) = delete;
    LoopbackServer &operator=(const LoopbackServer &) = delete;

    [[nodiscard]] uint16_t Port() const { return port_; }
    [[nodiscard]] bool Ok() const { return listenFd_ >= 0; }
    // "http://127.0.0.1:port/" + path (or https, or another host name).
    [[nodiscard]] std::string Url(std::string_view path, std::string_view host = "127.0.0.1") const;
    // The request heads received so far, in order.
    [[nodiscard]] std::vector<std::string> Requests() const;
    [[nodiscard]] int Connections() const { return connections_.load(); }
    [[nodiscard]] bool Stopping() const { return stop_.load(); }

private:
    friend class ServerConnection;
    void AcceptLoop();
    void Serve(int fd, int index);

    ServerHandler handler_;
    SSL_CTX *ctx_ = nullptr;
    int listenFd_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    mutable std::mutex lock_;
    std::vector<std::string> requests_;
    std::vector<std::thread> threads_;
    std::thread acceptThread_;
};

// Generated test material, made once per test program in the build tree by
// tools/fixtures/MakeStreamFixtures.sh: "tone.mp3" (MP3, 44.1 kHz stereo,
// 128 kbps), "tone.ogg" (Vorbis), "noise.mp3", "noise.aac" (ADTS),
// "noise.ogg", "noise.opus" (16 s at about 128 kbps each), "link1.ogg",
// "link2.ogg", "link1.opus", "link2.opus" (6 s each at 128 kbps, titled "First Link" and
// "Second Link", serials of their own), "ca.pem", "server.pem"/"server.key" (for
// localhost and 127.0.0.1, signed by ca.pem), "other.pem"/"other.key" (for
// another host, signed by ca.pem). Empty when the tools failed.
const std::string &StreamFixtureDir();

// An ICY body: audio with a metadata block after every interval bytes;
// the n-th block is made by block(n) (its text, padded to a multiple of 16;
// "" gives a zero length byte).
std::string InterleaveIcy(std::string_view audio, std::size_t interval,
                          const std::function<std::string(std::size_t)> &block);

} // namespace testsupport
