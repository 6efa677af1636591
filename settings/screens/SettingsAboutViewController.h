#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/views/DetailViewController.h"
#include "platform/NotificationCenter.h"
#include "platform/Runtime.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"

namespace qv {

// The head of the about list: the app's name, version and build, the copyright the service
// configures and, for testers on a sandbox install after three taps on the version, the proxy the
// connection uses. Main queue only.
class SettingsAboutTableViewHeader : public platform::ui::TableViewHeaderFooterView {
public:
    struct Links {
        bool isSandboxed = false;
        // Whether the proxy has been revealed: shared by every header of the process and never
        // cleared (a test hands in its own).
        std::shared_ptr<bool> revealed = processRevealFlag();
        // The connection's proxy now ("": none) and the one the service last named (none: none).
        std::function<std::string()> currentProxy{};
        std::function<std::optional<std::string>()> serverProxyString{};
        // The service's copyright text; none: not configured.
        std::function<std::optional<std::string>()> copyrights{};
    };

    static std::shared_ptr<bool> processRevealFlag();

    SettingsAboutTableViewHeader(std::weak_ptr<platform::ui::TableView> tableView, Links links);

    // Attaches the reveal taps where allowed, then fills the labels.
    void awakeFromNib();
    void updateInfo();
    void onTap(platform::ui::GestureRecognizer& recognizer);

    std::weak_ptr<platform::ui::TableView> tableView;
    std::shared_ptr<platform::ui::Label> labelVersion;
    std::shared_ptr<platform::ui::Label> labelCopyright;

private:
    Links links_;
};

// What the app's about row opens: the header, a links section with the store rating, a terms
// section with the legal documents (with the privacy options the consent tool may require), and
// under them the buttons for the product's Facebook, Twitter and Instagram pages. Main queue only.
class SettingsAboutViewController : public DetailViewController,
                                    public platform::ui::TableViewDataSource,
                                    public platform::ui::TableViewDelegate {
public:
    static constexpr const char* kStoryboardIdentifier = "SettingsAboutViewController";
    static constexpr const char* kCellIdentifier = "commonDetailCellAbout";
    static constexpr const char* kPrivacyChangedNotification = "att.privacy.changed.notification";

    struct Links {
        SettingsAboutTableViewHeader::Links header{};
        // Calls back with each change of the service's proxy while the token lives.
        std::function<std::shared_ptr<void>(std::function<void()>)> observeServerProxyString{};
        // Calls back with each change of the connection's proxy while the token lives; none: no
        // connection to follow.
        std::function<std::shared_ptr<void>(std::function<void()>)> observeCurrentProxy{};
        std::function<bool()> isPrivacyEnabled{};
        std::function<void(const std::shared_ptr<platform::ui::ViewController>& from)> showPrivacyOptionsForm{};
        std::function<void()> openReviewPage{};
        std::function<void(const std::string& title)> showAboutItemWithName{};
        std::function<void()> showFacebook{};
        std::function<void()> showTwitter{};
        std::function<void()> showInstagram{};
    };

    static const std::vector<std::string>& linksList();
    static const std::vector<std::string>& shortTermsList();
    static const std::vector<std::string>& extendedTermsList();

    SettingsAboutViewController(platform::Runtime& runtime, Links links);
    ~SettingsAboutViewController() override;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    void facebookTouched();
    void twitterTouched();
    void instagramnTouched();

    const std::vector<std::string>& linksItems() const { return linksItems_; }
    const std::vector<std::string>& termsItems() const { return termsItems_; }
    const std::shared_ptr<platform::ui::TableView>& tableView() const { return tableView_; }
    const std::shared_ptr<SettingsAboutTableViewHeader>& header() const { return header_; }

    // Table.
    std::size_t numberOfSections(platform::ui::TableView&) override { return 2; }
    std::size_t numberOfRows(platform::ui::TableView&, std::size_t section) override;
    std::shared_ptr<platform::ui::TableViewCell> cellForRow(platform::ui::TableView& table, platform::ui::IndexPath indexPath) override;
    void didSelectRow(platform::ui::TableView& table, platform::ui::IndexPath indexPath) override;
    std::shared_ptr<platform::ui::View> viewForHeader(platform::ui::TableView& table, std::size_t section) override;
    std::optional<double> heightForHeader(platform::ui::TableView&, std::size_t section) override;

private:
    const std::vector<std::string>* itemsOf(std::size_t section) const;
    std::shared_ptr<platform::ui::View> makeSocialFooter();

    platform::Runtime& runtime_;
    Links links_;
    std::vector<std::string> linksItems_;
    std::vector<std::string> termsItems_;
    std::shared_ptr<platform::ui::TableView> tableView_;
    std::shared_ptr<SettingsAboutTableViewHeader> header_;
    std::shared_ptr<void> serverProxyObservation_;
    std::shared_ptr<void> currentProxyObservation_;
    platform::ObserverToken privacyObserver_;
};

}  // namespace qv
