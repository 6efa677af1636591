#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/views/ToasterView.h"

namespace qv {

class BorderedImageView;
class MessagingContext;
class Navigation;
class ZREndpointProtocol;

// A toast about an endpoint: a person, or a group and the member who caused it. It derives its
// title, subtitle, picture and service badge from the endpoint, refreshes itself when a group's
// members arrive, and shows a small orange badge after the subtitle when given a text. The gear
// opens the sound and notification settings. Main queue only; holds its links weakly.
class EndpointToasterView : public ToasterView {
public:
    static constexpr const char* kServiceBadgeImage = "qvrnCallIndicatorSmall";
    static constexpr const char* kGroupImage = "ic_groupchat2";
    static constexpr const char* kSoundSettingsScreen = "SettingsSoundNotifViewController";
    static constexpr double kServiceBadgeSide = 15;

    struct State {
        // What the toaster shows.
        struct ViewUpdate {
            std::optional<std::string> title;
            std::optional<std::string> subtitle;
            ui::PictureRef subtitleImg;
            std::optional<std::string> body;
            ui::PictureRef avatarImg;
            bool showQvrnBadge = false;
            bool showAttachment = false;
        };

        std::shared_ptr<ZREndpointProtocol> endpoint;           // the conversation: a person or a group
        std::shared_ptr<ZREndpointProtocol> groupFromEndpoint{};  // in a group, the member who wrote
        std::optional<std::string> subtitle{};                  // replaces the derived subtitle
        ui::PictureRef subtitleIIcon{};
        std::optional<std::string> body{};
        bool hasAttchment = false;

        // None without an endpoint or a contact behind it. `context` names a group's other
        // members; without one they are not named.
        std::optional<ViewUpdate> viewUpdate(MessagingContext* context) const;
    };

    // What a toast reaches outside itself; each may be missing.
    struct Links {
        std::weak_ptr<MessagingContext> context;
        std::weak_ptr<Navigation> navigation;
        // The type name of the screen shown in the detail column; empty when unknown.
        std::function<std::string()> detailScreenName{};
        // Dismisses an unknown or post-call screen that is shown, then runs the callback.
        std::function<void(std::function<void()>)> dismissTopScreen{};
    };

    static std::shared_ptr<EndpointToasterView> make(State state, Links links);

    const State& state() const { return state_; }
    void setState(State state) { state_ = std::move(state); }
    const std::optional<std::string>& subtitleBadgeText() const { return subtitleBadgeText_; }
    void setSubtitleBadgeText(std::optional<std::string> text) { subtitleBadgeText_ = std::move(text); }
    // Shows `subtitleBadgeText` after the subtitle, or hides the badge when it is blank.
    void updateSubtitleBadge();
    // Derives the update from the current state and shows it, animated while on screen.
    void refresh();

    // Made on first use.
    const std::shared_ptr<BorderedImageView>& qvrnBadge();
    const std::shared_ptr<ui::Label>& subtitleBadgeLabel();
    const std::shared_ptr<ui::View>& subtitleBadgeView();

protected:
    // Fills the toast from `state_` and wires the badge, the group refresh and the gear.
    void build();
    // Runs `then` after the shown top screen, if one of the kind that gives way, is dismissed.
    void clearTopScreen(std::function<void()> then) const;

    State state_;
    Links links_;

private:
    std::optional<std::string> subtitleBadgeText_;
    std::shared_ptr<BorderedImageView> qvrnBadge_;
    std::shared_ptr<ui::Label> subtitleBadgeLabel_;
    std::shared_ptr<ui::View> subtitleBadgeView_;
    bool badgeInRow_ = false;
};

}  // namespace qv
