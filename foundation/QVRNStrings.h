/*
 * Gives screens one object to ask for shared texts, so that no screen spells out a lookup key
 * itself. The plain accessors take no argument and return a reference to a text the catalogue
 * holds, while three builders put the caller's words into a sentence and return a new string.
 * Behind them, a text is known by a slot number, which the private helpers turn into either the
 * held text or a fresh one. The texts sit behind a pointer to a type that is only declared here,
 * so their layout stays out of this header.
 */
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "foundation/StringTable.h"

namespace qv {

// The catalogue of user-facing texts that more than one screen shows, each looked up in the
// string table by its English wording, plus the app's fixed, untranslated constants. Any thread:
// each text is looked up once, on first use, and kept; the table in force then decides it for
// the rest of the run. Owns its kept texts; borrows the table, which must outlive it.
class QVRNStrings {
public:
    // The app group shared with the notification extension.
    static constexpr std::string_view appGroupID() { return "group.com.vormelian.main"; }
    // The URL scheme of the share hand-off.
    static constexpr std::string_view shareURLScheme() { return "qvrn-share"; }
    // The defaults key under which a shared item is handed over.
    static constexpr std::string_view sharedDataKey() { return "sharedObject"; }

    // Keeps a reference to the table, so a temporary table passed here would be gone as soon as
    // the statement ends. Declare the table first and the catalogue after it.
    explicit QVRNStrings(const StringTable& table);
    // Needs its definition where KeptTexts is complete, because the unique_ptr cannot delete a
    // type that is only declared.
    ~QVRNStrings();
    // Declaring the copy operations deleted also rules out moves, so references handed out stay
    // tied to one object.
    QVRNStrings(const QVRNStrings&) = delete;
    QVRNStrings& operator=(const QVRNStrings&) = delete;

    // The app's catalogue over `StringTable::main()`.
    static QVRNStrings& shared();

    // A returned reference is good only while the catalogue lives, so copy the text if it has to
    // last longer. When the table has no entry for a key, the key itself is the text.
    const std::string& okButtonTitle() const;
    const std::string& cancelButtonTitle() const;
    const std::string& changeButtonTitle() const;
    const std::string& closeButtonTitle() const;
    const std::string& editButtonTitle() const;
    const std::string& activateButtonTitle() const;
    const std::string& contactSupportButtonTitle() const;
    // This key carries a leading mark, "!Delete". The app's table shows it as "Delete", but an
    // empty table gives the key with its mark. The clear and delete contact titles work the same
    // way.
    const std::string& deleteButtonTitle() const;
    const std::string& clearButtonTitle() const;
    const std::string& deleteContactButtonTitle() const;
    const std::string& subscribeTitle() const;
    const std::string& unsubscribeTitle() const;
    const std::string& continueButtonTitle() const;
    const std::string& backButtonTitle() const;
    const std::string& openSettingsButtonTitle() const;
    const std::string& buyCreditsButtonTitle() const;
    const std::string& moreInfoButtonTitle() const;
    const std::string& onCellTitle() const;
    const std::string& offCellTitle() const;
    const std::string& blockedTitle() const;
    const std::string& qvrnTitle() const;
    const std::string& timeoutMessage() const;
    const std::string& notFoundMessage() const;
    const std::string& timeoutTitle() const;
    const std::string& restoreSubsTitle() const;
    const std::string& noSubAvailableString() const;
    const std::string& subBoughtOnAndroidString() const;
    const std::string& networkConnectionErrorTitle() const;
    const std::string& networkConnectionErrorMessage() const;
    const std::string& termsOfUseString() const;
    const std::string& followUsString() const;
    const std::string& rateAppStoreString() const;
    const std::string& inviteFriendsString() const;
    // Its key contains the text of accountSettingsString(), so a table that translates "Account
    // Settings" must list this key with the translated words inside it, or the entry is not found.
    const std::string& manageSubWithAppStoreString() const;
    const std::string& paymentChargeAppStoreString() const;
    const std::string& accountSettingsString() const;
    const std::string& appStoreButtonString() const;
    const std::string& seeLegalString() const;
    const std::string& policiesString() const;
    const std::string& privacyPolicyString() const;
    const std::string& privacyOptionsString() const;
    const std::string& legalString() const;
    const std::string& nineOneOneDisclaimerString() const;
    const std::string& commonReferralError() const;
    const std::string& commError() const;
    const std::string& confirmCallHistoryDelete() const;
    const std::string& confirmMessageHistoryDelete() const;
    const std::string& notAllowedToPurchase() const;
    const std::string& holdOnConnectingTitle() const;
    const std::string& holdOnConnectingBody() const;
    const std::string& noInetOnConnectingBody() const;
    const std::string& pleaseWait() const;
    const std::string& retryConnectionButtonTitle() const;
    const std::string& retryTitle() const;
    const std::string& emergencyServiceNotAvailable() const;
    const std::string& burnNumberWaitingTitle() const;
    const std::string& clickableBurnNumberText() const;
    const std::string& phoneNumberPlaceholder() const;
    const std::string& burnNumberDescription() const;
    const std::string& freeBurnDescription() const;
    // The text still holds a raw %@, which the caller has to fill. buyCreditsIAP() holds two, the
    // thing bought and then its price.
    const std::string& burnNumberIAP() const;
    const std::string& buyCreditsIAP() const;
    const std::string& burnNumberReasons() const;
    const std::string& burnNumberInvitationDescription() const;
    const std::string& creditsPurchaseMessage() const;
    const std::string& creditsLinkText() const;
    const std::string& creditsFootnote() const;
    const std::string& missingCreditsLinkText() const;
    const std::string& copyMenuItemTitle() const;
    const std::string& pasteMenuItemTitle() const;
    const std::string& pasteImageMenuItemTitle() const;
    const std::string& shareMenuItemTitle() const;
    const std::string& retryMenuItemTitle() const;
    const std::string& forwardToNumberAlertTitle() const;
    const std::string& forwardingToANumberAlertText() const;
    const std::string& forwardingToVoicemailAlertText() const;
    const std::string& forwardingWarningAlertTitle() const;
    const std::string& accountClosedAlertTitle() const;
    const std::string& accountClosedAlertText() const;
    const std::string& voicemailsTitle() const;
    const std::string& voicemailsLoadingItems() const;
    const std::string& voicemailsLoading() const;
    const std::string& voicemailsLoadingFailed() const;
    const std::string& noVoicemails() const;
    const std::string& noVoicemailsForItem() const;
    const std::string& stickersLoadingFailed() const;
    const std::string& stickersNotFound() const;
    const std::string& stickersDownloadFailed() const;
    const std::string& noInternetAlertTitle() const;
    const std::string& connectingAlertTitle() const;
    const std::string& phoneExpiredAlertTitle() const;
    const std::string& phoneExpiredAlertText() const;
    const std::string& regErrorDefaultTitle() const;
    const std::string& regErrorDefaultBody() const;
    const std::string& anonymousName() const;
    const std::string& restrictedName() const;

    // Built on every call from the current table, nothing kept.
    std::string subMainDescriptionString(std::string_view coreDescription, std::string_view priceString,
                                         std::string_view durationString) const;
    std::string subMainDefaultDescriptionString(std::string_view text) const;
    // The first argument fills the first placeholder of the English key. Both are plain text
    // views, so swapped arguments compile and tell the user to deactivate the wrong feature.
    std::string forwardingWarningAlertMessage(std::string_view newFeature, std::string_view oldFeature) const;

private:
    struct KeptTexts;

    // Hands out a reference, so a text must keep its address once given. A store that moved its
    // strings while growing would break references that screens already hold.
    const std::string& kept(std::size_t slot) const;
    // Gives a string of its own rather than a reference into the store. Working out one text can
    // need another slot's text first, so a single non-recursive lock around all slots would
    // deadlock.
    std::string lookUp(std::size_t slot) const;

    const StringTable& table_;
    // A const unique_ptr still gives write access to what it points to, which is how const
    // accessors can fill the store on first use.
    std::unique_ptr<KeptTexts> kept_;
};

}  // namespace qv
