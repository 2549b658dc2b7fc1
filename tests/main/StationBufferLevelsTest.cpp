// Loopback stations played by the play task with the draw task beside it:
// a station that stops sending for longer than its ring holds stays the
// entry playing, silent and shown as stalled meanwhile, and plays on by
// itself once the ring has refilled; a chained Ogg station shows the title
// of each of its links as it comes, on the same connection, and its time
// goes on across a link change whose header pages are many rings' worth;
// Ogg header packets larger than the prebuffer play, up to a cap, and a
// header read that holds more than the cap ends at once; a station that
// goes on in another codec, after a whole page or in one, ends with a
// message, and its recording ends there, whole; a station with a stream of
// the other codec multiplexed beside the played one plays; a recording that
// cannot start says so in the title's places, whatever titles the station
// sends, until the recording is switched off.
#include "PlaybackTestSupport.h"
#include "support/HeldPlayerScreen.h"

#include "platform/gui/GuiInternal.h"
#include "player/core/CatalogIds.h"
#include "player/core/MainServices.h"
#include "player/decoders/AacSupport.h"
#include "player/decoders/SpectrumAnalysis.h"
#include "player/main/commands/PlayerWindows.h"
#include "player/main/state/StreamTexts.h"
#include "player/main/state/TrackInfoTexts.h"
#include "player/main/tasks/DrawTask.h"
#include "player/main/tasks/Resources.h"
#include "player/playback/NetworkStream.h"
#include "player/playback/OggPages.h"
#include "player/playback/OggStationHeaders.h"
#include "player/playback/StreamSupportInternal.h"
#include "player/skin/SkinState.h"
#include "support/LoopbackServer.h"
#include "support/OggPageWriter.h"
#include "support/RequiredTools.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace std::chrono_literals;
using testsupport::LoopbackServer;
using testsupport::ServerConnection;

// Only against a hang, for a loaded machine.
constexpr auto kStationLimit = 60s;
// The noise fixtures are this long; a station sends them at their own
// rate, size / length bytes a second, a tenth of a second at a time.
constexpr std::size_t kNoiseSeconds = 16;
constexpr int kStepMs = 100;
// Played before the station pauses, past the prebuffer.
constexpr uint32_t kPlayedBeforePauseMs = 2000;

struct StationKind {
    const char *name;
    const char *file;        // in the stream fixtures
    const char *contentType;
    StreamContentKind kind;
    bool icy;                // metadata blocks in the body, titled
    bool torn;               // a chain's first link cut off in a page
};

void PrintTo(const StationKind &kind, std::ostream *out) { *out << kind.name; }
std::string KindName(const testing::TestParamInfo<StationKind> &info) { return info.param.name; }

constexpr std::size_t kStationIcyInterval = 8000;

class StationPlayback : public playbacktest::PlaybackRun {
protected:
    void SetUp() override
    {
        PlaybackRun::SetUp();
        ResetStreamState();
        // The track's error outlives an open: an earlier test's would stay.
        ClearTrackError(PlayTrackInfo);
        ASSERT_TRUE(CreateWindowLock());
        ASSERT_TRUE(CreateDisplayLock());
        ASSERT_TRUE(AllocateAnalysisBuffers(Playback.PlayBufFactor));
        SetDrawTaskRate(50);
        // ADTS stations decode through the AAC library, opened as at start-up.
        ASSERT_TRUE(OpenFaad());
        fixtures_ = testsupport::StreamFixtureDir();
        ASSERT_FALSE(fixtures_.empty()) << "fixture tools failed";
    }

    void TearDown() override
    {
        StopTasks();
        ResetStreamState();
        PlaybackRun::TearDown();
        FreeAnalysisBuffers();
        FreeDisplayLock();
        FreeWindowLock();
        SetDrawTaskRate(18);
        CloseFaad();
    }

    // The station released, the draw and play tasks and the stream ended.
    void StopTasks()
    {
        release_ = true;
        StopDrawTask();
        SendPlayCommand(PlayCommandCode::Stop, 0);
        SendPlayCommand(PlayCommandCode::Close, 0);
        StopPlayTask();
        StopHttpStream();
    }

    // Opens entry 1 and starts the output, as the main process does.
    void OpenAndPlay()
    {
        ASSERT_TRUE(StartDrawTask());
        ASSERT_TRUE(StartPlayTask(Config.Current));
        Playback.CurrentIndex = 1;
        SendPlayCommand(PlayCommandCode::Open, 0);
        ASSERT_NE(exec::WaitFor(1u << openDoneBit_, testsupport::HangLimit(kStationLimit)), 0u);
        ASSERT_EQ(PlayGlobals.EntryOpen.load(), 1);
        EXPECT_EQ(GetStreamBufferLevel(), 4);
        Playback.PlayState = kPlayPlaying;
        // The draw task rested while nothing played; the main process
        // wakes it with the new state.
        WakeDrawTaskIfResting();
        SendPlayCommand(PlayCommandCode::Start, 0);
    }

    // Plays a station that sends its whole answer at once, on a fast
    // clock: for what it plays, not for its pace.
    void PlaySentAtOnce(const std::string &answer, std::string_view path)
    {
        station_.emplace([answer](ServerConnection &c) {
            if (!c.ReadRequest().empty() && c.Send(answer))
                c.WaitForClose();
        });
        PlayOnAFastClock();
        AddEntry(station_->Url(path));
        OpenAndPlay();
    }

    // The request bits posted so far, kept across looks.
    uint32_t Requests()
    {
        requests_ |= TakeMainRequests();
        return requests_;
    }
    bool TrackFinished() { return (Requests() & (1u << kRequestTrackFinished)) != 0; }

    std::string EntryError()
    {
        PlaylistHold hold;
        return std::string(EntryErrorText(*list_->entries[0]));
    }

    // The entry ends, its error saying the stream's format is not played.
    void ExpectEndsUnsupported()
    {
        EXPECT_TRUE(testsupport::Eventually([&] { return TrackFinished(); }, kStationLimit))
            << "at " << PlayGlobals.PlayPositionMs.load() << " ms, level " << GetStreamBufferLevel();
        EXPECT_EQ(GetTrackError(PlayTrackInfo), TrackError::Unsupported);
        const std::string error = EntryError();
        EXPECT_EQ(error.rfind("[Unsupported stream format!] ", 0), 0u) << error;
    }

    // How often the draw task has shown the stalled note so far.
    static std::size_t StalledNotes()
    {
        const std::vector<std::string> notes = WindowSpyStreamNotes();
        const std::string stalled = CatalogText(kMsgStalled, "Data transfer stalled...");
        return static_cast<std::size_t>(std::count(notes.begin(), notes.end(), stalled));
    }

    std::string fixtures_;
    std::optional<LoopbackServer> station_;
    uint32_t requests_ = 0;
    // Set by the test when the station is to stop sending for a while.
    std::atomic<bool> pause_{false};
    // Set by the test when the station may go on after its pause.
    std::atomic<bool> release_{false};
    // The station has sent everything before its pause and sends nothing
    // until released: longer than its ring holds, as the stall shows.
    std::atomic<bool> pausing_{false};
};

class StationStall : public StationPlayback, public testing::WithParamInterface<StationKind> {};

TEST_P(StationStall, AStationThatPausesStallsAndPlaysOn)
{
    const StationKind &kind = GetParam();
    const std::string audio = testsupport::ReadFile(fixtures_ + "/" + kind.file);
    ASSERT_GT(audio.size(), 100000u);
    std::string head = std::string("ICY 200 OK\r\nicy-name: Loop Radio\r\ncontent-type: ") + kind.contentType + "\r\n";
    std::string body = audio;
    if (kind.icy) {
        head += "icy-metaint: " + std::to_string(kStationIcyInterval) + "\r\n";
        body = testsupport::InterleaveIcy(audio, kStationIcyInterval, [](std::size_t n) {
            return "StreamTitle='Part " + std::to_string(n) + "';";
        });
    }
    head += "\r\n";
    // The station sends at the stream's own rate, a tenth of a second at a
    // time on its own clock, as a live source does; it stops when told and
    // goes on when released. With the output playing in real time, its
    // ring then holds about the prebuffer target, so a pause runs it dry
    // below the low-water mark within (target - low-water mark) / rate.
    const std::size_t rate = body.size() / kNoiseSeconds;
    LoopbackServer server([&](ServerConnection &c) {
        if (c.ReadRequest().empty() || !c.Send(head))
            return;
        // Sends from `sent` on at the rate, until the body is out or the
        // pause is asked for; false when the client went.
        std::size_t sent = 0;
        const auto sendPaced = [&](const std::atomic<bool> &until) {
            const auto start = std::chrono::steady_clock::now();
            const std::size_t from = sent;
            while (sent < body.size() && !until) {
                const std::chrono::duration<double> since = std::chrono::steady_clock::now() - start;
                const std::size_t due = std::min(body.size(), from + static_cast<std::size_t>(rate * since.count()));
                if (due > sent && !c.Send(body.substr(sent, due - sent)))
                    return false;
                sent = std::max(sent, due);
                if (!c.Pause(kStepMs))
                    return false;
            }
            return true;
        };
        if (!sendPaced(pause_))
            return;
        pausing_ = true;
        while (!release_)
            if (!c.Pause(20))
                return;
        const std::atomic<bool> never{false};
        if (sendPaced(never))
            c.WaitForClose();
    });
    AddEntry(server.Url("live"));
    OpenAndPlay();
    ASSERT_EQ(PlayGlobals.StreamKind.load(), static_cast<uint32_t>(kind.kind));

    // Once it has played a while and its ring is above the marks (the
    // decoder's first reads may take it below them for a moment), the
    // station stops sending.
    ASSERT_TRUE(testsupport::Eventually(
        [&] {
            return (PlayGlobals.PlayPositionMs.load() >= kPlayedBeforePauseMs && GetStreamBufferLevel() == 4) ||
                   TrackFinished();
        },
        kStationLimit))
        << "at " << PlayGlobals.PlayPositionMs.load() << " ms, fill " << StreamFillLevel() << ", level "
        << GetStreamBufferLevel();
    ASSERT_FALSE(TrackFinished());
    const std::size_t notesBefore = StalledNotes();
    pause_ = true;

    // The ring runs dry: silent buffers, the stalled note, no end.
    ASSERT_TRUE(testsupport::Eventually(
        [&] { return (pausing_ && GetStreamBufferLevel() < 4 && StalledNotes() > notesBefore) || TrackFinished(); },
        kStationLimit))
        << "level " << GetStreamBufferLevel() << ", fill " << StreamFillLevel() << ", at "
        << PlayGlobals.PlayPositionMs.load() << " ms, pausing " << pausing_.load();
    ASSERT_FALSE(TrackFinished()) << "the stall ended the track";
    EXPECT_EQ(PlayGlobals.TrackAtEnd.load(), 0);
    EXPECT_LT(StreamFillLevel(), StreamLowWaterMark());
    const uint32_t stalledAt = PlayGlobals.PlayPositionMs.load();

    // The station goes on: decoded samples come again by themselves.
    release_ = true;
    EXPECT_TRUE(testsupport::Eventually(
        [&] {
            return (GetStreamBufferLevel() == 4 && PlayGlobals.PlayPositionMs.load() >= stalledAt + 1000) ||
                   TrackFinished();
        },
        kStationLimit))
        << PlayGlobals.PlayPositionMs.load() << " ms after " << stalledAt << ", level " << GetStreamBufferLevel()
        << ", fill " << StreamFillLevel();
    EXPECT_FALSE(TrackFinished());
    EXPECT_EQ(Playback.CurrentIndex.load(), 1u);
    EXPECT_EQ(PlayGlobals.EntryOpen.load(), 1);
    EXPECT_EQ(Playback.PlayState.load(), kPlayPlaying);
    // The same connection all along.
    EXPECT_EQ(gStream.reconnects.load(), 0);
    EXPECT_EQ(server.Connections(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, StationStall,
    testing::Values(StationKind{"Mp3WithIcy", "noise.mp3", "audio/mpeg", StreamContentKind::Mpeg, true, false},
                    StationKind{"Adts", "noise.aac", "audio/aac", StreamContentKind::Aac, false, false},
                    StationKind{"OggVorbis", "noise.ogg", "audio/ogg", StreamContentKind::Vorbis, false, false},
                    StationKind{"OggOpus", "noise.opus", "audio/ogg", StreamContentKind::Opus, false, false}),
    KindName);

class ChainedStation : public StationPlayback, public testing::WithParamInterface<StationKind> {};

// Two links, each titled in its comments, one after the other on one
// connection: the title line names the first, then the second, also when
// the first was cut off in a page.
TEST_P(ChainedStation, EachLinkShowsItsTitle)
{
    const StationKind &kind = GetParam();
    const std::string first = testsupport::ReadFile(fixtures_ + "/link1." + kind.file);
    const std::string chain = (kind.torn ? testsupport::CutInAPage(first) : first) +
                              testsupport::ReadFile(fixtures_ + "/link2." + kind.file);
    const std::string head = std::string("HTTP/1.0 200 OK\r\nContent-Type: ") + kind.contentType + "\r\n\r\n";
    // The titles, not the pace, are tested: the chain is sent at once and
    // played on a fast clock, well before the station's silence would ask
    // for a reconnect.
    PlaySentAtOnce(head + chain, "chain");
    ASSERT_EQ(PlayGlobals.StreamKind.load(), static_cast<uint32_t>(kind.kind));
    {
        TrackRecordHold hold;
        EXPECT_EQ(TagText(PlayTrackTags, TagField::Title), "First Link");
    }
    // What the main process shows once the open is done.
    UpdateTrackInfoTexts();
    EXPECT_NE(DisplayTitle().find("First Link"), std::string::npos) << DisplayTitle();

    EXPECT_TRUE(testsupport::Eventually([] { return DisplayTitle() == "Second Link"; }, kStationLimit)) << DisplayTitle();
    {
        TrackRecordHold hold;
        EXPECT_EQ(TagText(PlayTrackTags, TagField::Title), "Second Link");
    }
    // The title is set first and then published: the request follows it.
    EXPECT_TRUE(testsupport::Eventually([&] { return (Requests() & (1u << kRequestStreamInfo)) != 0; },
                                        kStationLimit))
        << "the new title is published";
    EXPECT_EQ(Playback.CurrentIndex.load(), 1u);
    EXPECT_EQ(gStream.reconnects.load(), 0);
    EXPECT_EQ(station_->Connections(), 1);
}

INSTANTIATE_TEST_SUITE_P(Kinds, ChainedStation,
                         testing::Values(StationKind{"OggVorbis", "ogg", "audio/ogg", StreamContentKind::Vorbis, false, false},
                                         StationKind{"OggOpus", "opus", "audio/ogg", StreamContentKind::Opus, false, false},
                                         StationKind{"OggVorbisAfterATornPage", "ogg", "audio/ogg",
                                                     StreamContentKind::Vorbis, false, true}),
                         KindName);

struct NextLinkComment {
    const char *name;
    std::size_t bytes; // one comment of this many bytes in the second link, or none
};

void PrintTo(const NextLinkComment &comment, std::ostream *out) { *out << comment.name; }

class ChainedStationPace : public StationPlayback, public testing::WithParamInterface<NextLinkComment> {};

// A chained Vorbis station sent at its own rate, a few seconds ahead (as a
// server's burst puts it), each link's header pages at once as its source
// gives them: however large the next link's header pages are (seven rings
// of them here), they are read in the fill that meets them, so the time
// goes on across the link change. The play task's output never runs short
// for want of the station's bytes: from the first link until seconds into
// the second, the station's buffer level stays 4 (no fill waits for the
// ring, no stall is shown) while the time advances with the real-time
// output.
TEST_P(ChainedStationPace, TheTimeGoesOnAcrossTheLinkChange)
{
    const NextLinkComment &comment = GetParam();
    const std::string dir = dir_.Path().string();
    const std::string first = testsupport::ReadFile(fixtures_ + "/link1.ogg");
    std::string second = testsupport::ReadFile(fixtures_ + "/link2.ogg");
    if (comment.bytes > 0) {
        testsupport::WriteFile(dir + "/comments.txt", "TITLE=Second Link\nCOMMENT=" + std::string(comment.bytes, 'x') + "\n");
        testsupport::WriteFile(dir + "/link2.ogg", second);
        const std::string command = "cd '" + dir + "' && vorbiscomment -w -c comments.txt link2.ogg";
        if (std::system(command.c_str()) != 0)
            TARNVALE_MISSING("a Vorbis link with a large comment from " + testsupport::MissingPrograms({"vorbiscomment"}));
        second = testsupport::ReadFile(dir + "/link2.ogg");
    }
    const auto headerEnd = [](const std::string &link) {
        std::size_t end = 0;
        EXPECT_EQ(ScanOggHeaders({reinterpret_cast<const uint8_t *>(link.data()), link.size()}, &end),
                  OggHeaderScan::Complete);
        return end;
    };
    // The fixture's links are six seconds long each.
    constexpr double kLinkSeconds = 6;
    constexpr double kLeadSeconds = 3;
    const std::string chain = first + second;
    const std::vector<testsupport::PacedStretch> stretches = {{headerEnd(first), 0},
                                                              {first.size(), kLinkSeconds},
                                                              {first.size() + headerEnd(second), 0},
                                                              {chain.size(), kLinkSeconds}};
    const std::string head = "HTTP/1.0 200 OK\r\nContent-Type: audio/ogg\r\n\r\n";
    LoopbackServer server([&](ServerConnection &c) {
        if (c.ReadRequest().empty() || !c.Send(head))
            return;
        const auto start = std::chrono::steady_clock::now() -
                           std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                               std::chrono::duration<double>(kLeadSeconds));
        if (!testsupport::SendPaced(c, chain, stretches, start, kStepMs))
            return;
        c.WaitForClose();
    });
    AddEntry(server.Url("chain"));
    OpenAndPlay();
    ASSERT_EQ(PlayGlobals.StreamKind.load(), static_cast<uint32_t>(StreamContentKind::Vorbis));
    const std::size_t notesBefore = StalledNotes();
    int lowestLevel = 4;
    uint32_t lowAt = 0;
    const auto intoTheSecondLink = static_cast<uint32_t>((kLinkSeconds + 3) * 1000);
    EXPECT_TRUE(testsupport::Eventually(
        [&] {
            const int level = GetStreamBufferLevel();
            if (level < lowestLevel) {
                lowestLevel = level;
                lowAt = PlayGlobals.PlayPositionMs.load();
            }
            return (DisplayTitle() == "Second Link" && PlayGlobals.PlayPositionMs.load() >= intoTheSecondLink) ||
                   TrackFinished();
        },
        kStationLimit))
        << DisplayTitle() << " at " << PlayGlobals.PlayPositionMs.load() << " ms";
    EXPECT_FALSE(TrackFinished());
    EXPECT_EQ(lowestLevel, 4) << "at " << lowAt << " ms";
    EXPECT_EQ(StalledNotes(), notesBefore);
    EXPECT_EQ(gStream.reconnects.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(Comments, ChainedStationPace,
                         testing::Values(NextLinkComment{"Small", 0}, NextLinkComment{"Of900kB", 900000}),
                         [](const testing::TestParamInfo<NextLinkComment> &info) { return std::string(info.param.name); });

// What a station sends after the first page of its Vorbis stream.
enum class AfterFirstPage {
    TheRest,        // the rest of the file, at once
    AnotherStream,  // only pages of another logical stream, at a video's rate
};

struct HeaderSize {
    const char *name;
    std::size_t commentBytes; // one comment of this many bytes
    int shortComments;        // and this many of a few bytes each
    AfterFirstPage after;
    const char *error;        // the stream's error text, or null: it plays
};

void PrintTo(const HeaderSize &size, std::ostream *out) { *out << size.name; }
std::string HeaderSizeName(const testing::TestParamInfo<HeaderSize> &info) { return info.param.name; }

// The player's resident memory in bytes, 0 when unknown.
std::size_t ResidentBytes()
{
    const std::string status = testsupport::ReadFile("/proc/self/status");
    const std::size_t at = status.find("VmRSS:");
    return at == std::string::npos ? 0 : std::strtoull(status.c_str() + at + 6, nullptr, 10) * 1024;
}

// A page of another logical stream beside the audio (serial 99), its
// body of zeros: 64 KB.
std::string OtherStreamPage()
{
    return testsupport::MakeOggPage(0, 99, 1, std::vector<uint8_t>(255, 255));
}

class OggHeaderSize : public StationPlayback, public testing::WithParamInterface<HeaderSize> {
protected:
    // A short titled Vorbis file with the case's comments, or "" when a
    // tool is missing. Its serial is its own, never the other stream's.
    std::string MakeStation(const HeaderSize &size)
    {
        std::string comments = "TITLE=Big Song\nARTIST=Big Band\n";
        if (size.commentBytes > 0)
            comments += "COMMENT=" + std::string(size.commentBytes, 'x') + "\n";
        for (int i = 0; i < size.shortComments; ++i)
            comments += "N=" + std::to_string(i % 10) + "\n";
        const std::string dir = dir_.Path().string();
        testsupport::WriteFile(dir + "/comments.txt", comments);
        const std::string command = "cd '" + dir + "' && sox -n -r 44100 -c 2 -b 16 big.wav synth 3 pinknoise vol 0.3 "
                                    "&& oggenc -Q -q 3 -s 101 -o big.ogg big.wav && vorbiscomment -w -c comments.txt big.ogg";
        if (std::system(command.c_str()) != 0)
            return {};
        return testsupport::ReadFile(dir + "/big.ogg");
    }
};

// Header packets up to the cap are read whole before the decoder opens,
// however far they outgrow the prebuffer; a larger one ends the open with
// the stream's error text, and so does a header read that holds more than
// the cap in pages of another stream: at once, and holding no more.
TEST_P(OggHeaderSize, PacketsUpToTheCapPlay)
{
    const HeaderSize &size = GetParam();
    const std::string audio = MakeStation(size);
    if (audio.empty())
        TARNVALE_MISSING("a Vorbis file with comments from " + testsupport::MissingPrograms({"sox", "oggenc", "vorbiscomment"}));
    const std::string head = "HTTP/1.0 200 OK\r\nContent-Type: audio/ogg\r\n\r\n";
    LoopbackServer server([&](ServerConnection &c) {
        if (c.ReadRequest().empty())
            return;
        if (size.after == AfterFirstPage::TheRest) {
            if (c.Send(head + audio))
                c.WaitForClose();
            return;
        }
        // The first page, then another stream at a video's 20 Mbit/s, a
        // tenth of a second at a time, until the player goes.
        OggPageHead first;
        if (!ReadOggPageHead({reinterpret_cast<const uint8_t *>(audio.data()), audio.size()}, first) ||
            !c.Send(head + audio.substr(0, first.Size())))
            return;
        const std::string page = OtherStreamPage();
        constexpr std::size_t kRate = 2500000;
        const auto start = std::chrono::steady_clock::now();
        std::size_t sent = 0;
        for (;;) {
            const std::chrono::duration<double> since = std::chrono::steady_clock::now() - start;
            for (const auto due = static_cast<std::size_t>(kRate * since.count()); sent < due; sent += page.size())
                if (!c.Send(page))
                    return;
            if (!c.Pause(kStepMs))
                return;
        }
    });
    AddEntry(server.Url("big"));
    ASSERT_TRUE(StartPlayTask(Config.Current));
    const std::size_t residentBefore = ResidentBytes();
    Playback.CurrentIndex = 1;
    SendPlayCommand(PlayCommandCode::Open, 0);
    if (size.after == AfterFirstPage::AnotherStream) {
        ASSERT_NE(exec::WaitFor(1u << openDoneBit_, testsupport::HangLimit(2s)), 0u) << "the open goes on";
        EXPECT_LE(ResidentBytes(), residentBefore + (10u << 20)) << residentBefore;
    } else {
        ASSERT_NE(exec::WaitFor(1u << openDoneBit_, testsupport::HangLimit(kStationLimit)), 0u);
    }
    ASSERT_EQ(PlayGlobals.EntryOpen.load(), size.error == nullptr ? 1 : 0);
    if (size.error == nullptr) {
        TrackRecordHold hold;
        EXPECT_EQ(TagText(PlayTrackTags, TagField::Title), "Big Song");
        EXPECT_EQ(TagText(PlayTrackTags, TagField::Artist), "Big Band");
    } else {
        EXPECT_EQ(StreamErrorStatus(), size.error);
        EXPECT_EQ(GetTrackError(PlayTrackInfo), TrackError::Unsupported);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, OggHeaderSize,
    testing::Values(HeaderSize{"AComment", 1000000, 0, AfterFirstPage::TheRest, nullptr},
                    HeaderSize{"AHundredThousandComments", 0, 100000, AfterFirstPage::TheRest, nullptr},
                    HeaderSize{"OverTheCap", 1100000, 0, AfterFirstPage::TheRest, "Ogg header packet over 1 MB"},
                    HeaderSize{"AnotherStreamAfterTheFirstPage", 0, 0, AfterFirstPage::AnotherStream,
                               "Ogg header pages over 1 MB"}),
    HeaderSizeName);

struct CodecSwitch {
    const char *name;
    const char *contentType;
    const char *first;  // in the stream fixtures,
    bool torn;          // cut off in a page, then
    const char *second; // or null: a Vorbis link whose comment packet is over the cap
    const char *ending; // of a recording of the first, or null: no change of codec
};

// The first page of a Vorbis link, then a comment packet over 1 MB.
std::string LinkOverTheCap()
{
    std::string link = testsupport::MakeOggPage(testsupport::kOggFirst, 42, 0, {30}, std::string_view("\x01vorbis", 7));
    for (uint32_t i = 0; i < 17; ++i)
        link += testsupport::MakeOggPage(i == 0 ? 0 : testsupport::kOggContinued, 42, i + 1, std::vector<uint8_t>(255, 255),
                                         i == 0 ? std::string_view("\x03vorbis", 7) : std::string_view());
    return link;
}

void PrintTo(const CodecSwitch &change, std::ostream *out) { *out << change.name; }
std::string SwitchName(const testing::TestParamInfo<CodecSwitch> &info) { return info.param.name; }

class CodecChange : public StationPlayback, public testing::WithParamInterface<CodecSwitch> {
protected:
    // What the station sends of the first codec.
    std::string First() const
    {
        const std::string first = testsupport::ReadFile(fixtures_ + "/" + GetParam().first);
        return GetParam().torn ? testsupport::CutInAPage(first) : first;
    }
};

// A station that goes on in another codec on the same connection, or in a
// link whose header packets are over the cap: the entry ends, and its
// error says why.
TEST_P(CodecChange, EndsTheEntryWithAMessage)
{
    const CodecSwitch &change = GetParam();
    const std::string body = First() + (change.second != nullptr ? testsupport::ReadFile(fixtures_ + "/" + change.second)
                                                                 : LinkOverTheCap());
    const std::string head = std::string("ICY 200 OK\r\nicy-name: Switch Radio\r\ncontent-type: ") +
                             change.contentType + "\r\n\r\n";
    PlaySentAtOnce(head + body, "switch");
    ExpectEndsUnsupported();
    if (change.second == nullptr) {
        EXPECT_EQ(StreamErrorStatus(), "Ogg header packet over 1 MB");
    }
}

// The length of the whole Ogg pages at the start of bytes, one after another.
std::size_t OggPagesLength(const std::string &bytes)
{
    std::size_t at = 0;
    while (at + 27 <= bytes.size() && bytes.compare(at, 4, "OggS") == 0) {
        const auto segments = static_cast<uint8_t>(bytes[at + 26]);
        std::size_t page = 27 + std::size_t{segments};
        for (std::size_t i = 0; i < segments && at + 27 + i < bytes.size(); ++i)
            page += static_cast<uint8_t>(bytes[at + 27 + i]);
        if (at + page > bytes.size())
            break;
        at += page;
    }
    return at;
}

// Recorded from the station's first byte: the recording is the first
// codec's bytes up to the change, and not one of the next codec's; the
// drawer holds no empty file.
TEST_P(CodecChange, ARecordingKeepsTheFirstCodecOnly)
{
    const CodecSwitch &change = GetParam();
    if (change.ending == nullptr)
        GTEST_SKIP() << "the codec goes on";
    const std::string first = First();
    const std::string body = first + testsupport::ReadFile(fixtures_ + "/" + change.second);
    const std::string head = std::string("ICY 200 OK\r\nicy-name: Switch Radio\r\ncontent-type: ") +
                             change.contentType + "\r\n\r\n";
    const std::filesystem::path drawer = dir_ / "Recordings";
    ASSERT_TRUE(std::filesystem::create_directory(drawer));
    SetStreamRecordPath(drawer.string());
    // As RECORD does.
    Recording = 1;
    PlaySentAtOnce(head + body, "switch");
    ASSERT_TRUE(testsupport::Eventually([&] { return TrackFinished(); }, kStationLimit))
        << "at " << PlayGlobals.PlayPositionMs.load() << " ms, level " << GetStreamBufferLevel();
    // Whatever the station sent meanwhile, the recording ends with the
    // stream, stopped as the tear-down does: the play task first, so that
    // the stream has one closer.
    SendPlayCommand(PlayCommandCode::Stop, 0);
    SendPlayCommand(PlayCommandCode::Close, 0);
    StopPlayTask();
    StopHttpStream();
    Recording = 0;

    std::vector<std::filesystem::path> files;
    for (const auto &entry : std::filesystem::directory_iterator(drawer)) {
        EXPECT_GT(std::filesystem::file_size(entry.path()), 0u) << "empty " << entry.path().filename();
        files.push_back(entry.path());
    }
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].extension(), change.ending);
    const std::string recorded = testsupport::ReadFile(files[0]);
    const bool ogg = change.ending == std::string(".ogg");
    if (ogg)
        EXPECT_EQ(OggPagesLength(recorded), recorded.size()) << "bytes after the last whole page";
    else
        EXPECT_EQ(recorded.find("OggS"), std::string::npos) << "Ogg pages in the MPEG recording";
    // From its first frame (or header page) to the first codec's end, or
    // to its last whole page.
    const std::string whole = ogg ? first.substr(0, OggPagesLength(first)) : first;
    EXPECT_GT(recorded.size(), whole.size() / 2);
    EXPECT_TRUE(whole.ends_with(recorded)) << recorded.size() << " bytes recorded of " << whole.size();
    // A decoder reads it whole.
    const std::string decode = "ffmpeg -v error -i '" + files[0].string() + "' -f null - 2>&1";
    EXPECT_EQ(std::system(decode.c_str()), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, CodecChange,
    testing::Values(CodecSwitch{"MpegThenOgg", "audio/mpeg", "noise.mp3", false, "link1.ogg", ".mp3"},
                    CodecSwitch{"OggThenMpeg", "audio/ogg", "link1.ogg", false, "noise.mp3", ".ogg"},
                    CodecSwitch{"VorbisThenOpus", "audio/ogg", "link1.ogg", false, "link1.opus", ".ogg"},
                    CodecSwitch{"VorbisCutInAPageThenOpus", "audio/ogg", "link1.ogg", true, "link1.opus", ".ogg"},
                    CodecSwitch{"OggThenALinkOverTheCap", "audio/ogg", "link1.ogg", false, nullptr, nullptr}),
    SwitchName);

struct SideStream {
    const char *name;
    const char *played; // in the stream fixtures
    StreamContentKind kind;
    const char *beside; // a link of the other codec, multiplexed with it
    std::size_t after;  // pages of the played link before the other's first
    bool plays;         // else it ends with a message, as at a change of codec
};

void PrintTo(const SideStream &side, std::ostream *out) { *out << side.name; }
std::string SideName(const testing::TestParamInfo<SideStream> &info) { return info.param.name; }

class MultiplexedStation : public StationPlayback, public testing::WithParamInterface<SideStream> {};

// A station with a stream of the other codec multiplexed beside the one it
// plays. Among the link's first pages, the other's first page is a stream
// beside it, which its decoder passes over: it plays. After the link's
// first pages it begins the next link, which its decoder cannot read: the
// entry ends with a message.
TEST_P(MultiplexedStation, TheOtherCodecsFirstPage)
{
    const SideStream &side = GetParam();
    const std::string body = testsupport::MultiplexOgg(testsupport::ReadFile(fixtures_ + "/" + side.played),
                                                       testsupport::ReadFile(fixtures_ + "/" + side.beside), side.after);
    const std::string head = "HTTP/1.0 200 OK\r\nContent-Type: audio/ogg\r\n\r\n";
    PlaySentAtOnce(head + body, "muxed");
    ASSERT_EQ(PlayGlobals.StreamKind.load(), static_cast<uint32_t>(side.kind));
    if (!side.plays) {
        ExpectEndsUnsupported();
        return;
    }
    // Half of the played link.
    constexpr uint32_t kPlayedMs = 3000;
    EXPECT_TRUE(testsupport::Eventually(
        [&] { return PlayGlobals.PlayPositionMs.load() >= kPlayedMs || TrackFinished(); }, kStationLimit))
        << "at " << PlayGlobals.PlayPositionMs.load() << " ms, level " << GetStreamBufferLevel();
    EXPECT_FALSE(TrackFinished()) << "ended at " << PlayGlobals.PlayPositionMs.load() << " ms: " << EntryError();
    EXPECT_EQ(GetTrackError(PlayTrackInfo), TrackError::None);
    EXPECT_EQ(Playback.CurrentIndex.load(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, MultiplexedStation,
    testing::Values(
        SideStream{"VorbisWithOpusBeside", "link1.ogg", StreamContentKind::Vorbis, "link1.opus", 1, true},
        SideStream{"OpusWithVorbisBeside", "link1.opus", StreamContentKind::Opus, "link1.ogg", 1, true},
        SideStream{"VorbisThenOpusFirstPageMidLink", "link1.ogg", StreamContentKind::Vorbis, "link1.opus", 12, false},
        SideStream{"OpusThenVorbisFirstPageMidLink", "link1.opus", StreamContentKind::Opus, "link1.ogg", 4, false}),
    SideName);

// What a station's metadata blocks carry.
enum class BlockTitle {
    Same, // the same title in every block, as many stations send it
    New,  // another title in every block
    None, // empty blocks
};

struct TitlePlaces {
    const char *name;
    BlockTitle titles;
    bool skinned; // the skinned interface, else the system-style one
};

void PrintTo(const TitlePlaces &places, std::ostream *out) { *out << places.name; }
std::string TitlePlacesName(const testing::TestParamInfo<TitlePlaces> &info) { return info.param.name; }

// The player's windows of the case's interface, headless, open beside the
// play and draw tasks; the test serves the main process's stream texts.
class StationRecordingText : public StationPlayback, public testing::WithParamInterface<TitlePlaces> {
protected:
    void SetUp() override
    {
        StationPlayback::SetUp();
        ASSERT_TRUE(gui::GuiInit());
        InstallStreamTexts();
        // A text an earlier test left for the main process goes nowhere.
        ShowPendingStreamText();
        ResetPlayerWindows();
        SkinState.Group = {};
        screen_.emplace();
        Main.SkinFlag = GetParam().skinned ? 1 : 0;
        ASSERT_EQ(OpenPlayerWindows(), 0);
    }

    void TearDown() override
    {
        // The tasks that draw into the windows end before them.
        StopTasks();
        ClosePlayerWindows();
        screen_.reset();
        ResetPlayerWindows();
        Main.SkinFlag = 0;
        StationPlayback::TearDown();
        gui::GuiQuit();
    }

    // The main process's part: the stream texts another task asked for.
    void ServeStreamTexts()
    {
        const uint32_t bits = TakeMainRequests();
        requests_ |= bits;
        if (bits & (1u << kRequestStreamText))
            ShowPendingStreamText();
    }

    // What the title's places show: the window titles, and the skinned
    // title field (the ticker, its text turned as it scrolls).
    struct Shown {
        std::vector<std::string> windowTitles;
        std::string field;
    };
    static Shown Places()
    {
        Shown shown;
        const auto titleOf = [](gui::Window *w) {
            std::lock_guard<std::mutex> hold(w->lock);
            return w->title;
        };
        if (Main.SkinFlag != 0) {
            for (gui::Window *w : {SkinMainWindow(), SkinEqWindow(), SkinPlaylistWindow()})
                if (w != nullptr)
                    shown.windowTitles.push_back(titleOf(w));
            ObtainDisplayLock();
            shown.field = SkinState.Ticker.text;
            ReleaseDisplayLock();
        } else if (gui::Window *w = MainWindow()) {
            shown.windowTitles.push_back(titleOf(w));
        }
        return shown;
    }
    static bool PlacesShow(const Shown &shown, const std::string &text)
    {
        if (shown.windowTitles.empty())
            return false;
        for (const std::string &title : shown.windowTitles)
            if (title != text)
                return false;
        if (Main.SkinFlag == 0)
            return true;
        std::string form = text.substr(0, skin::kTickerTextMax);
        if (form.size() > skin::kTickerCells)
            form += skin::kTickerSeparator;
        return shown.field.size() == form.size() && (form + form).find(shown.field) != std::string::npos;
    }
    static std::string Describe(const Shown &shown)
    {
        std::string out = "window titles:";
        for (const std::string &title : shown.windowTitles)
            out += " \"" + title + "\"";
        return out + ", title field \"" + shown.field + "\"";
    }

    std::optional<testsupport::HeldPlayerScreen> screen_;
};

// RECORD ON into a drawer that is not there, on an MP3 station playing
// in real time: "Recording stopped: <reason>" comes to the window titles
// and the skinned title field and stays there over two seconds of the
// station, across each title it sends meanwhile, while the title line
// follows the station; RECORD OFF brings the title line back to them.
TEST_P(StationRecordingText, ARecordingThatCannotStartStaysShown)
{
    const TitlePlaces &places = GetParam();
    const std::string audio = testsupport::ReadFile(fixtures_ + "/noise.mp3");
    ASSERT_GT(audio.size(), 100000u);
    const std::string body = testsupport::InterleaveIcy(audio, kStationIcyInterval, [&](std::size_t n) -> std::string {
        switch (places.titles) {
        case BlockTitle::Same: return "StreamTitle='Loop Song';";
        case BlockTitle::New: return "StreamTitle='Part " + std::to_string(n) + "';";
        case BlockTitle::None: break;
        }
        return "";
    });
    const std::string head = "ICY 200 OK\r\nicy-name: Loop Radio\r\ncontent-type: audio/mpeg\r\nicy-metaint: " +
                             std::to_string(kStationIcyInterval) + "\r\n\r\n";
    LoopbackServer server([&](ServerConnection &c) {
        if (!c.ReadRequest().empty() && c.Send(head + body))
            c.WaitForClose();
    });
    SetStreamRecordPath(dir_ / "Missing");
    AddEntry(server.Url("live"));
    OpenAndPlay();
    // What the main process shows once the open is done; then the draw
    // task shows the title line, before any RECORD ON.
    UpdateTrackInfoTexts();
    Shown shown;
    ASSERT_TRUE(testsupport::Eventually([&] {
        ServeStreamTexts();
        shown = Places();
        return PlacesShow(shown, DisplayTitle());
    })) << Describe(shown) << " for \"" << DisplayTitle() << "\"";
    // As RECORD ON does.
    Recording = 1;

    const std::string told = std::string("Recording stopped: ") + std::strerror(ENOENT);
    const uint32_t onAt = PlayGlobals.PlayPositionMs.load();
    ASSERT_TRUE(testsupport::Eventually(
        [&] {
            ServeStreamTexts();
            shown = Places();
            return PlacesShow(shown, told) || PlayGlobals.PlayPositionMs.load() >= onAt + 4000 || TrackFinished();
        },
        kStationLimit))
        << "at " << PlayGlobals.PlayPositionMs.load() << " ms";
    ASSERT_TRUE(PlacesShow(shown, told)) << Describe(shown) << ", " << PlayGlobals.PlayPositionMs.load() - onAt
                                         << " ms after RECORD ON";

    // Two seconds of the station, as it plays, whatever it sends meanwhile.
    const uint32_t shownAt = PlayGlobals.PlayPositionMs.load();
    const uint32_t titlesBefore = gStream.titleSerial.load();
    std::string stray;
    uint32_t strayAt = 0;
    EXPECT_TRUE(testsupport::Eventually(
        [&] {
            ServeStreamTexts();
            const Shown now = Places();
            if (stray.empty() && !PlacesShow(now, told)) {
                stray = Describe(now);
                strayAt = PlayGlobals.PlayPositionMs.load() - shownAt;
            }
            return PlayGlobals.PlayPositionMs.load() >= shownAt + 2000 || TrackFinished();
        },
        kStationLimit))
        << "at " << PlayGlobals.PlayPositionMs.load() << " ms";
    ASSERT_FALSE(TrackFinished());
    EXPECT_EQ(stray, "") << strayAt << " ms after the message was shown";
    const uint32_t titles = gStream.titleSerial.load() - titlesBefore;
    if (places.titles == BlockTitle::None) {
        EXPECT_EQ(titles, 0u);
    } else {
        EXPECT_GE(titles, 3u) << "the station's titles came meanwhile";
        EXPECT_NE(DisplayTitle().find(places.titles == BlockTitle::Same ? "Loop Song" : "Part "), std::string::npos)
            << DisplayTitle();
    }
    EXPECT_EQ(RecordingActive.load(), 0);

    // RECORD OFF: the title line is back where the message was.
    Recording = 0;
    EXPECT_TRUE(testsupport::Eventually([&] {
        ServeStreamTexts();
        shown = Places();
        return PlacesShow(shown, DisplayTitle());
    })) << Describe(shown) << " for \"" << DisplayTitle() << "\"";
}

INSTANTIATE_TEST_SUITE_P(
    Titles, StationRecordingText,
    testing::Values(TitlePlaces{"SameTitleSkinned", BlockTitle::Same, true},
                    TitlePlaces{"SameTitleSystemStyle", BlockTitle::Same, false},
                    TitlePlaces{"NewTitleSkinned", BlockTitle::New, true},
                    TitlePlaces{"NewTitleSystemStyle", BlockTitle::New, false},
                    TitlePlaces{"NoTitleSkinned", BlockTitle::None, true},
                    TitlePlaces{"NoTitleSystemStyle", BlockTitle::None, false}),
    TitlePlacesName);

} // namespace
