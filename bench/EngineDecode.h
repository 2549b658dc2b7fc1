// The MPEG engine alone decoding a whole file held in memory: the floor the
// benchmarks that play MPEG measure against.
#pragma once

#include "player/decoders/MpegEngine.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace enginebench {

struct MemoryInput {
    const std::string *bytes;
    size_t pos;
    static long Read(void *context, uint8_t *buffer, long n)
    {
        auto *m = static_cast<MemoryInput *>(context);
        const size_t take = std::min(size_t(n), m->bytes->size() - m->pos);
        std::memcpy(buffer, m->bytes->data() + m->pos, take);
        m->pos += take;
        return long(take);
    }
};

// Frames decoded; `engine` is set up by EngineInit already.
inline size_t DecodeAll(EngineState &engine, const std::string &bytes, int layer, int granulesPerBlock, int blocks)
{
    MemoryInput input{&bytes, 0};
    EngineSetInput(engine, {MemoryInput::Read, &input});
    EngineReset(engine, 0, 0);
    std::vector<int16_t> out(size_t(granulesPerBlock) * blocks * 576 * 2);
    std::vector<float> accumulators(1152);
    EngineJob job;
    job.output = out.data();
    job.granulesPerBlock = granulesPerBlock;
    job.blocks = blocks;
    job.leftAccumulator = accumulators.data();
    job.rightAccumulator = accumulators.data() + 576;
    job.trackLayer = layer;
    job.trackChannels = 2;
    size_t frames = 0;
    do
        frames += EngineDecode(engine, job);
    while (!EngineAtEnd(engine));
    return frames;
}

} // namespace enginebench
