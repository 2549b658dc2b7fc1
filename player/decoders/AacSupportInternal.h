// The AAC unit's record, for the unit and its tests only.
#pragma once

#include "platform/faad/Faad.h"
#include "player/core/StreamSupport.h"
#include "player/decoders/AacSupport.h"
#include "player/decoders/Mp4Parser.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

struct AacState {
    std::atomic<bool> faadOpen{false};
    bool noticeShown = false;

    faad::Decoder decoder;
    // ADTS
    StreamHandle *stream = nullptr;
    std::uint64_t framesCounted = 0;
    std::uint64_t bytesCounted = 0;
    std::uint64_t dataStart = 0;
    std::uint32_t headerRate = 0;
    std::uint8_t headerChannels = 0; // the header's channel configuration
    // Read by FindAdtsFrameStart from the recording task.
    std::atomic<std::uint32_t> playingRate{0};
    std::atomic<std::uint8_t> playingCrc{0}, playingProfile{0}, playingChannels{0};
    std::uint8_t frameBuffer[kAdtsMaxFrame] = {};
    // A network stream whose ring ran dry inside a frame: the bytes of it
    // in frameBuffer so far, and the header search's shifts; the next
    // decode goes on with them.
    std::uint32_t pendingBytes = 0;
    int pendingShifts = 0;
    // MP4
    StreamHandle *mp4Stream = nullptr;
    std::unique_ptr<Mp4File> mp4;
    int track = -1;
    std::uint32_t nextSample = 0;
    std::int32_t sampleCount = 0;
    // Samples per decoded access unit at the output rate (1024 or 960,
    // doubled when SBR doubles the rate).
    std::uint32_t samplesPerFrame = 1024;
    std::uint32_t framesToSkip = 0;
    std::uint32_t endPadding = 0;
    std::vector<std::uint8_t> sampleData;
    // The decoded frame both containers copy from.
    const std::int16_t *decoded = nullptr;
    std::uint32_t framesLeft = 0;
    std::uint32_t nextOutputSample = 0;
    unsigned frameChannels = 0;
    bool formatChanged = false;
    char formatText[18] = {};
};
extern AacState gAac;
