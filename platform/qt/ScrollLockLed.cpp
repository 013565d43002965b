/*
 * Switches the scroll-lock LED by faking a Scroll Lock press and release through XTest on one
 * shared display. Builds without XTest get stubs that report the LED unavailable.
 */
#include "platform/qt/ScrollLockLed.h"

#include <QGuiApplication>

#ifdef KALVO_HAVE_XTEST
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#endif

namespace kalvo {

#ifdef KALVO_HAVE_XTEST
namespace {
Display* XDisplay() {
  // The lambda runs once per run, so a non-xcb platform, a failed open or a missing XTest leaves
  // null for good and is never retried.
  static Display* display = []() -> Display* {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
    Display* d = XOpenDisplay(nullptr);
    if (!d) return nullptr;
    int event, error, major, minor;
    if (!XTestQueryExtension(d, &event, &error, &major, &minor)) {
      XCloseDisplay(d);
      return nullptr;
    }
    return d;
  }();
  return display;
}

bool ScrollLockOn(Display* d) {
  unsigned state = 0;
  if (XkbGetIndicatorState(d, XkbUseCoreKbd, &state) != Success) return false;
  // The scroll-lock indicator is the third of the core keyboard's LEDs.
  Atom atom = XInternAtom(d, "Scroll Lock", False);
  int index = -1;
  Bool on = False;
  // A LED found by name wins; the bit mask is only the fallback.
  if (atom != None && XkbGetNamedIndicator(d, atom, &index, &on, nullptr, nullptr)) return on;
  return (state & 4u) != 0;
}
}  // namespace

bool ScrollLockAvailable() {
  return XDisplay() != nullptr;
}

void SetScrollLockState(bool on) {
  Display* d = XDisplay();
  if (!d) return;
  // A fake press toggles the LED, so a matching state sends nothing and repeated calls stay
  // idempotent.
  if (ScrollLockOn(d) == on) return;
  KeyCode code = XKeysymToKeycode(d, XK_Scroll_Lock);
  if (code == 0) return;
  XTestFakeKeyEvent(d, code, True, CurrentTime);
  XTestFakeKeyEvent(d, code, False, CurrentTime);
  // Sends the fake events now instead of waiting for later traffic.
  XFlush(d);
}
#else
bool ScrollLockAvailable() {
  return false;
}
void SetScrollLockState(bool) {}
#endif

}  // namespace kalvo
