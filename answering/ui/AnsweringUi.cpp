#include "answering/ui/AnsweringUi.h"

#include <QPointer>
#include <QWidget>

#include "answering/AnsweringMachine.h"
#include "answering/ui/AnnouncementDialog.h"
#include "answering/ui/PlaybackDialog.h"

namespace kalvo {
namespace {

// The logic owns the announcement dialog through this handle; the dialog is a child of the
// main window, which may be destroyed first at the end of the program.
class AnnouncementHandle final : public AnnouncementView {
 public:
  explicit AnnouncementHandle(AnnouncementDialog* dialog) : dialog_(dialog) {}
  ~AnnouncementHandle() override { delete dialog_.data(); }
  void SetTitle(std::string_view text) override {
    if (dialog_) dialog_->SetTitle(text);
  }
  void SetLabels(std::string_view file, std::string_view bytes) override {
    if (dialog_) dialog_->SetLabels(file, bytes);
  }
  void SetFile(std::string_view path) override {
    if (dialog_) dialog_->SetFile(path);
  }
  void SetBytes(std::string_view text) override {
    if (dialog_) dialog_->SetBytes(text);
  }

 private:
  QPointer<AnnouncementDialog> dialog_;
};

}  // namespace

std::unique_ptr<AnnouncementView> OpenAnnouncementView(QWidget* owner,
                                                       std::function<void()> onClose) {
  return std::unique_ptr<AnnouncementView>(
      new AnnouncementHandle(new AnnouncementDialog(owner, std::move(onClose))));
}

}  // namespace kalvo
