/*
 * Turns typed numbers and chosen endpoints into tokens of a token field, and refuses duplicates
 * and emergency numbers. The field asks tokenFieldTokenForText for a token, then reports additions
 * and removals back here, where the emergency check and recolouring run before the owner's
 * callback is told. Before sending, createMissingEndpoints resolves the tokens that are still
 * plain numbers, and endpoints() then lists the recipients. Recolouring and resolving both empty
 * and refill the field, with recolouring_ set meanwhile so that the field's events about those
 * same tokens are ignored.
 */
#include "messaging/screens/ChatTokenViewDelegate.h"

#include "foundation/CUtilPhoneNumberFormatter.h"
#include "foundation/StringHelpers.h"
#include "foundation/StringTable.h"
#include "foundation/styles/UIColorPalette.h"
#include "session/ZREndpointProtocol.h"

namespace qv {

namespace ui = platform::ui;

namespace {

// Text made of blanks alone returns early as an empty string, since there is no last character to
// measure to. For " 911 " the first kept index is 1 and the last is 3, so 3 - 1 + 1 = 3 characters
// are copied.
std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

CUtilPhoneNumberFormatter& formatter() { return CUtilPhoneNumberFormatter::sharedFormatter(); }

}  // namespace

// The observer needs a weak pointer to the finished object, which a constructor cannot hand out,
// so the delegate is built here and wired up afterwards.
std::shared_ptr<ChatTokenViewDelegate> ChatTokenViewDelegate::initWithInputView(
    platform::Runtime& runtime, const std::shared_ptr<ui::TokenField>& inputView, Links links,
    std::function<void(double)> updateTokenViewHeight, std::function<void()> updateTokenBlock,
    std::function<std::vector<std::shared_ptr<ZREndpointProtocol>>(const std::string&)> updateSearchStringBlock,
    std::function<void(const std::string&)> duplicateStringBlock) {
    auto made = std::make_shared<ChatTokenViewDelegate>(ConstructionKey{}, runtime, std::move(links));
    made->inputView_ = inputView;
    made->updateTokenViewHeightBlock_ = std::move(updateTokenViewHeight);
    made->updateTokenBlock_ = std::move(updateTokenBlock);
    made->updateSearchStringBlock_ = std::move(updateSearchStringBlock);
    made->duplicateStringBlock_ = std::move(duplicateStringBlock);
    // Weak, because the delegate owns the observer token: a strong capture would let the
    // observation keep its own owner alive.
    std::weak_ptr<ChatTokenViewDelegate> weak = made;
    made->didObserver_ = runtime.notificationCenter.addObserver(kDIDPhoneStatusUpdatedNotification, nullptr,
                                                                [weak](const platform::Notification& note) {
                                                                    if (auto self = weak.lock()) self->processDIDNotification(note);
                                                                });
    return made;
}

ChatTokenViewDelegate::ChatTokenViewDelegate(ConstructionKey, platform::Runtime& /*runtime*/, Links links)
    : links_(std::move(links)) {}

// The cast is unchecked, so a context of another type would be undefined behaviour. A null context
// comes back as null, which callers read as a number not yet resolved.
std::shared_ptr<ZREndpointProtocol> ChatTokenViewDelegate::endpointOf(const ui::Token& token) {
    // Contexts are only ever set here, always to an endpoint.
    return std::static_pointer_cast<ZREndpointProtocol>(token.context);
}

// Tokens without an endpoint are skipped, so this list can be shorter than the field's token list.
// A field that has gone gives an empty list.
std::vector<std::shared_ptr<ZREndpointProtocol>> ChatTokenViewDelegate::endpoints() const {
    std::vector<std::shared_ptr<ZREndpointProtocol>> found;
    if (auto field = inputView_.lock())
        for (const auto& token : field->tokens())
            if (auto endpoint = endpointOf(token)) found.push_back(endpoint);
    return found;
}

// Compares normalized strings and not pointers, so two endpoint objects for the same address count
// as one recipient.
bool ChatTokenViewDelegate::containsEndpoint(const ZREndpointProtocol& endpoint) const {
    for (const auto& listed : endpoints())
        if (listed->normalizedString() == endpoint.normalizedString()) return true;
    return false;
}

void ChatTokenViewDelegate::addTokenForEndpoint(const std::shared_ptr<ZREndpointProtocol>& endpoint) {
    // Cleared on each call so that it tells about the latest choice. While it is set,
    // tokenFieldDidEndEditing leaves the typed text untokenized.
    removeLastToken_ = false;
    auto field = inputView_.lock();
    if (!field || !endpoint) return;
    if (containsEndpoint(*endpoint)) {
        removeLastToken_ = true;
        if (duplicateStringBlock_) duplicateStringBlock_(endpoint->contactDisplayName() + " (" + endpoint->labeledDisplayString() + ")");
        return;
    }
    // Adding calls back into tokenFieldDidAddToken, which removes an emergency service's token at
    // once, so the token may already be gone when this returns.
    field->addToken({endpoint->contactDisplayName(), endpoint, colorForProposedEndpoint(endpoint, std::nullopt)});
}

// Decides what typed text becomes. An empty result is a refusal: the text stays in the field, for
// text that is not a phone number as well as for a duplicate.
std::optional<ui::Token> ChatTokenViewDelegate::tokenFieldTokenForText(ui::TokenField& field, const std::string& text) {
    if (!isPhoneNumber(text, formatter().phoneNumberDetector())) return std::nullopt;
    std::string display = formatter().formatNumber(text, true);
    const std::string normalized = formatter().normalizeNumber(text);
    auto endpoint = links_.findExistingEndpoint ? links_.findExistingEndpoint(normalized) : nullptr;
    // The second look-up goes by the typed form and accepts a single suggestion; with two or more
    // the right one would be a guess.
    if (!endpoint && normalized != text && updateSearchStringBlock_) {
        auto suggestions = updateSearchStringBlock_(text);
        if (suggestions.size() == 1) endpoint = suggestions.front();
    }
    // Without an endpoint the shown text decides. "+12125550003" typed twice gives "(212)
    // 555-0003" both times, so the second is refused.
    bool duplicate = false;
    if (endpoint) {
        display = endpoint->contactDisplayName();
        duplicate = containsEndpoint(*endpoint);
    } else {
        for (const auto& token : field.tokens()) duplicate = duplicate || token.displayText == display;
    }
    if (display.empty() || duplicate) return std::nullopt;
    return ui::Token{display, endpoint, colorForProposedEndpoint(endpoint, normalized)};
}

// The returned suggestions are dropped; the call is made so that the owner can follow the text.
void ChatTokenViewDelegate::tokenFieldDidChangeText(ui::TokenField&, const std::string& text) {
    if (updateSearchStringBlock_) updateSearchStringBlock_(text);
}

void ChatTokenViewDelegate::tokenFieldDidAddToken(ui::TokenField& field, const ui::Token&) {
    if (recolouring_) return;
    // The new token is taken to be the last one. If the check removes it, tokenFieldDidRemoveToken
    // runs inside this call, so the owner is told twice, both times with the final tokens.
    if (!field.tokens().empty()) validateChosenToken(field.tokens().size() - 1);
    if (updateTokenBlock_) updateTokenBlock_();
}

void ChatTokenViewDelegate::tokenFieldDidRemoveToken(ui::TokenField&, const ui::Token&) {
    if (recolouring_) return;
    resetGroupTypeAndUpdateAllTokens();
    if (updateTokenBlock_) updateTokenBlock_();
}

void ChatTokenViewDelegate::tokenFieldDidEndEditing(ui::TokenField& field) {
    if (!removeLastToken_) field.tokenizeTypedText();
}

void ChatTokenViewDelegate::tokenFieldDidChangeHeight(ui::TokenField&, double height) {
    if (updateTokenViewHeightBlock_) updateTokenViewHeightBlock_(height);
}

// An endpoint's own answer wins over the text. A longer emergency number without an endpoint
// passes here, which is why createMissingEndpoints checks again.
bool ChatTokenViewDelegate::isEmergency(const ui::Token& token) {
    if (auto endpoint = endpointOf(token)) return endpoint->isEmergencyService();
    return trimmed(token.displayText) == kEmergencyNumber;
}

// True means nothing had to be removed, which includes a missing field and an index past the end.
// False means the token is gone and the alert was asked for.
bool ChatTokenViewDelegate::validateChosenToken(std::size_t index) {
    auto field = inputView_.lock();
    if (!field || index >= field->tokens().size() || !isEmergency(field->tokens()[index])) return true;
    field->removeToken(index);
    if (links_.showEmergencyServiceAlert) links_.showEmergencyServiceAlert();
    return false;
}

ChatTokenViewDelegate::MissingEndpoints ChatTokenViewDelegate::createMissingEndpoints() {
    auto field = inputView_.lock();
    if (!field) return MissingEndpoints::textLeft;
    // Typed text is settled first: if it is refused, the method stops before creating endpoints
    // for the other tokens.
    field->tokenizeTypedText();
    if (!field->text().empty()) return MissingEndpoints::textLeft;
    // Tokens are put back with their endpoints, so the field keeps its order and colours.
    std::vector<ui::Token> tokens = field->tokens();
    bool changed = false;
    for (auto& token : tokens) {
        // Tokens that have an endpoint keep it, so a second send attempt does not create them
        // again.
        if (endpointOf(token) || !links_.findOrCreateEndpoint) continue;
        token.context = links_.findOrCreateEndpoint(token.displayText);
        changed = true;
    }
    if (changed) {
        // The loop above changed copies, so the field is emptied and refilled with them. The flag
        // keeps this from looking like edits by the user.
        recolouring_ = true;
        while (!field->tokens().empty()) field->removeToken(field->tokens().size() - 1);
        for (auto& token : tokens) field->addToken(std::move(token));
        recolouring_ = false;
    }
    // A number typed as text can turn out to be an emergency service's only now that its
    // endpoint exists: nothing may go to it.
    bool removed = false;
    // Goes from the last index down so that a removal does not shift the tokens still to be
    // checked. The check stands left of the "or", so it runs even after removed has become true.
    for (std::size_t i = field->tokens().size(); i-- > 0;) removed = !validateChosenToken(i) || removed;
    return removed ? MissingEndpoints::emergencyRemoved : MissingEndpoints::created;
}

void ChatTokenViewDelegate::selectTokensForRefusedNames(const std::vector<std::string>& refusedNames,
                                                        const std::vector<std::shared_ptr<ZREndpointProtocol>>& requested) {
    auto field = inputView_.lock();
    // With several names there is no single token to point at, so nothing is selected.
    if (!field || refusedNames.size() != 1) return;
    for (const auto& endpoint : requested) {
        // The group handler names a refused member as "name (number with its label)".
        const std::string& named = refusedNames.front();
        if (!endpoint || (endpoint->contactDisplayName() != named &&
                          endpoint->contactDisplayName() + " (" + endpoint->labeledDisplayString() + ")" != named)) {
            continue;
        }
        const auto& tokens = field->tokens();
        for (std::size_t i = 0; i < tokens.size(); ++i) {
            auto listed = endpointOf(tokens[i]);
            // Matched by address against the current tokens, since the field may have changed
            // while the request was out.
            if (listed && listed->normalizedString() == endpoint->normalizedString()) field->selectToken(i);
        }
    }
}

// Typed text that reads as a number is reported as a duplicate, since other numbers would have
// become tokens. " +12125550003 " is trimmed and shown as "(212) 555-0003".
ChatTokenViewDelegate::Alert ChatTokenViewDelegate::alertForRefusedText(const std::string& typed) {
    const std::string text = trimmed(typed);
    auto filled = [](std::string message, const std::string& value) {
        if (auto at = message.find("%@"); at != std::string::npos) message.replace(at, 2, value);
        return message;
    };
    const auto& strings = StringTable::main();
    if (isPhoneNumber(text, formatter().phoneNumberDetector()))
        return {strings.localizedString("Duplicate Listed"),
                filled(strings.localizedString("%@ is already listed for this group, please remove or edit this number."),
                       formatter().formatNumber(text, true))};
    return {strings.localizedString("Wrong Phone Number"),
            filled(strings.localizedString("%@ is invalid phone number or contact, please remove or edit this number."), text)};
}

// The endpoint decides when there is one; otherwise the number's service status is asked for. A
// number of unknown status is green.
ui::ColorRef ChatTokenViewDelegate::colorForProposedEndpoint(const std::shared_ptr<ZREndpointProtocol>& endpoint,
                                                             const std::optional<std::string>& phoneString) const {
    if (endpoint) return endpoint->isVormelian() ? UIColor::qvrnBlue() : UIColor::qvrnGreen();
    if (phoneString && links_.isPhoneStringVormelian && links_.isPhoneStringVormelian(*phoneString)) return UIColor::qvrnBlue();
    return UIColor::qvrnGreen();
}

void ChatTokenViewDelegate::updateAllTokenColors() {
    auto field = inputView_.lock();
    if (!field) return;
    std::vector<ui::Token> tokens = field->tokens();
    // The selection is an index and is lost when the field is emptied. It can be set again because
    // the tokens return in the same order and number.
    const auto selected = field->selectedTokenIndex();
    for (auto& token : tokens) {
        if (auto endpoint = endpointOf(token)) {
            token.tintColor = colorForProposedEndpoint(endpoint, std::nullopt);
        } else if (!token.displayText.empty()) {
            token.tintColor = colorForProposedEndpoint(nullptr, formatter().normalizeNumber(token.displayText));
        }
    }
    // The field has no way to tint a token in place: the tokens are put back in their new colours.
    recolouring_ = true;
    while (!field->tokens().empty()) field->removeToken(field->tokens().size() - 1);
    for (auto& token : tokens) field->addToken(std::move(token));
    recolouring_ = false;
    if (selected) field->selectToken(*selected);
}

void ChatTokenViewDelegate::updateProposedType() {
    // Starts at 1 so that no endpoints gives 1. Tokens without an endpoint are not looked at, so
    // an unresolved number does not turn it to 0.
    unsigned type = 1;
    for (const auto& endpoint : endpoints())
        if (!endpoint->isVormelian()) type = 0;
    proposedType_ = type;
}

void ChatTokenViewDelegate::resetGroupTypeAndUpdateAllTokens() {
    proposedType_ = 0;
    if (auto field = inputView_.lock()) {
        field->setTintColor(UIColor::qvrnBlue());
        field->setFieldColor(UIColor::qvrnBlue());
    }
    updateAllTokenColors();
    updateProposedType();
}

void ChatTokenViewDelegate::processDIDNotification(const platform::Notification& note) {
    auto number = note.objectAs<std::string>();
    auto field = inputView_.lock();
    if (!number || !field) return;
    for (const auto& token : field->tokens()) {
        auto endpoint = endpointOf(token);
        const bool matches = endpoint ? endpoint->normalizedString() == *number
                                      : formatter().normalizeNumber(token.displayText) == *number;
        if (!matches) continue;
        // Rebuilds the token list that this loop is walking, so the method has to return right
        // after it. One match is enough, as the call recolours the whole field.
        resetGroupTypeAndUpdateAllTokens();
        return;
    }
}

}  // namespace qv
