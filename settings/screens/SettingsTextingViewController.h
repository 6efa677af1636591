#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/views/DetailViewController.h"
#include "messaging/screens/ChatTextView.h"
#include "platform/UserDefaults.h"
#include "platform/ui/Constraint.h"
#include "platform/ui/Controls.h"
#include "platform/ui/TableView.h"
#include "platform/NotificationCenter.h"
#include "platform/ui/TextView.h"

namespace qv {

class VormelianState;

// The signature editor row: a composer text view with its character counter, limited to 200
// user-perceived characters; it grows with its text. Main queue only.
class SettingsSignatureTextCell : public ui::TableViewCell, public ui::TextViewDelegate {
public:
    static constexpr const char* kReuseIdentifier = "signatureTexting";

    SettingsSignatureTextCell();

    std::shared_ptr<ChatTextView> textView;
    ui::ConstraintRef textViewHeightConstraint;
    uint64_t maxCharAllowed = 200;
    uint64_t minCharToShow = 10;
    std::function<void(ChatTextView&)> onTextChange;
    std::function<void(const ui::ConstraintRef&, ChatTextView&, double)> onTextViewHeightChanged;

    void awakeFromNib() override;
    void setCachedText(const std::optional<std::string>& text);

    bool textViewShouldChangeText(ui::TextView& view, ui::TextRange range, std::string_view replacement) override;
    void textViewDidChange(ui::TextView& view) override;

private:
    void textChanged();
};

// Composing switches (autocorrection, editing picked pictures, saving pictures to the camera roll)
// and the message signature: a switch and, while it is on, the inline editor. The typed signature
// is kept as pending in the standard defaults ("texting.cached.signature") and becomes the
// signature when the screen goes away. Main queue only.
class SettingsTextingViewController : public DetailViewController, public ui::TableViewDataSource, public ui::TableViewDelegate {
public:
    static constexpr const char* kStoryboardIdentifier = "SettingsTextingViewController";
    static constexpr const char* kCachedSignatureKey = "texting.cached.signature";

    enum class PhotoAccess { notDetermined = 0, restricted = 1, denied = 2, authorized = 3, limited = 4 };

    struct Links {
        std::function<PhotoAccess()> photoLibraryStatus{};
        // Asks for photo-library access: whether it was granted, and whether the status was still
        // undetermined before the question.
        std::function<void(std::function<void(bool granted, bool wasUndetermined)>)> askForPhotoLibrary{};
        std::function<void()> showPhotosPermissionAlert{};
    };

    SettingsTextingViewController(VormelianState& state, platform::UserDefaults& standardDefaults, Links links);

    void viewDidLoad() override;
    void viewDidDisappear(bool animated) override;

    const std::string& cachedSignText();
    void setCachedSignText(const std::optional<std::string>& text);
    bool useSignature() const { return useSignature_; }
    const std::vector<std::string>& composingItems() const { return composingItems_; }
    const std::shared_ptr<ui::TableView>& tableView() const { return tableView_; }
    std::shared_ptr<ui::TextView> textView() const { return textView_.lock(); }

    void onSwitch(int tag, bool on, ui::Switch& sender);
    void onAddSignatureSwitch(bool on);
    // Lifts the table so that the signature editor stays above the keyboard, and lowers it again.
    void keyboardDidShow(ui::Rect keyboardFrame);
    void keyboardDidHide();

    std::size_t numberOfSections(ui::TableView&) override { return 2; }
    std::size_t numberOfRows(ui::TableView&, std::size_t section) override;
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& table, ui::IndexPath indexPath) override;
    std::optional<std::string> titleForHeader(ui::TableView&, std::size_t section) override;
    void willDisplayHeaderView(ui::TableView&, ui::View& view, std::size_t section) override;
    std::shared_ptr<ui::View> viewForFooter(ui::TableView& table, std::size_t section) override;
    std::optional<double> heightForFooter(ui::TableView&, std::size_t section) override;

private:
    VormelianState& state_;
    platform::UserDefaults& standard_;
    Links links_;
    std::optional<std::string> cachedSignText_;
    bool useSignature_ = false;
    std::shared_ptr<ui::TableView> tableView_;
    std::vector<std::string> composingItems_;
    std::string autocorrectTitle_, pictureEditTitle_, cameraRollTitle_;
    std::weak_ptr<ui::TextView> textView_;
    std::vector<platform::ObserverToken> keyboardObservers_;
};

// A plain editor of the same signature: shows it each time it appears and stores the text as it
// stands, without a limit, when it is about to go. Main queue only.
class SettingsSignatureViewController : public DetailViewController {
public:
    explicit SettingsSignatureViewController(VormelianState& state);

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    std::shared_ptr<ui::TextView> textView() const { return textView_.lock(); }

private:
    VormelianState& state_;
    std::weak_ptr<ui::TextView> textView_;
};

}  // namespace qv
