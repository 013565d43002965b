// The answering machine's windows: the announcement dialog, which the shell's AnsweringHost
// opens, and the playback dialog, handed to the logic through gAnsweringHooks.
#pragma once

#include <functional>
#include <memory>

#include "answering/AnsweringMachine.h"

class QWidget;

namespace kalvo {

// The announcement dialog (resource 2100), modal to `owner` (the main window), as the
// answering machine drives it; `onClose` when the user cancels or closes it.
std::unique_ptr<AnnouncementView> OpenAnnouncementView(QWidget* owner,
                                                       std::function<void()> onClose);

// Fills gAnsweringHooks with the playback dialog (resource 122), owned by `owner`.
void InstallAnsweringUi(QWidget* owner);

}  // namespace kalvo
