// The engine's decode speed against libmpg123's on the same file in the
// same run: 3-minute stereo files made from a sox signal at start-up,
// layer III at 128 kbps, 192 kbps and 320 kbps joint stereo (lame), layer II at
// 192 kbps (twolame) and MPEG-2 layer III at 22.05 kHz and 64 kbps. Each
// is decoded through every kernel path the machine has (plain C++, SSE2,
// AVX2). The counter "ratio" is engine time / libmpg123 time (below 1:
// faster). Where the build links libavcodec, its "mp3float" decoder runs on
// the layer III files too ("avcodec_s", "avcodec_ratio"). Times are the thread's CPU time of the fastest of the runs, so
// that a loaded machine inflates neither side much.
#include <benchmark/benchmark.h>
#include <mpg123.h>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#if TARNVALE_BENCH_AVCODEC
extern "C" {
#include <libavcodec/avcodec.h>
}
#endif

#include "EngineDecode.h"
#include "player/decoders/MpegEngine.h"
#include "player/decoders/MpegEngineInternal.h"

namespace {

std::string MakeFile(const char* name, const char* encode) {
    const char* tmp = std::getenv("TMPDIR");
    std::string dir = std::string(tmp ? tmp : "/tmp") + "/tarnvale-mpeg-bench";
    std::string wav = dir + "/music.wav", out = dir + "/" + name;
    std::string cmd = "mkdir -p '" + dir + "' && ( [ -f '" + wav + "' ] || sox -q -n -r 44100 -c 2 -b 16 '" + wav +
                      "' synth 180 sine 220 sine 330 synth 180 pinknoise mix gain -10 ) && ( [ -f '" + out + "' ] || " +
                      encode + " '" + wav + "' '" + out + "' >/dev/null 2>&1 )";
    if (std::system(cmd.c_str()) != 0) return {};
    std::ifstream in(out, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

double ThreadSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

size_t EngineDecodeAll(const std::string& bytes, int layer) {
    static EngineStatePtr e = EngineCreate();
    (void)EngineInit(*e);
    return enginebench::DecodeAll(*e, bytes, layer, 20, 2);
}

size_t Mpg123DecodeAll(const std::string& bytes) {
    int err = 0;
    std::unique_ptr<mpg123_handle, void (*)(mpg123_handle*)> mh(mpg123_new(nullptr, &err), mpg123_delete);
    mpg123_param(mh.get(), MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    mpg123_format_none(mh.get());
    const long* rates = nullptr;
    size_t count = 0;
    mpg123_rates(&rates, &count);
    for (size_t i = 0; i < count; ++i) mpg123_format(mh.get(), rates[i], MPG123_STEREO, MPG123_ENC_SIGNED_16);
    mpg123_open_feed(mh.get());
    mpg123_feed(mh.get(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    std::vector<unsigned char> out(65536);
    size_t total = 0;
    for (;;) {
        size_t done = 0;
        int rc = mpg123_read(mh.get(), out.data(), out.size(), &done);
        total += done;
        if (rc == MPG123_NEW_FORMAT) continue;
        if (rc != MPG123_OK) break;
    }
    return total;
}

#if TARNVALE_BENCH_AVCODEC
// The whole file through libavcodec's parser and its float decoder, to
// planar float samples as it makes them.
size_t AvcodecDecodeAll(const std::string& bytes) {
    const AVCodec* codec = avcodec_find_decoder_by_name("mp3float");
    if (!codec) return 0;
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    AVCodecParserContext* parser = av_parser_init(codec->id);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    size_t total = 0;
    if (ctx && parser && packet && frame && avcodec_open2(ctx, codec, nullptr) == 0) {
        std::vector<uint8_t> in(bytes.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
        std::memcpy(in.data(), bytes.data(), bytes.size());
        const uint8_t* data = in.data();
        size_t left = bytes.size();
        bool flushed = false;
        while (!flushed) {
            flushed = left == 0;
            const int used = av_parser_parse2(parser, ctx, &packet->data, &packet->size, data, int(left),
                                              AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
            if (used < 0) break;
            data += used;
            left -= size_t(used);
            if (packet->size == 0 && !flushed) continue;
            if (avcodec_send_packet(ctx, packet->size ? packet : nullptr) < 0 && packet->size) continue;
            while (avcodec_receive_frame(ctx, frame) == 0) total += size_t(frame->nb_samples);
        }
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    if (parser) av_parser_close(parser);
    avcodec_free_context(&ctx);
    return total;
}
#endif

void Compare(benchmark::State& state, const std::string& bytes, int layer) {
    if (bytes.empty()) {
        state.SkipWithError("could not make the file (sox, lame, twolame)");
        return;
    }
    const EnginePath path = static_cast<EnginePath>(state.range(0));
    if (!EngineSelectPath(path)) {
        state.SkipWithError("this machine lacks the path");
        return;
    }
    // The fastest run of each: other load on the machine only ever adds.
    double engine = 1e300, reference = 1e300, avcodec = 1e300;
    for (auto _ : state) {
        const double t0 = ThreadSeconds();
        benchmark::DoNotOptimize(EngineDecodeAll(bytes, layer));
        const double t1 = ThreadSeconds();
        benchmark::DoNotOptimize(Mpg123DecodeAll(bytes));
        const double t2 = ThreadSeconds();
        engine = std::min(engine, t1 - t0);
        reference = std::min(reference, t2 - t1);
#if TARNVALE_BENCH_AVCODEC
        if (layer == 3) {
            benchmark::DoNotOptimize(AvcodecDecodeAll(bytes));
            avcodec = std::min(avcodec, ThreadSeconds() - t2);
        }
#endif
    }
    (void)EngineSelectPath(EngineBestPath());
    state.counters["engine_s"] = engine;
    state.counters["mpg123_s"] = reference;
    state.counters["ratio"] = engine / reference;
    state.counters["realtime_x"] = 180.0 / engine;
    if (avcodec < 1e300) {
        state.counters["avcodec_s"] = avcodec;
        state.counters["avcodec_ratio"] = engine / avcodec;
    }
    state.SetLabel(path == EnginePath::Plain ? "plain" : path == EnginePath::Sse2 ? "sse2" : "avx2");
}

void LayerThree128(benchmark::State& state) {
    static const std::string bytes = MakeFile("l3-128.mp3", "lame --quiet -b 128");
    Compare(state, bytes, 3);
}
void LayerThree192(benchmark::State& state) {
    static const std::string bytes = MakeFile("l3-192.mp3", "lame --quiet -b 192");
    Compare(state, bytes, 3);
}
void LayerTwo192(benchmark::State& state) {
    static const std::string bytes = MakeFile("l2-192.mp2", "twolame --quiet -b 192");
    Compare(state, bytes, 2);
}
void LayerThree320Joint(benchmark::State& state) {
    static const std::string bytes = MakeFile("l3-320-joint.mp3", "lame --quiet -m j -b 320");
    Compare(state, bytes, 3);
}
void LayerThreeMpeg2At64(benchmark::State& state) {
    static const std::string bytes = MakeFile("l3-mpeg2-22-64.mp3", "lame --quiet --resample 22.05 -b 64");
    Compare(state, bytes, 3);
}

// Arguments: the kernel path (0 plain C++, 1 SSE2, 2 AVX2).
#define ENGINE_BENCH(name) BENCHMARK(name)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(7)
ENGINE_BENCH(LayerThree128);
ENGINE_BENCH(LayerThree192);
ENGINE_BENCH(LayerTwo192);
ENGINE_BENCH(LayerThree320Joint);
ENGINE_BENCH(LayerThreeMpeg2At64);

}  // namespace
