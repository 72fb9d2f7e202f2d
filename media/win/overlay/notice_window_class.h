#pragma once
// The window class "NurvoSavedOverlay" of the card and of the balloon's hidden owner window,
// registered once per process, and its window procedure: the card's animation timers, clicks
// passed through, and the end of the thread's message loop when a window of the class goes.

#include <windows.h>

#include "media/overlay/animation.h"

namespace nurvo::overlay {

inline constexpr const wchar_t* notice_class_name = L"NurvoSavedOverlay";
inline constexpr UINT_PTR tick_timer = 2;
inline constexpr UINT_PTR hold_timer = 1;

// Registers the class on first use; a failure shows up as a failing CreateWindowExW.
void register_notice_class();

// The animation of the card that runs on the calling thread (none: null).
void set_thread_animation(NoticeAnimation* animation) noexcept;

LRESULT CALLBACK wnd_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

}  // namespace nurvo::overlay
