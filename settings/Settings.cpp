#include "settings/Settings.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <string>

#include "base/ErrorLog.h"
#include "platform/Services.h"
#include "settings/SettingsDetail.h"

namespace kalvo {

namespace {
long gAllocationLimit = -1;
}

void SetMsnListAllocationLimit(long entries) {
  gAllocationLimit = entries;
}

bool AllocateMsnList(std::vector<MsnEntry>& list, std::size_t count) noexcept {
  // The standard containers report exhaustion only by throwing; it ends here.
  try {
    if (gAllocationLimit >= 0 && count > static_cast<std::size_t>(gAllocationLimit)) {
      throw std::bad_alloc();
    }
    std::vector<MsnEntry> fresh(count);
    list.swap(fresh);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
}

void ShowAllocationError() {
  Services().desktop->MessageBox("memory allocation error", "ERROR", BoxIcon::Stop);
}

void ReportStoreProblem(const SettingsStore& store, StoreEvent event) {
  // LoadSettings runs more than once at start; one line per distinct report is enough.
  static std::string lastReport;
  std::string report;
  switch (event) {
    case StoreEvent::LoadFailed:
      if (!store.Problem().empty()) {
        report = "Settings: " + store.Problem() + "; using the first-run values";
      }
      break;
    case StoreEvent::Closed:
      if (!store.KeptAside().empty()) {
        // The kept file's name holds the store's path; the log line stays short.
        report = "Settings file damaged, kept as " + store.KeptAside();
      }
      break;
    case StoreEvent::WriteFailed:
      report = "Settings not saved: " + store.Error();
      break;
  }
  if (report.empty() || report == lastReport) return;
  lastReport = report;
  WriteErrorLog("%s", report.c_str());
}

int ParseWidths(const char* text, int* widths, int count) {
  // Same acceptance as sscanf with "%d,%d,...": blanks may lead a number, the commas
  // must follow the digits directly.
  const char* p = text;
  int parsed = 0;
  while (parsed < count) {
    if (parsed > 0) {
      if (*p != ',') break;
      ++p;
    }
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(p, &end, 10);
    if (end == p) break;
    if (v > INT_MAX) v = INT_MAX;
    if (v < INT_MIN) v = INT_MIN;
    widths[parsed++] = static_cast<int>(v);
    p = end;
  }
  return parsed;
}

WindowGeometry ClampWindowGeometry(WindowGeometry wanted, WindowGeometry screen, int defaultWidth,
                                   int defaultHeight) {
  WindowGeometry g = wanted;
  if (g.width <= 0) g.width = defaultWidth;
  if (g.height <= 0) g.height = defaultHeight;
  if (screen.width > 0 && g.width > screen.width) g.width = screen.width;
  if (screen.height > 0 && g.height > screen.height) g.height = screen.height;
  // In 64 bits: a stored position near INT_MAX must not overflow on the way.
  auto place = [](int at, int size, int start, int extent) {
    if (extent <= 0) return at;
    const long long last = static_cast<long long>(start) + extent - size;
    if (at < start) return start;
    if (at > last) return static_cast<int>(last);
    return at;
  };
  g.x = place(g.x, g.width, screen.x, screen.width);
  g.y = place(g.y, g.height, screen.y, screen.height);
  return g;
}

}  // namespace kalvo
