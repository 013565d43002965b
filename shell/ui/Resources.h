// The program's own images: icons by resource number and the toolbar images by index,
// drawn as SVG and compiled in (resources/kalvo.qrc).
#pragma once

#include <QIcon>
#include <QPixmap>

namespace kalvo {

// Icon 597 (program), 598..615 (tray states), 622..627 (call list rows).
QIcon ProgramIcon(unsigned id);
// A 16 x 16 pixmap of icon `id`, cached.
const QPixmap& ProgramPixmap(unsigned id);
// Toolbar image 0..14.
QIcon ToolbarImage(int index);

// Makes sure the compiled-in resources are registered (static linking can drop them).
void InitProgramResources();

}  // namespace kalvo
