/*
 * Builds three screens that are presented over others: an alert or action sheet, a share sheet and
 * a browser page, plus the dimming layer behind a card. Each controller picks its presentation
 * style in its constructor and creates its views in loadView(). A button's closure holds its
 * controller weakly and calls a user... method, which dismisses the screen and reports the outcome
 * from the dismissal's completion. The alert's card is placed by hand in layoutSubviews(), while
 * the other two screens use constraints.
 */
#include "platform/ui/AlertController.h"

#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Constraint.h"
#include "platform/ui/DimmingView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace qv::platform::ui {

// Only an action sheet on a pad becomes a popover; an alert, or an action sheet on another device,
// is laid over the full screen.
AlertController::AlertController(std::optional<std::string> title, std::optional<std::string> message, Style style)
    : title_(std::move(title)), message_(std::move(message)), style_(style) {
    const bool pad = Application::shared().device().idiom == InterfaceIdiom::Pad;
    setModalPresentationStyle(style == Style::ActionSheet && pad ? ModalPresentationStyle::Popover
                                                                 : ModalPresentationStyle::OverFullScreen);
}

// Fields are only collected here and reach the card when loadView() runs, so they have to be added
// before the view loads.
void AlertController::addTextField(const std::function<void(TextField&)>& configure) {
    auto field = TextField::create();
    if (configure) configure(*field);
    textFields_.push_back(field);
}

// Finds the action by its title, and the buttons made in loadView() come through here too. With
// two actions of the same title the first one decides. An unknown title or a disabled action
// returns false and leaves the alert up.
bool AlertController::userTapAction(const std::string& title) {
    for (const Action& action : actions_) {
        if (action.title != title) continue;
        if (!action.enabled) return false;
        // The handler is copied into the completion, so it doesn't depend on actions_ still
        // existing when it runs. `keep` holds the controller alive for the length of the dismiss
        // call.
        auto handler = action.handler;
        auto keep = shared_from_this();
        dismiss(true, [handler] {
            if (handler) handler();
        });
        return true;
    }
    return false;
}

DimmingView::DimmingView() { setBackgroundColor(Color::make(0, 0, 0, kAlpha)); }

// Goes in at index 0, beneath what the holder already shows, and is tied to its four edges so that
// it follows the holder's size.
std::shared_ptr<DimmingView> DimmingView::coverBehind(View& holder) {
    auto dimming = std::make_shared<DimmingView>();
    dimming->setTranslatesAutoresizingMaskIntoConstraints(false);
    holder.insertSubview(dimming, 0);
    LayoutConstraint::activate({
        dimming->topAnchor().constraintEqualTo(holder.topAnchor()),
        dimming->bottomAnchor().constraintEqualTo(holder.bottomAnchor()),
        dimming->leadingAnchor().constraintEqualTo(holder.leadingAnchor()),
        dimming->trailingAnchor().constraintEqualTo(holder.trailingAnchor()),
    });
    return dimming;
}

// Works in two passes, because the card's position depends on its total height. The first stacks
// the parts downwards from the card's own top; the second moves them to where the card lands.
// Example: an alert in 390 x 844 with a 22 high title and two buttons is 270 wide. y goes 20, 46,
// 62, 106, so the card starts at x = 60, y = 369.
void AlertView::layoutSubviews() {
    const Rect box = bounds();
    const double width = actionSheet_ ? std::max(0.0, box.width - 16) : std::min(270.0, box.width);
    // 16 points of margin on each side of texts and fields; the clamp keeps a very narrow box from
    // giving a negative width.
    const double inner = std::max(0.0, width - 32);
    double y = 20;
    std::vector<std::shared_ptr<View>> buttons;
    // Frames relative to the card's top left corner until the last line adds x and top.
    std::vector<std::pair<std::shared_ptr<View>, Rect>> places;
    std::vector<std::shared_ptr<View>> dimming;
    std::vector<std::shared_ptr<View>> cards;
    for (const auto& part : subviews()) {
        // A hidden part takes no room and keeps the frame it had.
        if (part->isHidden()) continue;
        // The dimming layer and the card background aren't part of the stack: they get their
        // frames at the end, from the whole box and from the finished card.
        if (std::dynamic_pointer_cast<DimmingView>(part)) {
            dimming.push_back(part);
            continue;
        }
        if (std::dynamic_pointer_cast<AlertCardView>(part)) {
            cards.push_back(part);
            continue;
        }
        if (auto label = std::dynamic_pointer_cast<Label>(part)) {
            const double height = std::ceil(label->sizeThatFits({inner, 0}).height);
            // A text on one line is centred across the card, as the platform's alerts do.
            const double oneLine = std::min(std::ceil(label->intrinsicContentSize().width) + 2, inner + 1);
            places.emplace_back(part, oneLine <= inner ? Rect{16 + (inner - oneLine) / 2, y, oneLine, height} : Rect{16, y, inner, height});
            y += height + 4;
        } else if (std::dynamic_pointer_cast<TextField>(part)) {
            y += 8;
            places.emplace_back(part, Rect{16, y, inner, 30});
            y += 30;
        } else if (std::dynamic_pointer_cast<Button>(part)) {
            // Buttons wait until their number is known, and so they end up below the texts and
            // fields whatever the order of the subviews.
            buttons.push_back(part);
        }
    }
    y += 16;
    // Exactly two buttons share one row, each 135 wide on a 270 card. Any other number is stacked
    // at full width, so three add 132 to the height.
    if (buttons.size() == 2) {
        places.emplace_back(buttons[0], Rect{0, y, width / 2, 44});
        places.emplace_back(buttons[1], Rect{width / 2, y, width / 2, 44});
        y += 44;
    } else {
        for (const auto& button : buttons) {
            places.emplace_back(button, Rect{0, y, width, 44});
            y += 44;
        }
    }
    const double x = box.x + (box.width - width) / 2;
    // An action sheet ends 34 points above the bottom of the box, and an alert is centred
    // vertically. In the example above, a sheet would start at 844 - 106 - 34 = 704.
    const double top = actionSheet_ ? box.maxY() - y - 34 : box.y + (box.height - y) / 2;
    card_ = {x, top, width, y};
    for (const auto& layer : dimming) layer->setFrameFromLayout(box);
    for (const auto& card : cards) card->setFrameFromLayout(card_);
    for (const auto& [part, place] : places) part->setFrameFromLayout({place.x + x, place.y + top, place.width, place.height});
}

// The order of the addSubview calls matters twice: later views lie above earlier ones, and
// layoutSubviews() stacks texts and fields in this same order.
void AlertController::loadView() {
    auto container = std::make_shared<AlertView>(Application::shared().screenBounds(), style_ == Style::ActionSheet);
    setView(container);
    // The dimming layer first, under the card, so the screen behind shows through it darkened and
    // takes no touch while the alert is up.
    container->addSubview(std::make_shared<DimmingView>());
    // Added before the texts, fields and buttons, so it lies behind them.
    container->addSubview(std::make_shared<AlertCardView>());
    // An empty title counts as none; no label is made, so no gap is left for it. The message
    // follows the same rule.
    if (title_ && !title_->empty()) {
        auto label = std::make_shared<Label>();
        label->setAccessibilityIdentifier("alert.title");
        label->setText(*title_);
        // The platform's alert title: bold, and wrapped onto more lines rather than cut.
        label->setFont(Font::system(17, FontWeight::Semibold));
        label->setNumberOfLines(0);
        container->addSubview(label);
    }
    if (message_ && !message_->empty()) {
        auto label = std::make_shared<Label>();
        label->setAccessibilityIdentifier("alert.message");
        label->setText(*message_);
        label->setNumberOfLines(0);
        container->addSubview(label);
    }
    // These are the same objects that addTextField() configured, so text typed on the card can be
    // read from textFields_.
    for (const auto& field : textFields_) container->addSubview(field);
    // The controller owns the view, the view its buttons, and the buttons these closures. A strong
    // pointer here would close that circle and keep them all alive.
    std::weak_ptr<AlertController> weak = std::static_pointer_cast<AlertController>(shared_from_this());
    for (const Action& action : actions_) {
        auto button = std::make_shared<Button>();
        button->setTitle(action.title, ControlStateNormal);
        // Shows the state at loading time; userTapAction() checks `enabled` again when the tap
        // comes.
        button->setEnabled(action.enabled);
        // A destructive action reads in red, the others in the tint.
        button->setTitleColor(action.style == Action::Style::Destructive ? Color::systemRed() : container->tintColor(), ControlStateNormal);
        if (action.style == Action::Style::Destructive) button->setAccessibilityLabel("destructive");
        if (action.style == Action::Style::Cancel) button->setAccessibilityLabel("cancel");
        // The title is captured by value, since `action` refers to an element of actions_ that may
        // be gone by the time of the tap.
        button->addAction(ControlEventTouchUpInside, [weak, title = action.title](Control&) {
            if (auto alert = weak.lock()) alert->userTapAction(title);
        });
        container->addSubview(button);
    }
}

ActivityViewController::ActivityViewController(std::vector<platform::Value> items) : items_(std::move(items)) {
    const bool pad = Application::shared().device().idiom == InterfaceIdiom::Pad;
    setModalPresentationStyle(pad ? ModalPresentationStyle::Popover : ModalPresentationStyle::PageSheet);
}

// Ends the sheet with the given outcome. The completion is copied and runs once the dismissal
// completes; without one, the sheet just closes.
void ActivityViewController::userFinish(std::optional<std::string> activityType, bool completed) {
    auto completion = completion_;
    auto keep = shared_from_this();
    dismiss(true, [completion, activityType = std::move(activityType), completed] {
        if (completion) completion(activityType, completed);
    });
}

namespace {

// How the sheet names an item: a text as itself, bytes as the picture or file they hold.
std::string describeItem(const platform::Value& item) {
    if (const std::string* text = item.asText()) return *text;
    if (const qv::Bytes* bytes = item.asBytes()) {
        // The size is compared first, so data shorter than the signature is never read past its
        // end.
        auto starts = [&](std::initializer_list<uint8_t> magic) {
            return bytes->size() >= magic.size() && std::equal(magic.begin(), magic.end(), bytes->begin());
        };
        // The leading bytes of PNG, JPEG and GIF files. Other data is named by its size, so five
        // bytes of something else read "File, 5 bytes".
        if (starts({0x89, 'P', 'N', 'G'}) || starts({0xFF, 0xD8, 0xFF}) || starts({'G', 'I', 'F', '8'})) return "Image";
        return "File, " + std::to_string(bytes->size()) + " bytes";
    }
    // Neither text nor bytes, such as a number or a date.
    return "Item";
}

}  // namespace

void ActivityViewController::loadView() {
    // A sheet: how many items it shares and its close button on top, then each item on a line.
    auto container = std::make_shared<View>(Application::shared().screenBounds());
    container->setBackgroundColor(Color::make({0.95, 0.95, 0.97, 1}, RGBA{0.11, 0.11, 0.12, 1}));
    setView(container);
    auto label = std::make_shared<Label>();
    label->setAccessibilityIdentifier("share.items");
    label->setText(std::to_string(items_.size()) + " items");
    label->setFont(Font::system(17, FontWeight::Semibold));
    auto close = std::make_shared<Button>(Button::Type::System);
    close->setAccessibilityIdentifier("share.close");
    close->setImage(Picture::systemNamed("xmark"), ControlStateNormal);
    close->setTintColor(Color::secondaryLabel());
    std::weak_ptr<ActivityViewController> weak = std::static_pointer_cast<ActivityViewController>(shared_from_this());
    close->addAction(ControlEventTouchUpInside, [weak](Control&) {
        // Closing the sheet reports no activity and not completed.
        if (auto self = weak.lock()) self->userFinish(std::nullopt, false);
    });
    auto list = std::make_shared<StackView>();
    list->setAxis(StackView::Axis::Vertical);
    list->setSpacing(8);
    for (std::size_t i = 0; i < items_.size(); ++i) {
        auto item = std::make_shared<Label>();
        // Numbered from zero in the order of items_, so the first line is "share.item.0".
        item->setAccessibilityIdentifier("share.item." + std::to_string(i));
        item->setText(describeItem(items_[i]));
        item->setNumberOfLines(2);
        item->setFont(Font::system(15));
        item->setTextColor(Color::secondaryLabel());
        list->addArrangedSubview(item);
    }
    // Each part is placed by the constraints below alone, so the frame-based sizing is turned off
    // for it first.
    for (const auto& part : std::initializer_list<std::shared_ptr<View>>{label, close, list}) {
        part->setTranslatesAutoresizingMaskIntoConstraints(false);
        container->addSubview(part);
    }
    // The heading may grow only up to 8 points before the close button. The list has no bottom
    // constraint, so its height follows from its lines.
    LayoutConstraint::activate({
        label->topAnchor().constraintEqualTo(container->safeAreaLayoutGuide().topAnchor(), 20),
        label->leadingAnchor().constraintEqualTo(container->leadingAnchor(), 20),
        label->trailingAnchor().constraintLessThanOrEqualTo(close->leadingAnchor(), -8),
        close->centerYAnchor().constraintEqualTo(label->centerYAnchor()),
        close->trailingAnchor().constraintEqualTo(container->trailingAnchor(), -16),
        close->widthAnchor().constraintEqualToConstant(30),
        close->heightAnchor().constraintEqualToConstant(30),
        list->topAnchor().constraintEqualTo(label->bottomAnchor(), 16),
        list->leadingAnchor().constraintEqualTo(container->leadingAnchor(), 20),
        list->trailingAnchor().constraintEqualTo(container->trailingAnchor(), -20),
    });
}

BrowserViewController::BrowserViewController(std::string url) : url_(std::move(url)) {
    setModalPresentationStyle(ModalPresentationStyle::FullScreen);
}

// Here the completion itself holds the controller, because the delegate receives it as an argument
// after the dismissal. A delegate that no longer exists is skipped.
void BrowserViewController::userTapDone() {
    auto keep = std::static_pointer_cast<BrowserViewController>(shared_from_this());
    dismiss(true, [keep] {
        if (auto d = keep->delegate_.lock()) d->browserDidFinish(*keep);
    });
}

void BrowserViewController::loadView() {
    // A browser sheet: a bar on top with "Done" and the address, then the page, which shows the
    // address it opened (this browser fetches nothing).
    auto container = std::make_shared<View>(Application::shared().screenBounds());
    container->setBackgroundColor(Color::make({0.97, 0.97, 0.97, 1}, RGBA{0.11, 0.11, 0.12, 1}));
    setView(container);
    auto bar = std::make_shared<View>();
    bar->setAccessibilityIdentifier("browser.bar");
    auto done = std::make_shared<Button>(Button::Type::System);
    done->setAccessibilityIdentifier("browser.done");
    done->setTitle("Done", ControlStateNormal);
    done->titleLabel()->setFont(Font::system(17, FontWeight::Semibold));
    // Without a tint set on the controller, the button keeps its own.
    if (controlTint_) done->setTintColor(controlTint_);
    std::weak_ptr<BrowserViewController> weak = std::static_pointer_cast<BrowserViewController>(shared_from_this());
    done->addAction(ControlEventTouchUpInside, [weak](Control&) {
        if (auto browser = weak.lock()) browser->userTapDone();
    });
    // Together with the low compression resistance of the address below, this makes "Done" keep
    // its natural width while a long address gives way.
    done->setContentHuggingPriority(750, View::Axis::Horizontal);
    auto address = std::make_shared<Label>();
    address->setAccessibilityIdentifier("browser.url");
    address->setText(url_);
    address->setFont(Font::system(15));
    address->setTextColor(Color::secondaryLabel());
    address->setTextAlignment(TextAlignment::Center);
    // Cuts the middle out of a long address, so its beginning and its end both stay readable.
    address->setLineBreakMode(LineBreakMode::TruncateMiddle);
    address->setContentCompressionResistancePriority(250, View::Axis::Horizontal);
    auto rule = std::make_shared<View>();
    rule->setBackgroundColor(Color::lightGray());
    auto page = std::make_shared<View>();
    page->setAccessibilityIdentifier("browser.page");
    page->setBackgroundColor(Color::systemBackground());
    auto pageText = std::make_shared<Label>();
    pageText->setAccessibilityIdentifier("browser.page.address");
    pageText->setText(url_);
    pageText->setFont(Font::system(17));
    pageText->setNumberOfLines(0);
    // An address may hold no spaces to break at, so lines may end after any character.
    pageText->setLineBreakMode(LineBreakMode::CharWrap);
    pageText->setTextAlignment(TextAlignment::Center);
    for (const auto& part : std::initializer_list<std::shared_ptr<View>>{bar, page}) {
        part->setTranslatesAutoresizingMaskIntoConstraints(false);
        container->addSubview(part);
    }
    // These three belong to the bar, so they are added to it and not to the container.
    for (const auto& part : std::initializer_list<std::shared_ptr<View>>{done, address, rule}) {
        part->setTranslatesAutoresizingMaskIntoConstraints(false);
        bar->addSubview(part);
    }
    pageText->setTranslatesAutoresizingMaskIntoConstraints(false);
    page->addSubview(pageText);
    // The bar starts at the very top of the screen and ends 44 points below the top of the safe
    // area, so its background also fills the inset. "Done" is centred 22 points above the bar's
    // bottom, the middle of those 44. With an inset of 47 the bar is 91 high and the button's
    // centre lies at 69.
    LayoutConstraint::activate({
        bar->topAnchor().constraintEqualTo(container->topAnchor()),
        bar->leadingAnchor().constraintEqualTo(container->leadingAnchor()),
        bar->trailingAnchor().constraintEqualTo(container->trailingAnchor()),
        bar->bottomAnchor().constraintEqualTo(container->safeAreaLayoutGuide().topAnchor(), 44),
        done->leadingAnchor().constraintEqualTo(bar->leadingAnchor(), 16),
        done->centerYAnchor().constraintEqualTo(bar->bottomAnchor(), -22),
        // The address is centred on the bar, as wide as it needs, and cut to the room the
        // bar leaves it on both sides of "Done" when it is longer.
        address->centerXAnchor().constraintEqualTo(bar->centerXAnchor()),
        address->leadingAnchor().constraintGreaterThanOrEqualTo(done->trailingAnchor(), 12),
        address->trailingAnchor().constraintLessThanOrEqualTo(bar->trailingAnchor(), -16),
        address->centerYAnchor().constraintEqualTo(done->centerYAnchor()),
        rule->leadingAnchor().constraintEqualTo(bar->leadingAnchor()),
        rule->trailingAnchor().constraintEqualTo(bar->trailingAnchor()),
        rule->bottomAnchor().constraintEqualTo(bar->bottomAnchor()),
        rule->heightAnchor().constraintEqualToConstant(0.5),
        page->topAnchor().constraintEqualTo(bar->bottomAnchor()),
        page->leadingAnchor().constraintEqualTo(container->leadingAnchor()),
        page->trailingAnchor().constraintEqualTo(container->trailingAnchor()),
        page->bottomAnchor().constraintEqualTo(container->bottomAnchor()),
        pageText->topAnchor().constraintEqualTo(page->topAnchor(), 40),
        pageText->leadingAnchor().constraintEqualTo(page->leadingAnchor(), 20),
        pageText->trailingAnchor().constraintEqualTo(page->trailingAnchor(), -20),
    });
}

}  // namespace qv::platform::ui
