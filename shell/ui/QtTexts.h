// The texts Qt itself puts on standard buttons and in the fields' context menu, in the
// language of the program's catalogue rather than in English.
#pragma once

class QObject;

namespace kalvo {

// With `german` the Qt base translation is taken when the system has one, otherwise the
// program's own German texts for buttons and edit menus; English needs nothing.
void InstallQtTexts(QObject* owner, bool german);

}  // namespace kalvo
