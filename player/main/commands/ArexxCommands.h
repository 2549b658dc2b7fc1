// The commands of the player's ARexx port. The host (ArexxHost) splits a
// command line, parses its arguments against the row's template, calls the
// row's handler and answers with the handler's RC, RC2 and results.
//
// A handler runs in the main process, inside HandleARexx. It reads its
// arguments from the call, sets rc (0 success, 1 a warning such as "no
// such field", 10 a refusal) and rc2, and fills the result slots of its
// row. Text results are copied into the call, so they need not outlive it;
// a copy that runs out of memory turns the answer into RC 20, RC2 103.
// A handler that refuses leaves its results alone: the host sends none
// unless rc is 0.
#pragma once

#include "platform/dos/Dos.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// One result value of a command: a text, a number ("/N" results) or a list
// of texts ("/M" results), chosen by the row's result template. A slot left
// unset produces no variable.
struct ARexxResultSlot {
    bool set = false;
    std::string text;
    int32_t number = 0;
    std::vector<std::string> values;
};

// What a handler gets and gives. Arguments are numbered in the order of the
// row's own template (the host's VAR and STEM keywords are not counted).
struct ARexxCall {
    const dos::RDArgs *args = nullptr; // null when the row has no template
    std::size_t argBase = 0;           // position of the row's first argument in args
    int32_t rc = 0;
    int32_t rc2 = 0;
    std::array<ARexxResultSlot, 2> results{};

    // Template argument i: its text, switch, number (null when not given)
    // or list (empty when not given).
    [[nodiscard]] const char *Text(std::size_t i) const noexcept;
    [[nodiscard]] bool Switch(std::size_t i) const noexcept;
    [[nodiscard]] const int32_t *Number(std::size_t i) const noexcept;
    [[nodiscard]] const std::vector<std::string> &Multi(std::size_t i) const noexcept;

    void SetText(std::size_t slot, std::string_view text) noexcept;
    void SetNumber(std::size_t slot, int32_t number) noexcept;
};

using ARexxHandler = void (*)(ARexxCall &call) noexcept;

// One row of the command table.
struct ARexxCommand {
    const char *command;  // the word, upper case; matched exactly
    const char *tmpl;     // argument template, or null
    const char *results;  // result names ("SECONDS/N,POSITION/N"), or null
    ARexxHandler handler;
    uint32_t flags;       // kARexxEnabled, kARexxStartQuery, kARexxDuringOpen, kARexxAfterOpen
};

inline constexpr uint32_t kARexxEnabled = 1u << 0;
// A query whose answer the user-interface start does not change when it
// opens no entry: it may be answered before the windows and tasks exist.
inline constexpr uint32_t kARexxStartQuery = 1u << 1;
// While an entry opens, a command that leaves what plays as it is runs at
// once, without ending the open; one that changes the list but not what
// plays waits until the entry has opened. Every other command without
// results gives the open up and then runs.
inline constexpr uint32_t kARexxDuringOpen = 1u << 2;
inline constexpr uint32_t kARexxAfterOpen = 1u << 3;
inline constexpr std::size_t kARexxCommandCount = 37;

// The 37 rows in table order.
[[nodiscard]] std::span<const ARexxCommand> ARexxCommandTable() noexcept;
// The row for a word (exact, case-sensitive), or null.
[[nodiscard]] const ARexxCommand *FindARexxCommand(std::string_view word) noexcept;

// The handlers, one per row.
void ARexxAdd(ARexxCall &call) noexcept;
void ARexxClear(ARexxCall &call) noexcept;
void ARexxDecVolume(ARexxCall &call) noexcept;
void ARexxFastForward(ARexxCall &call) noexcept;
void ARexxGetAlbum(ARexxCall &call) noexcept;
void ARexxGetArtist(ARexxCall &call) noexcept;
void ARexxGetBitrate(ARexxCall &call) noexcept;
void ARexxGetFileName(ARexxCall &call) noexcept;
void ARexxGetTime(ARexxCall &call) noexcept;
void ARexxGetTitle(ARexxCall &call) noexcept;
void ARexxGetTrackInfo(ARexxCall &call) noexcept;
void ARexxGetTrackNumber(ARexxCall &call) noexcept;
void ARexxGetUrl(ARexxCall &call) noexcept;
void ARexxIconify(ARexxCall &call) noexcept;
void ARexxIncVolume(ARexxCall &call) noexcept;
void ARexxNext(ARexxCall &call) noexcept;
void ARexxOpen(ARexxCall &call) noexcept;
void ARexxPause(ARexxCall &call) noexcept;
void ARexxPauseToggle(ARexxCall &call) noexcept;
void ARexxPlay(ARexxCall &call) noexcept;
void ARexxPrevious(ARexxCall &call) noexcept;
void ARexxQuit(ARexxCall &call) noexcept;
void ARexxRecord(ARexxCall &call) noexcept;
void ARexxRemove(ARexxCall &call) noexcept;
void ARexxRepeat(ARexxCall &call) noexcept;
void ARexxRepeatTrack(ARexxCall &call) noexcept;
void ARexxRestart(ARexxCall &call) noexcept;
void ARexxRewind(ARexxCall &call) noexcept;
void ARexxSeek(ARexxCall &call) noexcept;
void ARexxSelect(ARexxCall &call) noexcept;
void ARexxShuffle(ARexxCall &call) noexcept;
void ARexxSingle(ARexxCall &call) noexcept;
void ARexxSkin(ARexxCall &call) noexcept;
void ARexxStatus(ARexxCall &call) noexcept;
void ARexxStop(ARexxCall &call) noexcept;
void ARexxUniconify(ARexxCall &call) noexcept;
void ARexxVolume(ARexxCall &call) noexcept;
