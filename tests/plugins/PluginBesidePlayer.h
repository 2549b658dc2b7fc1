// A plug-in program beside the real player, seen from outside: attached
// once it has mapped the data segment an accepted registration hands over.
// Its requester has one text for every failed registration and it ends
// with 0 on every path, so a program that ends before it attached is
// reported with what the port answers a registration of the test's own.
#pragma once

#include "main/PlayerProgramSupport.h"
#include "shared/PluginProtocol.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace plugtest {

inline bool MapsPluginData(pid_t pid)
{
    const std::string maps = testsupport::ReadFile("/proc/" + std::to_string(pid) + "/maps");
    return maps.find("memfd:Tarnvale plug-in data") != std::string::npos;
}

// What the player's port answers a registration now, in words; an
// accepted one is unregistered again at once.
inline std::string PortAnswerNow()
{
    using namespace std::chrono_literals;
    exec::SharedFd mine, theirs;
    if (!exec::MakeSignalLink(mine, theirs))
        return "no signal link could be made";
    exec::PortReply reply;
    switch (exec::SendToPublicPort(plugport::kPortName, plugport::MakeRegisterPacket(plugport::kMaxLevel, 0, theirs),
                                   reply, testsupport::HangLimit(10s))) {
    case exec::PortCallResult::Ok:
        break;
    case exec::PortCallResult::NoPort:
        return "no port";
    case exec::PortCallResult::Timeout:
        return "no answer in time";
    case exec::PortCallResult::Failed:
        return "a broken exchange";
    }
    plugport::RegisterAnswer answer;
    if (!plugport::DecodeRegisterReply(reply, answer))
        return "a malformed answer";
    if (!answer.accepted)
        return "refused, reason " + std::to_string(answer.refusal);
    (void)exec::SendToPublicPort(plugport::kPortName, plugport::MakeUnregisterPacket(answer.slot), reply,
                                 testsupport::HangLimit(10s));
    return "accepted";
}

// Waits until the program has attached; a program that ends first fails
// at once.
inline testing::AssertionResult Attached(playerprogram::Program &plugin)
{
    using namespace std::chrono_literals;
    int code = -1;
    if (testsupport::Eventually([&] { return MapsPluginData(plugin.Pid()) || (code = plugin.Wait(0s)) != -1; }, 60s) &&
        code == -1)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << (code == -1 ? "not attached in time" : "ended with " + std::to_string(code))
                                       << "; the port answers a registration now: " << PortAnswerNow()
                                       << "; its output: \"" << plugin.Err() << "\"";
}

} // namespace plugtest
