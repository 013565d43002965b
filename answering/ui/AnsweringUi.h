// The announcement dialog as the answering machine drives it, opened by the shell's
// AnsweringHost. The playback dialog is answering/ui/PlaybackDialog.h.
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

}  // namespace kalvo
