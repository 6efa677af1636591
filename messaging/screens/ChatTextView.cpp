/*
 * Runs the chat input field: a rounded text view with a placeholder, a character counter over its
 * top edge, an optional signature button and a tiny keyboard accessory that reports drags. Edits
 * reach a private relay first, which refreshes the placeholder and passes them on to the
 * composer's delegate. The placeholder and the counter's parts are built on the first move into a
 * superview, so setters store their value and also push it to a part that exists. The counter and
 * the signature button are siblings of the text view, not its children.
 */
#include "messaging/screens/ChatTextView.h"

#include <chrono>
#include <cmath>
#include <utility>

#include "foundation/StringTable.h"
#include "foundation/styles/UIColorPalette.h"
#include "foundation/views/HapticHelper.h"
#include "platform/ui/Application.h"
#include "messaging/screens/ChatAssets.h"
#include "platform/ui/AttributedString.h"

namespace qv {

namespace {

// Template rendering lets the tint colour paint the shape; a missing picture gives null.
ui::PictureRef templated(const std::string& name) {
    auto picture = ChatAssets::picture(name);
    return picture ? picture->withRenderingMode(ui::RenderingMode::AlwaysTemplate) : nullptr;
}

// Bytes of a multi-byte UTF-8 character are 0x80 or above and match none of these, so trimming
// cannot cut one in half.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

}  // namespace

// Counter.

void ChatTextViewCharCounter::attachToView(ui::View& view) {
    auto parent = view.superview();
    if (!parent) return;
    // A hidden 1 x 1 anchor carries the vertical offset and the counter centres on it. With offset
    // 0 the anchor's middle is 0.5 below the field's top, so the 16-point counter runs from 7.5
    // above that edge to 8.5 below it.
    auto anchor = std::make_shared<ui::View>();
    anchor->setTranslatesAutoresizingMaskIntoConstraints(false);
    anchor->setHidden(true);
    setTranslatesAutoresizingMaskIntoConstraints(false);
    parent->addSubview(anchor);
    // Entering `parent` leads to setup, which reads the colours, font and counts, so set those
    // before attaching. The counter must be owned by a shared_ptr.
    parent->addSubview(shared_from_this());
    topConstraint_ = anchor->topAnchor().constraintEqualTo(view.topAnchor(), verticalOffset_);
    ui::LayoutConstraint::activate({
        anchor->widthAnchor().constraintEqualToConstant(1),
        anchor->heightAnchor().constraintEqualToConstant(1),
        topConstraint_,
        anchor->leftAnchor().constraintEqualTo(view.leftAnchor()),
        centerYAnchor().constraintEqualTo(anchor->centerYAnchor()),
        centerXAnchor().constraintEqualTo(view.centerXAnchor()),
    });
}

void ChatTextViewCharCounter::didMoveToSuperview() {
    // label_ also marks that setup has run, so re-entering a superview does not add a second set
    // of parts.
    if (superview() && !label_) setup();
}

void ChatTextViewCharCounter::setup() {
    imgBackground_ = std::make_shared<ui::ImageView>(templated("ic_capsule_r8_32x16"));
    imgBackground_->setTintColor(bgColor_);
    imgBorder_ = std::make_shared<ui::ImageView>(templated("ic_bottom_round_r8_32x16"));
    imgBorder_->setTintColor(borderColor_);
    label_ = std::make_shared<ui::Label>();
    label_->setTextAlignment(ui::TextAlignment::Center);
    label_->setFont(textFont_ ? *textFont_ : ui::Font::system(9, ui::FontWeight::Heavy));
    label_->setAccessibilityIdentifier("composer.counter");
    updateLabel();
    for (const auto& view : {std::static_pointer_cast<ui::View>(imgBackground_), std::static_pointer_cast<ui::View>(imgBorder_),
                             std::static_pointer_cast<ui::View>(label_)}) {
        view->setTranslatesAutoresizingMaskIntoConstraints(false);
        addSubview(view);
    }
    // The label keeps at least 16 on each side, above a floor of 50: a 30-point label needs 62,
    // while a 10-point one needs 42 and gets 50.
    std::vector<ui::ConstraintRef> constraints{
        heightAnchor().constraintEqualToConstant(kHeight),
        widthAnchor().constraintGreaterThanOrEqualToConstant(50),
        label_->centerXAnchor().constraintEqualTo(centerXAnchor()),
        label_->centerYAnchor().constraintEqualTo(centerYAnchor()),
        label_->leadingAnchor().constraintGreaterThanOrEqualTo(leadingAnchor(), 16),
        trailingAnchor().constraintGreaterThanOrEqualTo(label_->trailingAnchor(), 16),
    };
    for (const auto& image : {imgBackground_, imgBorder_}) {
        constraints.push_back(image->leadingAnchor().constraintEqualTo(leadingAnchor()));
        constraints.push_back(image->trailingAnchor().constraintEqualTo(trailingAnchor()));
        constraints.push_back(image->topAnchor().constraintEqualTo(topAnchor()));
        constraints.push_back(image->bottomAnchor().constraintEqualTo(bottomAnchor()));
    }
    ui::LayoutConstraint::activate(constraints);
    // Strictly above the threshold, so a counter built with count 0 and threshold 0 starts hidden;
    // setCurrentCharCount shows it from the threshold itself.
    setAlpha(currentCharCount_ > minCharCountForAppearance_ ? 1 : 0);
}

void ChatTextViewCharCounter::updateLabel() {
    if (!label_) return;
    const std::string count = std::to_string(currentCharCount_) + " ";
    ui::TextAttributes normal;
    normal.foregroundColor = textColor_;
    ui::AttributedString text(count + "/ " + std::to_string(maxAllowedCharCount_), normal);
    // For 621 of 620 the text is "621 / 620" and the range covers its first 4 characters, the
    // count and one space, so the limit keeps the normal colour. A count equal to the limit is not
    // over it.
    if (currentCharCount_ > maxAllowedCharCount_ && overlimitTextColor_) {
        ui::TextAttributes over;
        over.foregroundColor = overlimitTextColor_;
        text.addAttributes(over, {0, count.size()});
    }
    label_->setAttributedText(text);
}

void ChatTextViewCharCounter::setCurrentCharCount(uint64_t count) {
    currentCharCount_ = count;
    if (!label_) return;
    std::weak_ptr<View> weak = weak_from_this();
    // Each fade starts from the opposite end state, so further typing on the same side of the
    // threshold does not start it again. The weak pointers make the blocks do nothing once the
    // counter is gone.
    if (count < minCharCountForAppearance_) {
        if (alpha() >= 1) View::animate(0.3, [weak] { if (auto self = weak.lock()) self->setAlpha(0); });
    } else if (alpha() <= 0) {
        View::animate(0.5, [weak] { if (auto self = weak.lock()) self->setAlpha(1); });
    }
    updateLabel();
    // Runs on each call above the limit, not just on crossing it; the completion puts the label's
    // scale back.
    if (count > maxAllowedCharCount_) {
        std::weak_ptr<ui::Label> label = label_;
        View::animate(
            0.2, [label] { if (auto l = label.lock()) l->setTransform(ui::AffineTransform::scale(1.2, 1.2)); },
            [label](bool) { if (auto l = label.lock()) l->setTransform(ui::AffineTransform::identity()); });
    }
}

void ChatTextViewCharCounter::setMaxAllowedCharCount(uint64_t limit) {
    maxAllowedCharCount_ = limit;
    // Sends the stored count through the same path, so colour, visibility and pop follow the new
    // limit at once: 600 turns red when the limit drops from 620 to 564.
    setCurrentCharCount(currentCharCount_);
}

void ChatTextViewCharCounter::setBgColor(ui::ColorRef color) {
    bgColor_ = std::move(color);
    if (imgBackground_) imgBackground_->setTintColor(bgColor_);
}

void ChatTextViewCharCounter::setBorderColor(ui::ColorRef color) {
    borderColor_ = std::move(color);
    if (imgBorder_) imgBorder_->setTintColor(borderColor_);
}

void ChatTextViewCharCounter::setVerticalOffset(double offset) {
    verticalOffset_ = offset;
    if (topConstraint_) topConstraint_->setConstant(offset);
}

// Text view.

// Hears the text view's edits before the composer does, so the placeholder follows typing.
class ChatTextView::Relay : public ui::TextViewDelegate {
public:
    explicit Relay(std::weak_ptr<ChatTextView> view) : view_(std::move(view)) {}
    bool textViewShouldChangeText(ui::TextView& view, ui::TextRange range, std::string_view replacement) override {
        // With no delegate, or one already gone, the edit is allowed.
        auto outer = outer_.lock();
        return !outer || outer->textViewShouldChangeText(view, range, replacement);
    }
    void textViewDidChange(ui::TextView& view) override {
        placeholder();
        if (auto outer = outer_.lock()) outer->textViewDidChange(view);
    }
    void textViewDidBeginEditing(ui::TextView& view) override {
        placeholder();
        if (auto outer = outer_.lock()) outer->textViewDidBeginEditing(view);
    }
    void textViewDidEndEditing(ui::TextView& view) override {
        placeholder();
        if (auto outer = outer_.lock()) outer->textViewDidEndEditing(view);
    }
    void textViewDidChangeSelection(ui::TextView& view) override {
        if (auto outer = outer_.lock()) outer->textViewDidChangeSelection(view);
    }
    std::weak_ptr<ui::TextViewDelegate> outer_;

private:
    void placeholder() {
        if (auto view = view_.lock()) view->updatePlaceholder();
    }
    // The text view owns the relay, so a strong pointer back would form a cycle and neither would
    // be freed.
    std::weak_ptr<ChatTextView> view_;
};

// The keyboard tracker.

AccInputTrackView::~AccInputTrackView() = default;

// Subscribes to keyboard notices on entering a superview; on leaving, drops the observers and the
// shown flag so that a later return starts afresh.
void AccInputTrackView::didMoveToSuperview() {
    ui::View::didMoveToSuperview();
    auto parent = superview();
    if (!parent) {
        keyboardObservers_.clear();
        observed_.reset();
        keyboardIsShown_ = false;
        return;
    }
    // While the superview first observed still lives, the existing observers serve, and a move
    // does not register a second set.
    if (!observed_.expired()) return;
    observed_ = parent;
    auto& runtime = ui::Application::shared().runtime();
    // The callbacks hold a raw `self`, so they check this token first: alive_ dies with the
    // tracker, and the delayed callback may fire after that.
    std::weak_ptr<bool> alive = alive_;
    auto* self = this;
    keyboardObservers_.push_back(runtime.notificationCenter.addObserver(
        ui::Application::keyboardWillShowNotification, nullptr, [alive, self, &runtime](const platform::Notification&) {
            // Keep these 300 ms equal to kShownDelay. A show notice at 0 s sets the flag at 0.3 s,
            // and moves before then go unreported.
            runtime.clock.runAfter(std::chrono::milliseconds(300), [alive, self] {
                if (!alive.expired()) self->keyboardIsShown_ = true;
            });
        }));
    keyboardObservers_.push_back(runtime.notificationCenter.addObserver(
        ui::Application::keyboardWillHideNotification, nullptr, [alive, self](const platform::Notification&) {
            if (!alive.expired()) self->keyboardIsShown_ = false;
        }));
}

void AccInputTrackView::setFrame(ui::Rect frame) {
    ui::View::setFrame(frame);
    reportPosition();
}

void AccInputTrackView::reportPosition() {
    if (!keyboardIsShown_ || !superview()) return;
    // A null target means window coordinates. An origin of exactly (0, 0) is dropped, not posted
    // as a position.
    const ui::Point inWindow = convertPointTo({0, 0}, nullptr);
    if (inWindow.x == 0 && inWindow.y == 0) return;
    auto& runtime = ui::Application::shared().runtime();
    // Queued so that observers do not run inside setFrame. The point is captured by value and the
    // tracker not at all, so the notice does not depend on its lifetime.
    runtime.mainQueue.async([&runtime, inWindow] {
        runtime.notificationCenter.post(kKeyboardDidMoveNotification, std::make_shared<ui::Point>(inWindow));
    });
}

std::shared_ptr<ui::View> ChatTextView::inputAccessoryView() {
    if (!accessoryKeyboardTrackView_) accessoryKeyboardTrackView_ = std::make_shared<AccInputTrackView>();
    return accessoryKeyboardTrackView_;
}

std::shared_ptr<ChatTextView> ChatTextView::make() {
    // setupUI calls shared_from_this, which needs an owning shared_ptr, so it cannot run in the
    // constructor. A view built directly has no relay.
    auto view = std::make_shared<ChatTextView>();
    view->setupUI();
    return view;
}

void ChatTextView::setupUI() {
    ensureChatResources();
    setClipsToBounds(true);
    ui::TextView::setTextContainerInset({6, 12, 6, 12});
    setScrollEnabled(false);
    layer().cornerRadius = 16;
    layer().borderWidth = 0.5;
    if (borderColor_) layer().borderColor = borderColor_;
    // The delegate is passed as a weak pointer, so relay_ is what keeps the relay alive.
    relay_ = std::make_shared<Relay>(std::static_pointer_cast<ChatTextView>(shared_from_this()));
    ui::TextView::setDelegate(relay_);
}

void ChatTextView::setDelegate(std::weak_ptr<ui::TextViewDelegate> delegate) {
    // The base's delegate stays the relay and the caller's goes behind it; replacing the relay
    // would stop the placeholder from following typing.
    if (relay_) relay_->outer_ = std::move(delegate);
    else ui::TextView::setDelegate(std::move(delegate));
}

void ChatTextView::setText(std::string text) {
    ui::TextView::setText(std::move(text));
    updatePlaceholder();
    // Text set in code counts as an edit once the view is on screen.
    if (window() && relay_) {
        // Skips the relay because the placeholder is already up to date. The call is synchronous,
        // so a delegate that sets text from textViewDidChange must have a stopping condition, or
        // the two recurse.
        if (auto outer = relay_->outer_.lock()) outer->textViewDidChange(*this);
    }
}

void ChatTextView::setFont(const ui::Font& font) {
    ui::TextView::setFont(font);
    if (placeholderLabel_) placeholderLabel_->setFont(ui::Font::system(font.pointSize, ui::FontWeight::Light));
}

void ChatTextView::setBorderColor(ui::ColorRef color) {
    borderColor_ = std::move(color);
    // A null colour is stored but leaves the layer's last border colour in place.
    if (borderColor_) layer().borderColor = borderColor_;
}

void ChatTextView::traitCollectionDidChange(const ui::TraitCollection& previous) {
    ui::TextView::traitCollectionDidChange(previous);
    setBorderColor(borderColor_);
}

void ChatTextView::setTextContainerInset(ui::EdgeInsets insets) {
    ui::TextView::setTextContainerInset(insets);
    // Keep these constants in step with addPlaceholderLabel, including the extra 4 on the left: a
    // left inset of 20 puts the placeholder at 24. Before the label exists they are null, and the
    // label reads the inset when built.
    if (phTopConstraint_) phTopConstraint_->setConstant(insets.top);
    if (phLeftConstraint_) phLeftConstraint_->setConstant(insets.left + 4);
    if (phRightConstraint_) phRightConstraint_->setConstant(insets.right);
}

void ChatTextView::setPlaceholderText(std::optional<std::string> text) {
    placeholderText_ = std::move(text);
    if (placeholderLabel_) placeholderLabel_->setText(placeholderText_);
}

void ChatTextView::setPlaceholderColor(ui::ColorRef color) {
    placeholderColor_ = std::move(color);
    if (placeholderLabel_ && placeholderColor_) placeholderLabel_->setTextColor(placeholderColor_);
}

void ChatTextView::didMoveToSuperview() {
    ui::TextView::didMoveToSuperview();
    if (superview() && !placeholderLabel_) addPlaceholderLabel();
}

void ChatTextView::addPlaceholderLabel() {
    placeholderLabel_ = std::make_shared<ui::Label>();
    placeholderLabel_->setFont(ui::Font::system(font().pointSize, ui::FontWeight::Light));
    placeholderLabel_->setText(placeholderText_ ? *placeholderText_
                                                : StringTable::main().localizedString("Enter a message\u2026"));
    placeholderLabel_->setTextColor(placeholderColor_ ? placeholderColor_ : UIColor::qvrnGray());
    placeholderLabel_->setTranslatesAutoresizingMaskIntoConstraints(false);
    placeholderLabel_->setAccessibilityIdentifier("composer.placeholder");
    addSubview(placeholderLabel_);
    const auto inset = textContainerInset();
    phLeftConstraint_ = placeholderLabel_->leadingAnchor().constraintEqualTo(leadingAnchor(), inset.left + 4);
    phRightConstraint_ = placeholderLabel_->trailingAnchor().constraintEqualTo(trailingAnchor(), inset.right);
    phTopConstraint_ = placeholderLabel_->topAnchor().constraintEqualTo(topAnchor(), inset.top);
    phRightConstraint_->setPriority(999);  // a short text view does not fight the placeholder's own width
    ui::LayoutConstraint::activate({phLeftConstraint_, phRightConstraint_, phTopConstraint_});
    // Text set before the label existed could not hide it, so its visibility is settled here.
    updatePlaceholder();
}

void ChatTextView::updatePlaceholder() {
    // Goes by the raw text, not the trimmed one: two typed spaces hide the placeholder although
    // hasText is still false.
    if (placeholderLabel_) placeholderLabel_->setHidden(!text().empty());
}

bool ChatTextView::hasText() const { return trimmedText().has_value(); }

std::optional<std::string> ChatTextView::trimmedText() const {
    const auto& value = text();
    // Narrows [begin, end) from both sides: " hello \n" goes from [0, 8) to [1, 6), giving
    // "hello". Blank text brings begin up to end, which yields none instead of an empty string.
    std::size_t begin = 0, end = value.size();
    while (begin < end && isBlank(value[begin])) ++begin;
    while (end > begin && isBlank(value[end - 1])) --end;
    if (begin == end) return std::nullopt;
    return value.substr(begin, end - begin);
}

bool ChatTextView::isMultiline() const {
    const double line = font().lineHeight();
    if (line <= 0) return false;
    // Counts whole lines: with a 20-point line, a used height of 39 is one line and 40 is two.
    return std::floor(layoutManager().usedSize().height / line) > 1;
}

const std::shared_ptr<ChatTextViewCharCounter>& ChatTextView::counter() {
    // Ask for the counter once the text view has a superview, since attachToView places nothing
    // without one and runs just on this first request. Colours are set before attaching because
    // that is when setup reads them.
    if (!counter_) {
        counter_ = std::make_shared<ChatTextViewCharCounter>();
        counter_->setBorderColor(UIColor::qvrnChatTextBorderColor());
        auto parent = superview();
        counter_->setBgColor(parent ? parent->backgroundColor() : nullptr);
        counter_->setTextColor(UIColor::qvrnGray());
        counter_->setOverlimitTextColor(UIColor::qvrnRed());
        counter_->setMinCharCountForAppearance(0);
        counter_->setMaxAllowedCharCount(0);
        counter_->attachToView(*this);
    }
    return counter_;
}

void ChatTextView::setShowSignature(bool show) {
    // A repeated `true` must stop here, or it would save the widened insets over the original ones
    // and add a second button.
    if (show == showSignature_) return;
    showSignature_ = show;
    if (show) {
        // Insets of {6, 12, 6, 12} become {6, 12, 20, 40} to make room for the button. Hiding
        // brings the saved ones back, replacing any set in between.
        storedInsets_ = textContainerInset();
        auto insets = storedInsets_;
        insets.bottom = 20;
        insets.right = 40;
        setTextContainerInset(insets);
        auto button = std::make_shared<ui::Button>(ui::Button::Type::Custom);
        button->setImage(templated("ic_signature_bold"), ui::ControlStateNormal);
        button->setContentEdgeInsets({3, 8, 3, 8});
        auto parent = superview();
        // The button gets its own copy of the superview's colour, or white if there is none, so
        // the lower alpha does not touch the superview.
        auto background = parent && parent->backgroundColor() ? parent->backgroundColor()->light() : ui::RGBA{1, 1, 1, 1};
        background.alpha = 0.8;
        button->setBackgroundColor(ui::Color::make(background));
        button->setTintColor(UIColor::qvrnDarkGray());
        button->layer().cornerRadius = 10;
        button->setTranslatesAutoresizingMaskIntoConstraints(false);
        button->setAccessibilityIdentifier("composer.signature");
        // The view holds the button and the button holds this action, so a strong capture would
        // keep both alive.
        std::weak_ptr<ChatTextView> weak = std::static_pointer_cast<ChatTextView>(shared_from_this());
        button->addAction(ui::ControlEventTouchUpInside, [weak](ui::Control&) {
            if (auto self = weak.lock()) self->onSignatureButtonTap();
        });
        signatureButton_ = button;
        if (parent) {
            parent->addSubview(button);
            // Sets the button 4 points inside the bottom trailing corner: left to right, with the
            // field ending at x 300 and y 100, it spans 256 to 296 and 74 to 96.
            ui::LayoutConstraint::activate({
                button->widthAnchor().constraintEqualToConstant(40),
                button->heightAnchor().constraintEqualToConstant(22),
                trailingAnchor().constraintEqualTo(button->trailingAnchor(), 4),
                bottomAnchor().constraintEqualTo(button->bottomAnchor(), 4),
            });
        }
    } else {
        setTextContainerInset(storedInsets_);
        // The button lives in the superview, so dropping the pointer alone would leave it on
        // screen.
        if (signatureButton_) signatureButton_->removeFromSuperview();
        signatureButton_.reset();
    }
}

void ChatTextView::onSignatureButtonTap() {
    HapticHelper::tap();
    if (signatureTapped_) signatureTapped_();
}

}  // namespace qv
