// The playlist body of a URL, on a connection of its own: the streaming
// task's record belongs to the stream that may be playing, so nothing here
// goes through it.
#include "player/main/commands/PlaylistUrl.h"

#include "player/core/Helpers.h"
#include "player/core/Semaphores.h"
#include "player/main/tasks/HelperTasks.h"
#include "player/main/commands/StartFiles.h"
#include "player/main/commands/WindowServices.h"
#include "player/playback/HttpHead.h"
#include "player/playback/NetworkStream.h"
#include "player/playback/PlayList.h"
#include "player/playback/PlayListFiles.h"
#include "player/playback/PlayTask.h"
#include "platform/net/Net.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Five redirects allow six requests, as the first one is not a redirect.
constexpr int kMaxRedirects = 5;
constexpr std::size_t kHeadLimit = 16384;
constexpr auto kLookupLimit = 10s;
constexpr auto kConnectLimit = 10s;
constexpr auto kHandshakeLimit = 20s;
// One wait in ReadUntil; fifty in a row without data make about ten seconds of silence.
constexpr auto kReadWait = 200ms;
// A server silent for this many waits in a row is given up on.
constexpr int kIdleWaits = 50;

bool Connect(const StreamUrl &url, net::Connection &connection) noexcept
{
    std::string error;
    std::vector<net::Address> addresses;
    if (net::Resolve(url.host, static_cast<uint16_t>(url.port), kLookupLimit, nullptr, addresses, error) !=
        net::NetStatus::Ok)
        return false;
    if (net::ConnectAddresses(connection, addresses, kConnectLimit, nullptr, error) != net::NetStatus::Ok)
        return false;
    // Plain http is ready once connected; https counts as connected only after the handshake
    // succeeds.
    return !url.https || net::StartTls(connection, url.host, kHandshakeLimit, nullptr, error) == net::NetStatus::Ok;
}

bool SendAll(net::Connection &connection, std::string_view bytes) noexcept
{
    std::size_t sent = 0;
    int idle = 0;
    // A send may take only part of the bytes: if 50 of 120 go out, the next call starts at byte 50
    // with 70 left. Any progress resets the idle count.
    while (sent < bytes.size() && idle < kIdleWaits) {
        const net::IoResult r = net::Send(
            connection, std::span<const uint8_t>(reinterpret_cast<const uint8_t *>(bytes.data()) + sent,
                                                 bytes.size() - sent));
        if (r.status == net::NetStatus::Ok) {
            sent += static_cast<std::size_t>(r.bytes);
            idle = 0;
        } else if (r.status == net::NetStatus::WouldBlock) {
            ++idle;
            // Fifty pauses of 10 ms give up after about half a second without progress; sent is
            // then short and the result false.
            std::this_thread::sleep_for(10ms);
        } else {
            return false;
        }
    }
    return sent == bytes.size();
}

// Reads into data until done(data) holds, the peer ends, the limit is
// reached or the server stays silent. False on a read error.
template <class Done>
bool ReadUntil(net::Connection &connection, std::string &data, std::size_t limit, Done done)
{
    uint8_t buffer[4096];
    int idle = 0;
    while (data.size() < limit && !done(data) && idle < kIdleWaits) {
        // Keeps data from passing the limit: with 14000 of 16384 bytes read, at most 2384 are
        // asked for, not 4096.
        const std::size_t room = std::min(sizeof buffer, limit - data.size());
        const net::IoResult r = net::Receive(connection, std::span<uint8_t>(buffer, room));
        if (r.status == net::NetStatus::Ok) {
            data.append(reinterpret_cast<const char *>(buffer), static_cast<std::size_t>(r.bytes));
            idle = 0;
        } else if (r.status == net::NetStatus::WouldBlock) {
            ++idle;
            (void)net::WaitReadable(connection, kReadWait, nullptr);
        } else {
            // The peer closing is a normal end of data; any other status here is an error.
            return r.status == net::NetStatus::Closed;
        }
    }
    // Also reached when the server fell silent, so true does not mean that done(data) holds; the
    // caller must check the data itself.
    return true;
}

enum class Step { Done, Redirect, Failed };

// Makes one request on one connection, which ends with this call. On failure out may be partly
// filled.
Step FetchOnce(const StreamUrl &url, PlaylistBody &out, std::string &redirect)
{
    net::Connection connection;
    if (!Connect(url, connection))
        return Step::Failed;
    // Asking as HTTP/1.0 rules out a chunked body, so the bytes after the head can be taken as
    // they come. The path is held without its leading slash.
    const std::string request = "GET /" + url.path + " HTTP/1.0\r\nHost: " + url.host +
                                "\r\nUser-Agent: Tarnvale/3\r\nAccept: */*\r\n\r\n";
    if (!SendAll(connection, request))
        return Step::Failed;
    std::string data;
    if (!ReadUntil(connection, data, kHeadLimit,
                   [](const std::string &d) { return FindHeadEnd(d) != std::string::npos; }))
        return Step::Failed;
    const std::size_t headEnd = FindHeadEnd(data);
    if (headEnd == std::string::npos)
        return Step::Failed;
    const std::string_view head = std::string_view(data).substr(0, headEnd);
    switch (ClassifyAnswer(head)) {
    case HttpAnswer::Redirect:
        // A missing or unusable location leaves redirect empty, which counts as a failure.
        if (const auto location = FindHeadField(head, "location:"))
            redirect = ResolveLocation(url, *location);
        return redirect.empty() ? Step::Failed : Step::Redirect;
    case HttpAnswer::Ok:
        break;
    case HttpAnswer::Unauthorised:
    case HttpAnswer::Other:
        return Step::Failed;
    }
    out.kind = ContentKindOfHead(head, nullptr);
    // Tested before the rest of the body is read, so an endless audio stream is not collected as
    // text.
    if (!IsPlaylistKind(out.kind))
        return Step::Failed;
    // The length a server gives only ends the read early; the body grows
    // with what arrives and never past the cap.
    const uint64_t length = ReadHeadFigures(head).contentLength;
    // A length of 300 gives 300, 2000000 gives the cap of 1048576, and 0, meaning no usable
    // length, also gives the cap.
    const std::size_t limit = length > 0 ? static_cast<std::size_t>(std::min<uint64_t>(length, kPlaylistBodyCap))
                                         : kPlaylistBodyCap;
    // The head's last read may already have brought the start of the body. With a length of 300
    // and 500 bytes here, the last 200 are dropped.
    out.text = data.substr(headEnd);
    if (out.text.size() > limit)
        out.text.resize(limit);
    if (!ReadUntil(connection, out.text, limit, [](const std::string &) { return false; }))
        return Step::Failed;
    // A body cut at the cap ends with a part of an entry: it goes.
    if (out.text.size() >= kPlaylistBodyCap && (length == 0 || length > kPlaylistBodyCap)) {
        // Keeps everything up to the last line break: "a\nb\nht" becomes "a\nb\n". Without a line
        // break nothing is kept.
        const std::size_t end = out.text.rfind('\n');
        out.text.resize(end == std::string::npos ? 0 : end + 1);
    }
    // Taken from the URL of this request, so after a redirect relative entries follow the final
    // address.
    out.base = PlaylistBaseUrl(url);
    return Step::Done;
}

bool IsStationEntry(const PlaylistEntry &entry) noexcept
{
    StreamUrl split;
    // The split parts are not used; the call only tests that the URL can be taken apart.
    return IsURL(entry.path.c_str()) && !IsRexxName(entry.path.c_str()) && SplitStreamUrl(entry.path, split);
}

} // namespace

bool FetchPlaylistBody(std::string_view url, PlaylistBody &out) noexcept
{
    try {
        StreamUrl current;
        if (!SplitStreamUrl(url, current))
            return false;
        for (int redirects = 0; redirects <= kMaxRedirects; ++redirects) {
            std::string next;
            // Clears what an earlier hop may have left in out.
            out = PlaylistBody{};
            switch (FetchOnce(current, out, next)) {
            case Step::Done:
                return true;
            case Step::Failed:
                return false;
            case Step::Redirect:
                if (!SplitStreamUrl(next, current))
                    return false;
                // Leaves only the switch; the loop goes on with the new current URL.
                break;
            }
        }
    } catch (...) {
    }
    return false;
}

bool ReadPlaylistUrl(Playlist &list, const char *url, bool replace) noexcept
{
    // Cleared first, so that each early return leaves it 0; it is set only once entries have gone
    // into the list.
    ListFiles.ListFromFile = 0;
    if (url == nullptr)
        return false;
    PlaylistBody body;
    if (!FetchPlaylistBody(url, body))
        return false;
    // Parsing and filtering work on a private list, so the player's list needs no lock yet and
    // stays untouched if nothing usable remains, even with replace.
    std::unique_ptr<Playlist> parsed = NewEntryList();
    if (!parsed)
        return false;
    (void)ParsePlaylistBody(*parsed, body.kind, body.base.c_str(), body.text);
    std::erase_if(parsed->entries, [](const EntryPtr &entry) { return !IsStationEntry(*entry); });
    if (parsed->entries.empty())
        return false;
    PostponeScan();
    ObtainListGuard();
    {
        // The inner block ends this hold before the list guard is released.
        PlaylistHold hold;
        if (replace)
            FreeAllEntries(list);
        for (EntryPtr &entry : parsed->entries)
            (void)AppendEntry(list, std::move(entry));
        ListFiles.ListFromFile = 1;
        // The playback words describe the player's own list only. When entries are added without
        // replace, the count grows and the current entry stays.
        if (&list == Playback.List.load()) {
            Playback.EntryCount = static_cast<uint32_t>(CountEntries(list));
            if (replace) {
                Playback.CurrentIndex = 1;
                SetCurrentEntry(list, 1);
            }
        }
    }
    ReleaseListGuard();
    // A new count can change the menu: going from entry 1 of 1 to 1 of 4 enables Next.
    UpdateMenuStates();
    return true;
}
