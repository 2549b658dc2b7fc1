// The files and options of a start: the command line, the icon's tool
// types, and the hand-over of the files to an instance that already runs.
#pragma once

#include "player/main/state/StartArguments.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::string_view kStartTemplate =
    "Name/M,UNIT=AhiUnit/K,DIR=Directory/K,PL=Playlist/K,EQ=Equalizer/K,SP=SkinProgress/S,"
    "P=Plugin/K,PUBSCREEN/K,SCREENMODE/K,STREAM/S,NONSTYLEGUIDEMENUS/S,AQ=AutoQuit/S";

// A SCREENMODE value: "0x"/"0X" or "$" and hex digits, else decimal. No
// value (current kept) for "$" without a hex digit; text that is no number
// gives 0.
[[nodiscard]] std::optional<uint32_t> ParseScreenMode(std::string_view text) noexcept;

// The UNIT argument: signed, values above 3 give 0, negatives stay.
[[nodiscard]] int32_t ParseUnitArgument(std::string_view text) noexcept;
// The AHIUNIT tool type: taken as unsigned 16 bits, above 3 gives 0.
[[nodiscard]] int32_t ParseUnitToolType(std::string_view text) noexcept;

// The icon's tool types ("NAME=value" or "NAME"). PLAYLIST counts only in
// instance 0 and when the start listed no entry.
void ReadToolTypes(std::span<const std::string> toolTypes, int32_t instanceNumber,
                   bool startListedEntries, StartArguments &args);

// Parses the command line (argv[0] the program) against kStartTemplate. On
// a bad line, false with the fault printed as "Tarnvale: <text>".
[[nodiscard]] bool ReadCommandLine(std::span<const std::string> argv, int32_t instanceNumber,
                                   StartArguments &args) noexcept;

// The command for a running instance: "OPEN" and each path quoted with the
// argument escapes (*" ** *N *E), or "UNICONIFY" without paths.
[[nodiscard]] std::string BuildHandOverCommand(std::span<const std::string> paths);

// The longest a start waits for a player that said it is ending to be
// gone: as long as a player may take to stop its tasks.
inline constexpr std::chrono::seconds kPartnerEndLimit{15};

enum class HandOver {
    Taken,        // the running player has the command
    PartnerEnded, // it ended as the command came: its name is free for this start
    NoAnswer,     // it did not answer in time
    Refused,      // it answered with an error
    PartnerStays, // it seemed to end, but its port stayed past kPartnerEndLimit
};

// Sends the hand-over to the partner port. A partner whose port has gone,
// that answers 20 "Host closing down", or whose call broke, is waited for
// (at most kPartnerEndLimit) until its port is gone; meanwhile the command
// is sent again now and then, as another start may have become the
// running player (or the call broke for another reason).
[[nodiscard]] HandOver HandOverToInstance(std::string_view partnerPort,
                                          std::span<const std::string> paths) noexcept;
// What a failed hand-over (NoAnswer, Refused, PartnerStays) tells the user.
[[nodiscard]] std::string_view HandOverFailureText(HandOver result) noexcept;
