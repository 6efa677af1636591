/*
 * Turns an endpoint into the content of a toast and keeps that content up to date.
 * State::viewUpdate() derives the titles, picture and flags, contentOf() converts them for the
 * base ToasterView, and both build() and refresh() go through this path. make() stores the state
 * and links before build() reads them. The handlers hold the toast weakly and do nothing once it
 * is gone. The badges are created on demand and kept for reuse.
 */
#include "messaging/screens/EndpointToasterView.h"

#include <utility>

#include "contacts/NMEndpoint.h"
#include "foundation/cells/BorderedImageView.h"
#include "foundation/styles/UIColorPalette.h"
#include "foundation/views/Navigation.h"
#include "messaging/model/GroupChatMembers.h"
#include "messaging/model/MessagingContext.h"
#include "platform/ui/Font.h"
#include "platform/ui/Picture.h"
#include "session/XmppGroupContact.h"
#include "session/ZRContactProtocol.h"
#include "session/ZREndpointProtocol.h"

namespace qv {

namespace {

// Copies the fields the base toast understands. The service badge flag is left out, since build()
// and refresh() apply it themselves. No update gives default content.
ToasterView::Content contentOf(const std::optional<EndpointToasterView::State::ViewUpdate>& update) {
    ToasterView::Content content;
    if (!update) return content;
    content.title = update->title;
    content.subtitle = update->subtitle;
    content.subtitleIcon = update->subtitleImg;
    content.body = update->body;
    content.avatar = update->avatarImg;
    content.showAttachment = update->showAttachment;
    return content;
}

// False for a null endpoint and for one that is not an NMEndpoint, because the cast then gives
// null.
bool hasContactInBook(const std::shared_ptr<ZREndpointProtocol>& endpoint) {
    auto person = std::dynamic_pointer_cast<NMEndpoint>(endpoint);
    return person && person->hasContactInBook();
}

}  // namespace

// Works from the state and the given context without touching any view. Three cases follow: a
// group with a known member, a group alone, and a person. The state's own subtitle is applied
// after them, so it wins in each.
std::optional<EndpointToasterView::State::ViewUpdate> EndpointToasterView::State::viewUpdate(MessagingContext* context) const {
    auto contact = endpoint ? endpoint->contact() : nullptr;
    if (!contact) return std::nullopt;
    ViewUpdate update;
    if (auto group = std::dynamic_pointer_cast<XmppGroupContact>(contact)) {
        // With a known member the toast is about that person: their name, picture and badge, with
        // the other members in the subtitle.
        if (const auto& member = groupFromEndpoint) {
            update.title = member->contactDisplayName();
            if (context) update.subtitle = GroupChatMembers::otherMembersSubtitle(*context, group->groupGuid(), member);
            auto memberContact = member->contact();
            update.avatarImg = memberContact ? memberContact->smallRoundedPhoto() : nullptr;
            // A member with no contact, or whose contact has no photo, gets the group picture.
            if (!update.avatarImg) update.avatarImg = ui::Picture::named(kGroupImage);
            update.showQvrnBadge = member->isVormelian();
        } else {
            // With no member known, the title stays unset, the group's name goes in the subtitle
            // and the badge flag stays false.
            update.subtitle = group->name();
            update.avatarImg = ui::Picture::named(kGroupImage);
        }
    } else {
        update.title = contact->name();
        // The number is added just for people in the address book; for others the subtitle stays
        // unset unless the state supplies one. The endpoint cannot be null here, as the contact
        // came from it.
        if (hasContactInBook(endpoint)) update.subtitle = endpoint->displayString();
        update.avatarImg = contact->smallRoundedPhoto();
        update.showQvrnBadge = endpoint->isVormelian();
    }
    if (subtitle) update.subtitle = subtitle;
    update.subtitleImg = subtitleIIcon;
    update.body = body;
    update.showAttachment = hasAttchment;
    return update;
}

// Toasts are made here and not by the constructor alone, because build() calls shared_from_this(),
// which needs the shared_ptr to exist already.
std::shared_ptr<EndpointToasterView> EndpointToasterView::make(State state, Links links) {
    auto toast = std::make_shared<EndpointToasterView>();
    toast->state_ = std::move(state);
    toast->links_ = std::move(links);
    toast->build();
    return toast;
}

void EndpointToasterView::build() {
    auto context = links_.context.lock();
    // The context is locked for this call alone. If it has gone, null is passed and a group's
    // other members are not named.
    const auto update = state_.viewUpdate(context.get());
    setUp(contentOf(update));
    // With no update the badge is hidden too, along with the default content set above.
    qvrnBadge()->setHidden(!update || !update->showQvrnBadge);

    // The handlers below capture this weak pointer. The gear handler is stored by the toast, so a
    // strong one would make the toast own itself and never be freed.
    std::weak_ptr<EndpointToasterView> weak = std::static_pointer_cast<EndpointToasterView>(shared_from_this());
    if (auto group = std::dynamic_pointer_cast<XmppGroupContact>(state_.endpoint ? state_.endpoint->contact() : nullptr)) {
        std::weak_ptr<XmppGroupContact> weakGroup = group;
        // The subtitle naming the other members can change once they are resolved, so the toast
        // derives its content again at that point.
        group->onMembersDidResolveHandler = [weak, weakGroup] {
            auto toast = weak.lock();
            if (toast && weakGroup.lock()) toast->refresh();
        };
    }
    setOnGearTapHandler([weak] {
        auto toast = weak.lock();
        if (!toast) return;
        // An unknown screen name is empty and cannot contain the settings screen's name, so the
        // tap goes on to open the settings. When they are already shown, it does nothing.
        const auto shown = toast->links_.detailScreenName ? toast->links_.detailScreenName() : std::string();
        if (shown.find(kSoundSettingsScreen) != std::string::npos) return;
        // The callback gets its own weak link to the navigation, so it still works if the toast is
        // gone by the time the top screen is dismissed.
        std::weak_ptr<Navigation> navigation = toast->links_.navigation;
        toast->clearTopScreen([navigation] {
            if (auto flow = navigation.lock()) flow->changeDetailToSoundAndNotifications();
        });
    });
}

void EndpointToasterView::clearTopScreen(std::function<void()> then) const {
    if (links_.dismissTopScreen) {
        links_.dismissTopScreen(std::move(then));
    } else {
        // Without a dismissing link, the callback runs at once, before this method returns.
        then();
    }
}

void EndpointToasterView::refresh() {
    auto context = links_.context.lock();
    const auto update = state_.viewUpdate(context.get());
    // If the contact has gone, the toast keeps what it shows, whereas build() would show default
    // content.
    if (!update) return;
    qvrnBadge()->setHidden(!update->showQvrnBadge);
    // The second argument is true while the toast has a superview.
    configure(contentOf(update), superview() != nullptr);
}

// The first call creates the badge and attaches it to the avatar; later calls return the same one,
// so it is added and constrained once.
const std::shared_ptr<BorderedImageView>& EndpointToasterView::qvrnBadge() {
    if (qvrnBadge_) return qvrnBadge_;
    qvrnBadge_ = BorderedImageView::make(ui::Picture::named(kServiceBadgeImage), 1, nullptr);
    qvrnBadge_->setTranslatesAutoresizingMaskIntoConstraints(false);
    const auto& avatar = avatarImg();
    avatar->addSubview(qvrnBadge_);
    // The constants of -2 place the badge 2 points inside the avatar's bottom and trailing edges.
    ui::LayoutConstraint::activate({qvrnBadge_->widthAnchor().constraintEqualToConstant(kServiceBadgeSide),
                                    qvrnBadge_->heightAnchor().constraintEqualToConstant(kServiceBadgeSide),
                                    qvrnBadge_->bottomAnchor().constraintEqualTo(avatar->bottomAnchor(), -2),
                                    qvrnBadge_->trailingAnchor().constraintEqualTo(avatar->trailingAnchor(), -2)});
    return qvrnBadge_;
}

const std::shared_ptr<ui::Label>& EndpointToasterView::subtitleBadgeLabel() {
    if (subtitleBadgeLabel_) return subtitleBadgeLabel_;
    subtitleBadgeLabel_ = makeToasterBadgeLabel();
    subtitleBadgeLabel_->setFont(ui::Font::system(9, ui::FontWeight::Bold));
    subtitleBadgeLabel_->setTextColor(ui::Color::white());
    return subtitleBadgeLabel_;
}

// An orange pill around the label, sized by it: the text plus 6 points at each side and 2 above
// and below. It is not in the subtitle row until updateSubtitleBadge() puts it there.
const std::shared_ptr<ui::View>& EndpointToasterView::subtitleBadgeView() {
    if (subtitleBadgeView_) return subtitleBadgeView_;
    subtitleBadgeView_ = std::make_shared<ui::View>();
    subtitleBadgeView_->setBackgroundColor(UIColor::qvrnOrange());
    subtitleBadgeView_->layer().cornerRadius = 5;
    subtitleBadgeView_->layer().cornerCurve = ui::Layer::CornerCurve::Continuous;
    const auto& label = subtitleBadgeLabel();
    label->setTranslatesAutoresizingMaskIntoConstraints(false);
    subtitleBadgeView_->addSubview(label);
    ui::LayoutConstraint::activate({label->topAnchor().constraintEqualTo(subtitleBadgeView_->topAnchor(), 2),
                                    label->leadingAnchor().constraintEqualTo(subtitleBadgeView_->leadingAnchor(), 6),
                                    label->bottomAnchor().constraintEqualTo(subtitleBadgeView_->bottomAnchor(), -2),
                                    label->trailingAnchor().constraintEqualTo(subtitleBadgeView_->trailingAnchor(), -6)});
    return subtitleBadgeView_;
}

// setSubtitleBadgeText() just stores the text, so this must be called afterwards for the change to
// show. A missing or empty text hides an existing badge and does not create one.
void EndpointToasterView::updateSubtitleBadge() {
    if (!subtitleBadgeText_ || subtitleBadgeText_->empty()) {
        if (subtitleBadgeView_) subtitleBadgeView_->setHidden(true);
        return;
    }
    subtitleBadgeLabel()->setText(*subtitleBadgeText_);
    // This call also creates the view on first use, which lets the code below use the field
    // directly.
    subtitleBadgeView()->setHidden(false);
    // The badge stays in the row once added, even while hidden. Later calls stop here, so neither
    // it nor the spacer is added twice.
    if (badgeInRow_) return;
    badgeInRow_ = true;
    hSubtitleStack()->addArrangedSubview(subtitleBadgeView_);
    auto spacer = std::make_shared<ui::View>();
    // A hugging priority of 1 makes the spacer the first view to stretch, so it takes up the spare
    // width and the badge keeps its own size next to the subtitle.
    spacer->setContentHuggingPriority(1, ui::View::Axis::Horizontal);
    hSubtitleStack()->addArrangedSubview(spacer);
}

}  // namespace qv
