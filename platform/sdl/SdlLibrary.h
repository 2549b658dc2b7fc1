// libSDL2 and the X11 client library, mapped at their first use rather
// than at the program's start: together they bring some fifty shared
// libraries, which a headless run, or one that plays to another sink, never
// needs. Each table is filled once and kept for the run, as a linked
// library would be.
#pragma once

#include "platform/late/LateLibrary.h"

#include <SDL.h>
#include <SDL_shape.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace sdl {

// clang-format off
#define TARNVALE_SDL_FUNCTIONS(X) \
    X(SDL_CaptureMouse) \
    X(SDL_CloseAudioDevice) \
    X(SDL_CreateRGBSurfaceWithFormatFrom) \
    X(SDL_CreateRenderer) \
    X(SDL_CreateShapedWindow) \
    X(SDL_CreateSystemCursor) \
    X(SDL_CreateTexture) \
    X(SDL_CreateWindow) \
    X(SDL_DestroyRenderer) \
    X(SDL_DestroyTexture) \
    X(SDL_DestroyWindow) \
    X(SDL_EventState) \
    X(SDL_FreeCursor) \
    X(SDL_FreeSurface) \
    X(SDL_GetAudioDeviceStatus) \
    X(SDL_GetCurrentDisplayMode) \
    X(SDL_GetDefaultCursor) \
    X(SDL_GetDisplayBounds) \
    X(SDL_GetDisplayDPI) \
    X(SDL_GetGlobalMouseState) \
    X(SDL_GetMouseState) \
    X(SDL_GetQueuedAudioSize) \
    X(SDL_GetWindowID) \
    X(SDL_GetMouseFocus) \
    X(SDL_GetWindowPosition) \
    X(SDL_GetWindowSize) \
    X(SDL_GetWindowWMInfo) \
    X(SDL_Init) \
    X(SDL_InitSubSystem) \
    X(SDL_OpenAudioDevice) \
    X(SDL_PauseAudioDevice) \
    X(SDL_PeepEvents) \
    X(SDL_PollEvent) \
    X(SDL_PushEvent) \
    X(SDL_QueueAudio) \
    X(SDL_Quit) \
    X(SDL_QuitSubSystem) \
    X(SDL_RaiseWindow) \
    X(SDL_RegisterEvents) \
    X(SDL_RenderClear) \
    X(SDL_RenderCopy) \
    X(SDL_RenderFlush) \
    X(SDL_RenderPresent) \
    X(SDL_SetCursor) \
    X(SDL_SetHint) \
    X(SDL_SetTextureBlendMode) \
    X(SDL_SetWindowMaximumSize) \
    X(SDL_SetWindowMinimumSize) \
    X(SDL_SetWindowPosition) \
    X(SDL_SetWindowShape) \
    X(SDL_SetWindowSize) \
    X(SDL_SetWindowTitle) \
    X(SDL_ShowCursor) \
    X(SDL_ShowMessageBox) \
    X(SDL_ShowWindow) \
    X(SDL_UpdateTexture) \
    X(SDL_UpdateWindowSurfaceRects) \
    X(SDL_WaitEventTimeout) \
    X(SDL_free) \

#define TARNVALE_X11_FUNCTIONS(X) \
    X(XChangeProperty) \
    X(XCheckTypedWindowEvent) \
    X(XCloseDisplay) \
    X(XCreateGC) \
    X(XCreateImage) \
    X(XDeleteProperty) \
    X(XEventsQueued) \
    X(XFlush) \
    X(XFree) \
    X(XFreeGC) \
    X(XGetErrorText) \
    X(XGetGeometry) \
    X(XGetWMNormalHints) \
    X(XGetWindowAttributes) \
    X(XGetWindowProperty) \
    X(XGrabKeyboard) \
    X(XGrabPointer) \
    X(XInternAtom) \
    X(XLookupKeysym) \
    X(XLowerWindow) \
    X(XMapRaised) \
    X(XNextEvent) \
    X(XOpenDisplay) \
    X(XPending) \
    X(XPutImage) \
    X(XQueryPointer) \
    X(XQueryTree) \
    X(XRaiseWindow) \
    X(XSetClassHint) \
    X(XSetErrorHandler) \
    X(XSetWMNormalHints) \
    X(XSync) \
    X(XTranslateCoordinates) \
    X(XUngrabKeyboard) \
    X(XUngrabPointer) \

// clang-format on

struct SdlFunctions {
    TARNVALE_SDL_FUNCTIONS(TARNVALE_LATE_MEMBER)
};
struct X11Functions {
    TARNVALE_X11_FUNCTIONS(TARNVALE_LATE_MEMBER)
};

// Null when the library is missing or lacks one of the functions; then
// SDL is as unavailable as when it does not start. Any thread.
[[nodiscard]] const SdlFunctions *LoadSdl() noexcept;
[[nodiscard]] const X11Functions *LoadX11() noexcept;

// The table, once a LoadSdl has succeeded: every SDL call but the one that
// starts it follows a start that succeeded.
inline const SdlFunctions &Sdl() noexcept { return *LoadSdl(); }

} // namespace sdl
