// Where Debian 12's Dear ImGui (1.86) and Debian 13's (1.90) differ: each
// difference named once here, and the code asks for it by these names.
#pragma once

#include <imgui.h>

// 1.87: input arrives as queued events. Keys are ImGuiKey values rather than
// indices into KeysDown, the keypad's Enter was renamed, and the SDL2 backend
// takes the SDL renderer and queues the pointer from motion events. 1.86
// polls the pointer in NewFrame from SDL's global pointer state, which SDL
// 2.26 on X11 refreshes only on raw input (never for a pointer moved through
// XTEST: remote desktops, mouse-sharing tools): the window takes it from the
// motion events instead.
#define VELMO_IMGUI_INPUT_EVENTS (IMGUI_VERSION_NUM >= 18700)

// 1.89: modifiers are keys of their own and the key map is gone, and the
// SDL2 backend's header was renamed.
#define VELMO_IMGUI_MODIFIER_KEYS (IMGUI_VERSION_NUM >= 18900)

#if VELMO_IMGUI_MODIFIER_KEYS
#define VELMO_IMGUI_SDL2_BACKEND <backends/imgui_impl_sdl2.h>
#else
#define VELMO_IMGUI_SDL2_BACKEND <backends/imgui_impl_sdl.h>
#endif

namespace velmo {

#if VELMO_IMGUI_INPUT_EVENTS
inline constexpr int keypadEnterKey = ImGuiKey_KeypadEnter;
#else
inline constexpr int keypadEnterKey = ImGuiKey_KeyPadEnter;
#endif

// A key of ImGuiKey_ went down in this frame (or repeats).
inline bool imguiKeyPressed(int imguiKey, bool repeat) {
#if VELMO_IMGUI_INPUT_EVENTS
    return ImGui::IsKeyPressed(static_cast<ImGuiKey>(imguiKey), repeat);
#else
    return ImGui::IsKeyPressed(ImGui::GetKeyIndex(imguiKey), repeat);
#endif
}

// Sets a key of ImGuiKey_ down or up, with Ctrl and Shift as given, as a
// keyboard's event would.
inline void imguiSetKey(int imguiKey, bool ctrl, bool shift, bool down) {
    ImGuiIO& io = ImGui::GetIO();
#if VELMO_IMGUI_MODIFIER_KEYS
    // Key events, with the modifiers as keys of their own.
    if (ctrl)
        io.AddKeyEvent(ImGuiMod_Ctrl, down);
    if (shift)
        io.AddKeyEvent(ImGuiMod_Shift, down);
    io.AddKeyEvent(static_cast<ImGuiKey>(imguiKey), down);
#else
    io.KeyCtrl = ctrl && down;
    io.KeyShift = shift && down;
    io.KeysDown[io.KeyMap[imguiKey]] = down;
#endif
}

} // namespace velmo
