/*
 * Builds a dimmed screen with a card that holds a title, an icon, a text and one button. The
 * constructor makes and styles the parts, the setters write straight through to them, and
 * viewDidLoad wires the button and places the card, so content may be set before or after the view
 * loads. A tap reaches onButtonTap, which uses up the handler.
 */
#include "foundation/views/DescriptionViewController.h"

#include "foundation/StringTable.h"
#include "foundation/styles/UIColorPalette.h"
#include "foundation/styles/UIImageIcons.h"

namespace qv {

namespace {
constexpr double kIconWidth = 30;
constexpr double kMargin = 16;
// At full width the description gets 250 points: 320 less the two margins of 16, the icon's 30 and
// the gap of 8.
constexpr double kMaxCardWidth = 320;
}  // namespace

// The parts are made here and not in viewDidLoad because the setters use them at once, as
// errorScreen does before anyone has presented the screen.
DescriptionViewController::DescriptionViewController() {
    labelTitle_ = std::make_shared<ui::Label>();
    labelTitle_->setNumberOfLines(2);
    labelTitle_->setTextAlignment(ui::TextAlignment::Center);
    labelTitle_->setFont(ui::Font::system(18, ui::FontWeight::Semibold));
    labelTitle_->setTextColor(ui::Color::label());
    labelTitle_->setAccessibilityIdentifier("description.title");
    labelDesc_ = std::make_shared<ui::Label>();
    // Zero lifts the limit on lines, so a long description makes the card taller instead of being
    // cut.
    labelDesc_->setNumberOfLines(0);
    labelDesc_->setAccessibilityIdentifier("description.text");
    button_ = std::make_shared<ui::Button>();
    button_->layer().cornerRadius = 5;
    button_->setTitleColor(UIColor::qvrnWhite(), ui::ControlStateNormal);
    button_->setContentEdgeInsets({4, 28, 4, 28});
    button_->setAccessibilityIdentifier("description.button");
    containerView_->setBackgroundColor(UIColor::qvrnDialogBackground());
    containerView_->layer().cornerRadius = 15;
    containerView_->layer().shadowOffset = {0, 0};
    containerView_->layer().shadowRadius = 10;
    containerView_->layer().shadowOpacity = 0.5;
    // The element type is spelled out because the four pointers differ in type, and a plain braced
    // list could not be deduced from them.
    for (const auto& view : std::initializer_list<std::shared_ptr<ui::View>>{labelTitle_, labelDesc_, iconImgView_, button_}) {
        // Left on, the autoresizing mask would add constraints of its own that clash with those in
        // layOut.
        view->setTranslatesAutoresizingMaskIntoConstraints(false);
        containerView_->addSubview(view);
    }
    containerView_->setTranslatesAutoresizingMaskIntoConstraints(false);
}

std::shared_ptr<DescriptionViewController> DescriptionViewController::errorScreen(std::optional<std::string> mainTitle,
                                                                                  std::optional<std::string> desc,
                                                                                  std::function<void()> buttonHandler) {
    auto screen = std::make_shared<DescriptionViewController>();
    screen->setMainTitle(std::move(mainTitle));
    screen->setDesc(std::move(desc));
    screen->setIcon(UIImage::dbErrorIcon());
    screen->setTintColor(UIColor::qvrnRed());
    screen->setButtonTitle(StringTable::main().localizedString("Exit"));
    screen->setButtonHandler(std::move(buttonHandler));
    // Keeps the screen beneath in place, so that it shows through the half-transparent background.
    screen->setModalPresentationStyle(ui::ModalPresentationStyle::OverCurrentContext);
    return screen;
}

void DescriptionViewController::setMainTitle(std::optional<std::string> title) {
    mainTitle_ = std::move(title);
    labelTitle_->setText(mainTitle_);
}

void DescriptionViewController::setDesc(std::optional<std::string> desc) {
    desc_ = std::move(desc);
    labelDesc_->setText(desc_);
}

void DescriptionViewController::setButtonTitle(std::optional<std::string> title) {
    buttonTitle_ = std::move(title);
    button_->setTitle(buttonTitle_, ui::ControlStateNormal);
}

void DescriptionViewController::setIcon(ui::PictureRef icon) {
    icon_ = std::move(icon);
    iconImgView_->setImage(icon_);
    // Without a picture, or with one of no width, there is no shape to follow, and the division
    // below would be by zero. The image view has already been updated by then.
    if (!icon_ || icon_->size().width <= 0) return;
    auto width = iconImgView_->widthAnchor().constraintEqualToConstant(kIconWidth);
    // The height is the width times the picture's ratio: a picture of 60 by 40 is shown 30 by 20.
    auto height = iconImgView_->heightAnchor().constraintEqualTo(iconImgView_->widthAnchor(),
                                                                 icon_->size().height / icon_->size().width, 0);
    ui::LayoutConstraint::activate({width, height});
}

void DescriptionViewController::setTintColor(ui::ColorRef color) {
    tintColor_ = std::move(color);
    iconImgView_->setTintColor(tintColor_);
    button_->setBackgroundColor(tintColor_);
}

void DescriptionViewController::onButtonTap() {
    // Taken out before it runs, so a second tap finds nothing, and the handler may set a new one
    // or let go of the screen without destroying the function being run.
    auto handler = std::move(buttonHandler_);
    // A moved-from std::function may still hold something, so it is cleared explicitly.
    buttonHandler_ = nullptr;
    if (handler) handler();
}

void DescriptionViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    // shared_from_this works only once a shared_ptr owns the screen, which rules out the
    // constructor. The reference is weak because the screen owns the button and the button owns
    // the action, so a strong one would keep all of them alive for good.
    std::weak_ptr<DescriptionViewController> weak = std::static_pointer_cast<DescriptionViewController>(shared_from_this());
    button_->addAction(ui::ControlEventTouchUpInside, [weak](ui::Control&) {
        if (auto self = weak.lock()) self->onButtonTap();
    });
    layOut();
}

void DescriptionViewController::layOut() {
    auto root = view();
    root->setBackgroundColor(ui::Color::make(0, 0, 0, 0.5));
    // Has to come before the constraints, as those between the card and the root need a common
    // ancestor when they are activated.
    root->addSubview(containerView_);
    const auto& card = containerView_;
    // The card has no height of its own: it follows from the chain of title, description and
    // button between its top and bottom edges. The icon hangs beside the description and takes no
    // part in that chain. Trailing and bottom offsets are negative because they are measured
    // inwards from those edges. The width has only an upper limit, so short content can give a
    // narrower card.
    ui::LayoutConstraint::activate({
        labelTitle_->topAnchor().constraintEqualTo(card->topAnchor(), kMargin),
        labelTitle_->leadingAnchor().constraintEqualTo(card->leadingAnchor(), kMargin),
        labelTitle_->trailingAnchor().constraintEqualTo(card->trailingAnchor(), -kMargin),
        iconImgView_->leadingAnchor().constraintEqualTo(card->leadingAnchor(), kMargin),
        iconImgView_->topAnchor().constraintEqualTo(labelTitle_->bottomAnchor(), kMargin),
        labelDesc_->leadingAnchor().constraintEqualTo(iconImgView_->trailingAnchor(), 8),
        labelDesc_->topAnchor().constraintEqualTo(iconImgView_->topAnchor(), -4),
        labelDesc_->trailingAnchor().constraintEqualTo(card->trailingAnchor(), -kMargin),
        button_->topAnchor().constraintEqualTo(labelDesc_->bottomAnchor(), kMargin),
        button_->bottomAnchor().constraintEqualTo(card->bottomAnchor(), -kMargin),
        button_->centerXAnchor().constraintEqualTo(card->centerXAnchor()),
        card->widthAnchor().constraintLessThanOrEqualToConstant(kMaxCardWidth),
        card->centerXAnchor().constraintEqualTo(root->centerXAnchor()),
        card->centerYAnchor().constraintEqualTo(root->centerYAnchor()),
    });
}

}  // namespace qv
