// The audio device "ahi.device": write requests of 16-bit samples with their
// own frequency, volume and position, played one after the other without a
// gap, each replied once it has been played (or aborted).
//
// Units 0 to 3 open; any other unit fails with IOERR_OPENFAIL. A request sent
// while another plays follows it on the exact next sample, which is what
// linking two requests asks for; with nothing queued a real-time sink plays
// silence. Every unit reports a stereo mode that can pan.
#pragma once

#include "platform/exec/ExecDevices.h"

#include <cstdint>

namespace ahi {

constexpr const char *kDeviceName = "ahi.device";
constexpr uint32_t kUnits = 4;

// Sample types.
constexpr uint32_t AHIST_M16S = 1; // mono, signed 16-bit
constexpr uint32_t AHIST_S16S = 3; // stereo, signed 16-bit, interleaved

using Fixed = int32_t; // 16.16

struct AHIRequest : exec::IOStdReq {
    uint16_t ahir_Version = 4;
    uint32_t ahir_Type = AHIST_S16S;
    uint32_t ahir_Frequency = 44100;
    Fixed ahir_Volume = 0x10000;   // gains above 1 saturate the samples
    Fixed ahir_Position = 0x8000;  // 0 left .. 0x10000 right
    AHIRequest *ahir_Link = nullptr;
};

// What a unit's audio mode can do.
struct AudioAttrs {
    bool stereo = false;
    bool panning = false;
    bool realtime = false;
};

// Registers the device with exec; safe to call more than once. Called by
// OpenDevice users before their first open (the player's start-up does).
bool AhiInit() noexcept;
// Stops the mixer and closes the sink, after all requests came back.
void AhiQuit() noexcept;

// The capability query of a unit; false for a unit that does not exist.
[[nodiscard]] bool GetAudioAttrs(uint32_t unit, AudioAttrs &attrs) noexcept;


} // namespace ahi
