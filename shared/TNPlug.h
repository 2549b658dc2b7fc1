/* The decoder plug-in interface ("TNPlug"), interface "main" version 1.
 *
 * A decoder plug-in is a shared object named "<Name>.tnplug" in the
 * player's Plugins drawer. It exports one C function,
 *
 *     const TNPlugInterface *TarnvaleGetInterface(const char *name,
 *                                                 uint32_t version);
 *
 * which answers the interface "main" version 1 and null for anything else.
 * The player calls the methods from its play task and, for other files at
 * the same time, from its scanner: every call gets its own TNPlugPlayer, so
 * a plug-in keeps per-file state there (in `pluginData`), never in globals.
 *
 * This header is plain C so that plug-ins can be written in C. */
#ifndef TARNVALE_SHARED_TNPLUG_H
#define TARNVALE_SHARED_TNPLUG_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define TNPLUG_INTERFACE_NAME "main"
#define TNPLUG_INTERFACE_VERSION 1u
#define TNPLUG_INFO_QUERY 10000u   /* the value the player passes to Info */
#define TNPLUG_FLAG_CAN_SEEK 0x04u

#define TNPLUG_TEXT_BYTES 256

/* What Info returns; owned by the plug-in and valid while it is loaded. */
typedef struct TNPlugDescriptor {
    const char *name;       /* the plug-in's own name */
    const char *extensions; /* e.g. ".mod,.med"; may be empty */
    uint32_t flags;         /* TNPLUG_FLAG_CAN_SEEK */
} TNPlugDescriptor;

/* One per open file, cleared by the player, filled by the plug-in. */
typedef struct TNPlugPlayer {
    uint32_t structVersion;               /* set to 1 by the player before Init */
    char artist[TNPLUG_TEXT_BYTES];       /* NUL-terminated, UTF-8 or local */
    char album[TNPLUG_TEXT_BYTES];
    char genre[TNPLUG_TEXT_BYTES];
    char title[TNPLUG_TEXT_BYTES];
    char comment[TNPLUG_TEXT_BYTES];
    uint32_t sampleRate;                  /* Hz */
    uint32_t channels;
    uint32_t durationMs;
    uint32_t bitrateKbps;
    const int16_t *pcm;                   /* interleaved frames of the last Decode */
    void *pluginData;                     /* the plug-in's own state */
} TNPlugPlayer;

typedef struct TNPlugInterface {
    uint32_t version; /* TNPLUG_INTERFACE_VERSION */
    /* The descriptor, or null when the plug-in cannot be used. */
    const TNPlugDescriptor *(*Info)(uint32_t query);
    /* Non-zero when ready. */
    int32_t (*Init)(TNPlugPlayer *player, int32_t flags);
    /* Non-zero when the file is open; the format fields are then valid. */
    int32_t (*Open)(const char *path, TNPlugPlayer *player);
    /* Frees what Open made; pcm is invalid afterwards. */
    void (*Close)(TNPlugPlayer *player);
    /* Frames now at player->pcm; 0 or less at the end. */
    int32_t (*Decode)(TNPlugPlayer *player, int32_t flags);
    /* Non-zero when the plug-in takes the file. head holds up to 1280 of
     * its first bytes (zero-filled), length how many were read. */
    int32_t (*Test)(const char *path, const uint8_t *head, uint32_t length, uint32_t length2);
    /* Only called when the descriptor says it can seek. */
    void (*Seek)(TNPlugPlayer *player, uint32_t seconds);
} TNPlugInterface;

typedef const TNPlugInterface *(*TNPlugGetInterfaceFunc)(const char *name, uint32_t version);
#define TNPLUG_ENTRY_SYMBOL "TarnvaleGetInterface"

#ifdef __cplusplus
}
#endif

#endif
