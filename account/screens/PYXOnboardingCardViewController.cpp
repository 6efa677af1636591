/*
 * Shows one onboarding card and reacts to its button. loadView builds the views with the logo
 * collapsed, and configure fills them from the card each time the screen is about to appear. A
 * logo comes from the cached file or, when there is none, from a fetch that may finish later;
 * either way showIcon opens up the space for it. A tap on the button logs an event and then opens
 * the card's link. Links that were not supplied are skipped, so a card still shows its text
 * without them.
 */
#include "account/screens/PYXOnboardingCardViewController.h"

#include <fstream>
#include <iterator>

#include "foundation/styles/QVRNButtonStyle.h"
#include "foundation/styles/QVRNFontStyle.h"
#include "platform/Crypto.h"
#include "platform/Image.h"
#include "session/ServerSettings.h"

namespace qv {

namespace ui = platform::ui;

namespace {

// The cached file's bytes; none when it cannot be read. Logos are small.
std::optional<Bytes> readFile(const std::filesystem::path& path) {
    // 4u << 20 is 4,194,304 bytes; a file of exactly that size is still read. Checking the size
    // first keeps a huge file out of memory.
    constexpr std::uintmax_t kMaxLogoBytes = 4u << 20;
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    if (error || size > kMaxLogoBytes) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    Bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A count that differs from the size taken earlier means a short read or a file that changed
    // meanwhile, so the bytes are not used.
    if (data.size() != size) return std::nullopt;
    return data;
}

// Null when the bytes do not decode; the callers then leave the logo collapsed.
ui::PictureRef pictureOf(const Bytes& data) {
    auto image = platform::Image::decode(data);
    if (!image) return nullptr;
    return ui::Picture::withBitmap(std::make_shared<const platform::Image>(std::move(*image)));
}

}  // namespace

PYXOnboardingCardViewController::PYXOnboardingCardViewController(Links links) : links_(std::move(links)) {}

// The digest gives 64 hex digits, with no separator and no file extension.
std::string PYXOnboardingCardViewController::logoFileName(const std::string& url) {
    return platform::Crypto::hexString(platform::Crypto::sha256(Bytes(url.begin(), url.end())));
}

void PYXOnboardingCardViewController::loadView() {
    auto root = std::make_shared<ui::View>();
    logoImageView_ = std::make_shared<ui::ImageView>();
    logoImageView_->setAccessibilityIdentifier("onboarding.logo");
    textLabel_ = std::make_shared<ui::Label>();
    textLabel_->setAccessibilityIdentifier("onboarding.text");
    // Zero lifts the line limit, so a long card text wraps.
    textLabel_->setNumberOfLines(0);
    textLabel_->setTextAlignment(ui::TextAlignment::Center);
    actionButton_ = std::make_shared<ui::Button>(ui::Button::Type::System);
    actionButton_->setAccessibilityIdentifier("onboarding.action");
    // A white pill under its shadow, so the title reads over the deck's gradient.
    actionButton_->setBackgroundColor(ui::Color::white());
    for (const auto& view : std::vector<std::shared_ptr<ui::View>>{logoImageView_, textLabel_, actionButton_}) {
        view->setTranslatesAutoresizingMaskIntoConstraints(false);
        root->addSubview(view);
    }
    // Both constraints are kept because showIcon changes their constants. Until then the logo is 0
    // wide, and 0 high through its height constraint, and the text starts 16 below the top.
    descriptiontextTopConstraint_ = textLabel_->topAnchor().constraintEqualTo(root->topAnchor(), 16);
    imageViewWidthContraint_ = logoImageView_->widthAnchor().constraintEqualToConstant(0);
    ui::LayoutConstraint::activate({
        logoImageView_->topAnchor().constraintEqualTo(root->topAnchor(), 8),
        logoImageView_->centerXAnchor().constraintEqualTo(root->centerXAnchor()),
        logoImageView_->heightAnchor().constraintEqualTo(logoImageView_->widthAnchor()),
        imageViewWidthContraint_,
        descriptiontextTopConstraint_,
        textLabel_->leadingAnchor().constraintEqualTo(root->leadingAnchor(), kTextSideInset),
        textLabel_->trailingAnchor().constraintEqualTo(root->trailingAnchor(), -kTextSideInset),
        actionButton_->topAnchor().constraintEqualTo(textLabel_->bottomAnchor(), 8),
        actionButton_->centerXAnchor().constraintEqualTo(root->centerXAnchor()),
        actionButton_->heightAnchor().constraintEqualToConstant(32),
    });
    setView(root);
}

void PYXOnboardingCardViewController::viewWillAppear(bool) { configure(); }

// Can run many times for one screen, so each step has to bear repeating. It does nothing before
// the view is loaded, because the label and the button do not exist until then. The user is read
// afresh on each run, so changed names or numbers show at the next appearance.
void PYXOnboardingCardViewController::configure() {
    if (!card || !isViewLoaded()) return;
    const auto user = links_.currentUser ? links_.currentUser() : std::nullopt;
    const auto markup = styledText(replaceOnboardingPlaceholders(card->text, user));
    if (markup.styled) {
        // The base colour also stands for the whole label, for drawing that reads the label's colour.
        textLabel_->setTextColor(ui::Color::make(1, 1, 1, 0.95));
        textLabel_->setAttributedText(*markup.styled);
    } else {
        textLabel_->setText(markup.cleaned);
        UILabel::styleWith(*textLabel_, QVRNFontStyle(39));
    }
    UIView::styleShadowWith(*textLabel_, QVRNShadowStyle(2));
    if (card->iconURLString && !card->iconURLString->empty()) loadIcon(*card->iconURLString);
    if (card->action && !card->action->label.empty()) {
        UIButton::styleWith(*actionButton_, QVRNButtonStyle(13));
        actionButton_->setTitle(card->action->label, ui::ControlStateNormal);
        // Without this, each further appearance would add another action and one tap would log and
        // open the link several times.
        actionButton_->removeAllActions();
        // The screen owns the button and the button owns this closure, so a strong reference would
        // keep the screen alive for good.
        std::weak_ptr<ui::ViewController> weak = weak_from_this();
        actionButton_->addAction(ui::ControlEventTouchUpInside, [weak](ui::Control&) {
            if (auto self = std::static_pointer_cast<PYXOnboardingCardViewController>(weak.lock())) self->actionButtonTapped();
        });
        actionButton_->setHidden(false);
        UIView::styleShadowWith(*actionButton_, QVRNShadowStyle(2));
    } else {
        actionButton_->setHidden(true);
    }
}

// An address that is not a URL is logged and dropped. A file already in the cache decides the
// matter: unreadable bytes are logged, undecodable ones are passed over, and no fetch follows in
// either case. Only a missing file leads to a fetch.
void PYXOnboardingCardViewController::loadIcon(const std::string& url) {
    if (!server_settings_values::isURL(url)) {
        if (links_.track) links_.track("onboarding_image_not_found", platform::Value(platform::Value::Map{{"wrong_url", url}}), {2});
        return;
    }
    const std::string name = logoFileName(url);
    const auto path = links_.localURLForFile ? links_.localURLForFile(name) : std::nullopt;
    if (!path) return;
    std::error_code error;
    // The error_code form does not throw; a failed check counts as a missing file and goes on to
    // the fetch.
    if (std::filesystem::exists(*path, error)) {
        const auto data = readFile(*path);
        if (!data) {
            if (links_.track) links_.track("onboarding_image_corrupt", platform::Value(platform::Value::Map{{"wrong_file_path", path->string()}}), {2});
            return;
        }
        if (auto picture = pictureOf(*data)) showIcon(picture);
        return;
    }
    if (!links_.expandAttachment) return;
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    links_.expandAttachment(url, name, [weak](std::optional<Bytes> data) {
        // The fetch may outlive the screen, in which case its data is dropped. Failed fetches
        // leave the card as text only.
        auto self = std::static_pointer_cast<PYXOnboardingCardViewController>(weak.lock());
        if (!self || !data) return;
        if (auto picture = pictureOf(*data)) self->showIcon(picture);
    });
}

// The logo starts 8 below the top and is now 30 high, so it ends at 38, and the text at 42 keeps a
// gap of 4. The view must be loaded, since the image view and both constraints are made there.
void PYXOnboardingCardViewController::showIcon(ui::PictureRef picture) {
    logoImageView_->setImage(std::move(picture));
    descriptiontextTopConstraint_->setConstant(kLogoTextTop);
    imageViewWidthContraint_->setConstant(kLogoWidth);
}

void PYXOnboardingCardViewController::actionButtonTapped() {
    // A link that is not a URL makes the tap do nothing at all, so no event is logged for it
    // either.
    if (!card || !card->action || !server_settings_values::isURL(card->action->actionURLString)) return;
    platform::Value info = platform::Value(platform::Value::Map{});
    // An absent or empty trackID sends the event with an empty map instead of an empty value.
    if (card->action->trackID && !card->action->trackID->empty())
        info = platform::Value(platform::Value::Map{{"trackID", *card->action->trackID}});
    if (links_.track) links_.track("OnBoard", info, {1, 2});
    if (links_.openURL) links_.openURL(card->action->actionURLString);
}

}  // namespace qv
