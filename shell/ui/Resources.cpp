/*
 * Loads the program's compiled-in images by number. The resource file is registered once, on first
 * use. Icons and toolbar images are then built from resource paths, and 16 x 16 pixmaps are cached
 * for the rest of the program's run.
 */
#include "shell/ui/Resources.h"

#include <QHash>
#include <QString>

// Q_INIT_RESOURCE stands outside the namespace because the macro declares and calls a function at
// global scope.
static void InitQrc() {
  Q_INIT_RESOURCE(kalvo);
}

namespace kalvo {

void InitProgramResources() {
  static bool done = false;
  if (!done) {
    InitQrc();
    done = true;
  }
}

QIcon ProgramIcon(unsigned id) {
  InitProgramResources();
  return QIcon(QStringLiteral(":/icons/icon%1.svg").arg(id));
}

const QPixmap& ProgramPixmap(unsigned id) {
  static QHash<unsigned, QPixmap> cache;
  auto it = cache.find(id);
  if (it == cache.end()) it = cache.insert(id, ProgramIcon(id).pixmap(16, 16));
  return *it;
}

QIcon ToolbarImage(int index) {
  InitProgramResources();
  // The index is zero-padded to two digits, so index 3 opens :/icons/tb03.svg.
  return QIcon(QStringLiteral(":/icons/tb%1.svg").arg(index, 2, 10, QLatin1Char('0')));
}

}  // namespace kalvo
