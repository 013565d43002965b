// The keyboard's scroll-lock LED, switched by synthesised Scroll Lock key presses through
// the X11 XTest extension. Where there is no X display (Wayland without XWayland,
// offscreen) nothing happens.
#pragma once

namespace kalvo {

// true when the LED can be driven on this desktop.
bool ScrollLockAvailable();
// Presses and releases Scroll Lock when the LED's state differs from `on`.
void SetScrollLockState(bool on);

}  // namespace kalvo
