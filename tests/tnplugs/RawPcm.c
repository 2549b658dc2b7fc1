/* A small decoder plug-in for tests: raw 16-bit PCM behind a 64-byte
 * header. Layout (little-endian): "TNRAW1\0\0", rate u32, channels u16,
 * frames per block u16, title[24], artist[24], then interleaved samples.
 * Built twice: seekable (RawPcm) and, with TNRAW_NO_SEEK, without seeking.
 * A file titled "stall" never returns from its first decode: a decoder
 * that hangs, for the tests of a play task that does not answer. A file
 * titled "slow" takes a third of a second to fail its open: a damaged file
 * that a slow machine takes long over. A file titled "held" makes
 * "<path>.inside" as its open starts and waits there while "<path>.held"
 * exists: a read that lasts as long as a test wants. */
#include "shared/TNPlug.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#define HEADER_BYTES 64

typedef struct RawState {
    FILE *file;
    uint32_t channels;
    uint32_t blockFrames;
    int16_t *block;
    int stall;
} RawState;

#ifdef TNRAW_NO_SEEK
static const TNPlugDescriptor descriptor = {"RawPcmNoSeek", ".tnraw", 0};
#else
static const TNPlugDescriptor descriptor = {"RawPcm", ".tnraw", TNPLUG_FLAG_CAN_SEEK};
#endif

static uint32_t Le(const uint8_t *p, int bytes)
{
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

static const TNPlugDescriptor *Info(uint32_t query)
{
    return query == TNPLUG_INFO_QUERY ? &descriptor : NULL;
}

static int32_t Init(TNPlugPlayer *player, int32_t flags)
{
    (void)flags;
    return player->structVersion == 1;
}

static void HoldWhileMarked(const char *path)
{
    char inside[4096], held[4096];
    snprintf(inside, sizeof inside, "%s.inside", path);
    snprintf(held, sizeof held, "%s.held", path);
    FILE *mark = fopen(inside, "w");
    if (mark)
        fclose(mark);
    /* Bounded: a test that never lets go must not hang the suite. */
    for (int i = 0; i < 12000 && access(held, F_OK) == 0; ++i) {
        const struct timespec pause = {0, 10 * 1000 * 1000};
        nanosleep(&pause, NULL);
    }
}

static int32_t Open(const char *path, TNPlugPlayer *player)
{
    uint8_t h[HEADER_BYTES];
    FILE *f = fopen(path, "rb");
    if (!f)
        return 0;
    if (fread(h, 1, sizeof h, f) != sizeof h || memcmp(h, "TNRAW1", 6) != 0) {
        fclose(f);
        return 0;
    }
    if (memcmp(h + 16, "held", 5) == 0)
        HoldWhileMarked(path);
    if (memcmp(h + 16, "slow", 5) == 0) {
        const struct timespec pause = {0, 330 * 1000 * 1000};
        nanosleep(&pause, NULL);
        fclose(f);
        return 0;
    }
    RawState *s = calloc(1, sizeof *s);
    uint32_t channels = Le(h + 12, 2), blockFrames = Le(h + 14, 2);
    if (!s || channels == 0 || channels > 8 || blockFrames == 0) {
        free(s);
        fclose(f);
        return 0;
    }
    s->block = malloc((size_t)blockFrames * channels * sizeof(int16_t));
    if (!s->block) {
        free(s);
        fclose(f);
        return 0;
    }
    fseek(f, 0, SEEK_END);
    long bytes = ftell(f) - HEADER_BYTES;
    fseek(f, HEADER_BYTES, SEEK_SET);
    s->file = f;
    s->channels = channels;
    s->blockFrames = blockFrames;
    s->stall = memcmp(h + 16, "stall", 5) == 0;
    player->pluginData = s;
    player->sampleRate = Le(h + 8, 4);
    player->channels = channels;
    player->durationMs = player->sampleRate
        ? (uint32_t)((unsigned long long)(bytes / 2 / channels) * 1000u / player->sampleRate) : 0;
    player->bitrateKbps = player->sampleRate * channels * 16 / 1000;
    memcpy(player->title, h + 16, 24);
    memcpy(player->artist, h + 40, 24);
    strcpy(player->comment, "raw pcm   ");
    player->pcm = NULL;
    return 1;
}

static void Close(TNPlugPlayer *player)
{
    RawState *s = player->pluginData;
    if (!s)
        return;
    fclose(s->file);
    free(s->block);
    free(s);
    player->pluginData = NULL;
    player->pcm = NULL;
}

static int32_t Decode(TNPlugPlayer *player, int32_t flags)
{
    (void)flags;
    RawState *s = player->pluginData;
    if (!s)
        return 0;
    while (s->stall) {
        const struct timespec pause = {0, 50 * 1000 * 1000};
        nanosleep(&pause, NULL);
    }
    size_t frames = fread(s->block, s->channels * sizeof(int16_t), s->blockFrames, s->file);
    player->pcm = s->block;
    return (int32_t)frames;
}

static int32_t Test(const char *path, const uint8_t *head, uint32_t length, uint32_t length2)
{
    (void)path;
    (void)length2;
    return length >= HEADER_BYTES && memcmp(head, "TNRAW1", 6) == 0;
}

static void Seek(TNPlugPlayer *player, uint32_t seconds)
{
    RawState *s = player->pluginData;
    if (s)
        fseek(s->file, HEADER_BYTES + (long)seconds * player->sampleRate * s->channels * 2, SEEK_SET);
}

static const TNPlugInterface iface = {TNPLUG_INTERFACE_VERSION, Info, Init, Open, Close, Decode, Test, Seek};

__attribute__((visibility("default"))) const TNPlugInterface *TarnvaleGetInterface(const char *name,
                                                                                  uint32_t version)
{
    if (strcmp(name, TNPLUG_INTERFACE_NAME) == 0 && version == TNPLUG_INTERFACE_VERSION)
        return &iface;
    return NULL;
}
