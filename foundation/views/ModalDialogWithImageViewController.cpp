/*
 * Builds a dialog card with a column of buttons and takes it down through the presentation queue.
 * Buttons can be added before the view exists: they wait in the button list, and viewDidLoad puts
 * them into the stack, while later ones go in at once. A tap finds its entry in that list and
 * hands the entry's action to the queue together with the dialog. An established call uses the
 * same way down with an empty action.
 */
#include "foundation/views/ModalDialogWithImageViewController.h"

#include <algorithm>

#include "foundation/StringTable.h"
#include "foundation/styles/QVRNButtonStyle.h"
#include "foundation/styles/QVRNFontStyle.h"
#include "foundation/styles/UIColorPalette.h"
#include "foundation/views/ModalPresentationQueue.h"
#include "platform/ui/Application.h"
#include "platform/ui/DimmingView.h"

namespace qv {

namespace {
// The button height in points when there is no title label to take a font size from.
constexpr double kHeightWithoutTitle = 51;
}  // namespace

// The dismiss button is created here but not yet wired to the dialog: shared_from_this cannot be
// used until a shared_ptr owns the object, so insertIntoStack attaches the tap later.
ModalDialogWithImageViewController::ModalDialogWithImageViewController(std::weak_ptr<ModalPresentationQueue> queue)
    : queue_(std::move(queue)) {
    // Keeps the presenting screen visible behind the card.
    setModalPresentationStyle(ui::ModalPresentationStyle::OverCurrentContext);
    dismissActionText_ = StringTable::main().localizedString("Dismiss", "Default action for dialogs");
    addButton(*dismissActionText_, [] {});
}

// Releasing the token ends the observation.
ModalDialogWithImageViewController::~ModalDialogWithImageViewController() = default;

// Reaches the dismiss button as the last entry of the list. As addButton appends, this holds only
// until another button is added; the same goes for setDismissAction.
void ModalDialogWithImageViewController::setDismissActionText(std::optional<std::string> text) {
    dismissActionText_ = std::move(text);
    if (!buttonDatas_.empty()) buttonDatas_.back().button->setTitle(dismissActionText_, ui::ControlStateNormal);
}

void ModalDialogWithImageViewController::setDismissAction(std::function<void()> action) {
    if (buttonDatas_.empty()) return;
    // Wrapped so that the stored action can be called even when the caller passes an empty
    // function.
    buttonDatas_.back().action = [action = std::move(action)] {
        if (action) action();
    };
}

// The list grows at its end while the stack grows at its top. After adding A and then B, the list
// reads dismiss, A, B, and the card shows B, A, dismiss from top to bottom.
void ModalDialogWithImageViewController::addButton(const std::string& title, std::function<void()> action) {
    auto button = std::make_shared<ui::Button>();
    button->setTranslatesAutoresizingMaskIntoConstraints(false);
    button->setTitle(title, ui::ControlStateNormal);
    UIButton::styleWith(*button, 3);
    // Read after styling, since the style may set the font. A 17-point title, for example, gives a
    // height of 51.
    const double height = button->titleLabel() ? 3 * button->titleLabel()->font().pointSize : kHeightWithoutTitle;
    ui::LayoutConstraint::activate({button->heightAnchor().constraintEqualToConstant(height)});
    // The stack is null until loadView has run; until then the button is only recorded.
    if (buttonStack_) insertIntoStack(button);
    buttonDatas_.push_back({button, std::move(action)});
}

// Needs the stack to exist and the dialog to be owned by a shared_ptr.
void ModalDialogWithImageViewController::insertIntoStack(const std::shared_ptr<ui::Button>& button) {
    const auto& present = buttonStack_->subviews();
    // A button added after loadView but before viewDidLoad is already in the stack when
    // viewDidLoad walks the list. Without this check it would get a second tap action and a second
    // separator.
    if (std::find(present.begin(), present.end(), button) != present.end()) return;
    // The button's action goes to the dialog once it can be tapped, in the stack.
    std::weak_ptr<ModalDialogWithImageViewController> weak =
        std::static_pointer_cast<ModalDialogWithImageViewController>(shared_from_this());
    // Held weakly because the dialog owns the button and the button owns this action; a strong
    // reference would close a cycle and keep the dialog alive. The cast holds because the action
    // is attached to a ui::Button.
    button->addAction(ui::ControlEventTouchUpInside, [weak](ui::Control& sender) {
        if (auto self = weak.lock()) self->buttonTapped(static_cast<const ui::Button&>(sender));
    });
    auto separator = std::make_shared<ui::View>();
    separator->setTranslatesAutoresizingMaskIntoConstraints(false);
    separator->setBackgroundColor(UIColor::qvrnGray());
    // Must come before the constraints are activated, as they tie the separator to the button and
    // both have to be in one view hierarchy.
    button->addSubview(separator);
    buttonStack_->insertArrangedSubview(button, 0);
    ui::LayoutConstraint::activate({
        separator->heightAnchor().constraintEqualToConstant(0.5),
        separator->leadingAnchor().constraintEqualTo(button->leadingAnchor()),
        separator->trailingAnchor().constraintEqualTo(button->trailingAnchor()),
        separator->topAnchor().constraintEqualTo(button->topAnchor()),
    });
}

// Matches the sender by address, so a button that is not in the list is ignored. The action is
// passed on rather than called here, and once the queue is gone a tap does nothing.
void ModalDialogWithImageViewController::buttonTapped(const ui::Button& sender) {
    auto entry = std::find_if(buttonDatas_.begin(), buttonDatas_.end(), [&](const ButtonData& d) { return d.button.get() == &sender; });
    if (entry == buttonDatas_.end()) return;
    if (auto queue = queue_.lock()) queue->dismissPresentedViewController(shared_from_this(), entry->action);
}

// Creates and arranges the views only; texts, styles and the waiting buttons follow in
// viewDidLoad.
void ModalDialogWithImageViewController::loadView() {
    // The card in the middle of the screen: the picture, the title, the body and the buttons.
    auto root = std::make_shared<ui::View>(ui::Application::shared().screenBounds());
    contentView_ = std::make_shared<ui::View>();
    contentView_->setBackgroundColor(ui::Color::systemBackground());
    imageView_ = std::make_shared<ui::ImageView>();
    titleLabel_ = std::make_shared<ui::Label>();
    titleLabel_->setTextAlignment(ui::TextAlignment::Center);
    // Zero lets the text take as many lines as it needs.
    titleLabel_->setNumberOfLines(0);
    bodyLabel_ = std::make_shared<ui::Label>();
    bodyLabel_->setTextAlignment(ui::TextAlignment::Center);
    bodyLabel_->setNumberOfLines(0);
    buttonStack_ = std::make_shared<ui::StackView>();
    buttonStack_->setAxis(ui::StackView::Axis::Vertical);
    auto column = std::make_shared<ui::StackView>();
    column->setAxis(ui::StackView::Axis::Vertical);
    column->setSpacing(12);
    for (const auto& view : std::initializer_list<std::shared_ptr<ui::View>>{imageView_, titleLabel_, bodyLabel_, buttonStack_}) {
        column->addArrangedSubview(view);
    }
    column->setTranslatesAutoresizingMaskIntoConstraints(false);
    contentView_->setTranslatesAutoresizingMaskIntoConstraints(false);
    contentView_->addSubview(column);
    // The screen behind the card shows darkened, and takes no touch while the dialog is up.
    ui::DimmingView::coverBehind(*root);
    root->addSubview(contentView_);
    // The card has a fixed width but no height of its own: pinned to the column at top and bottom,
    // it grows with the texts and buttons. The column's bottom has no padding, so the buttons end
    // at the card's edge.
    ui::LayoutConstraint::activate({
        column->leadingAnchor().constraintEqualTo(contentView_->leadingAnchor()),
        column->trailingAnchor().constraintEqualTo(contentView_->trailingAnchor()),
        column->topAnchor().constraintEqualTo(contentView_->topAnchor(), 24),
        column->bottomAnchor().constraintEqualTo(contentView_->bottomAnchor()),
        contentView_->centerXAnchor().constraintEqualTo(root->centerXAnchor()),
        contentView_->centerYAnchor().constraintEqualTo(root->centerYAnchor()),
        contentView_->widthAnchor().constraintEqualToConstant(300),
    });
    setView(root);
}

// The texts are copied into the labels once, here. Set them before the view loads, because their
// setters only store the value.
void ModalDialogWithImageViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    UILabel::styleWith(*titleLabel_, 2);
    UILabel::styleWith(*bodyLabel_, 14);
    contentView_->layer().cornerRadius = 10;
    titleLabel_->setText(titleText_);
    bodyLabel_->setText(bodyText_);
    // Each button goes in at the top, so walking the list from its start leaves the dismiss button
    // at the bottom.
    for (const ButtonData& data : buttonDatas_) insertIntoStack(data.button);
    std::weak_ptr<ModalDialogWithImageViewController> weak =
        std::static_pointer_cast<ModalDialogWithImageViewController>(shared_from_this());
    // The dialog keeps the token, and the callback holds the dialog weakly. A strong reference
    // would keep the dialog alive through its own observation, and the token would never be
    // released.
    observer_ = ui::Application::shared().runtime().notificationCenter.addObserver(kCallEstablishedNotification, nullptr,
                                                                                    [weak](const platform::Notification&) {
                                                           auto self = weak.lock();
                                                           auto queue = self ? self->queue_.lock() : nullptr;
                                                           if (queue) queue->dismissPresentedViewController(self, {});
                                                       });
}

// Posted on each disappearance, whether a button or an established call took the dialog down.
void ModalDialogWithImageViewController::viewDidDisappear(bool animated) {
    ui::ViewController::viewDidDisappear(animated);
    ui::Application::shared().runtime().notificationCenter.post(kDidDismissNotification);
}

}  // namespace qv
