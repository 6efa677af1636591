/*
 * Hands out the app's fixed texts, each found in the string table by its English wording. One
 * macro list, expanded three times, gives each plain text a slot, a table row and an accessor, so
 * the three stay in step. An accessor goes through kept(), which on first use runs lookUp() for
 * its slot and stores the result; two texts put together from others take the same path. The
 * functions that take arguments bypass that store and build a new string on each call.
 */
#include "foundation/QVRNStrings.h"

#include <array>
#include <mutex>

namespace qv {
namespace {

// Each looked-up text: its accessor, its key (the English text) and the note for translators
// that goes beside the key in the string tables.
#define QV_CATALOGUE_TEXTS(TEXT) \
    TEXT(okButtonTitle, "OK", "OK button title") \
    TEXT(cancelButtonTitle, "Cancel", "Cancel button title") \
    TEXT(changeButtonTitle, "Change", "") \
    TEXT(closeButtonTitle, "Close", "") \
    TEXT(editButtonTitle, "Edit", "Button label") \
    TEXT(activateButtonTitle, "Activate", "") \
    TEXT(contactSupportButtonTitle, "Contact Support", "") \
    TEXT(deleteButtonTitle, "!Delete", "") \
    TEXT(clearButtonTitle, "!Clear", "") \
    TEXT(deleteContactButtonTitle, "!Delete Contact", "") \
    TEXT(subscribeTitle, "Subscribe", "") \
    TEXT(unsubscribeTitle, "Unsubscribe", "") \
    TEXT(continueButtonTitle, "Continue", "") \
    TEXT(backButtonTitle, "Back", "") \
    TEXT(openSettingsButtonTitle, "Open Settings", "") \
    TEXT(buyCreditsButtonTitle, "Buy credits", "") \
    TEXT(moreInfoButtonTitle, "More Info", "") \
    TEXT(onCellTitle, "On", "Cell value label") \
    TEXT(offCellTitle, "Off", "Cell value label") \
    TEXT(blockedTitle, "BLOCKED", "") \
    TEXT(qvrnTitle, "VORMELIAN", "") \
    TEXT(timeoutMessage, "There was a connection problem. Please try again later.", "Generic timeout error message") \
    TEXT(notFoundMessage, "Not found", "") \
    TEXT(timeoutTitle, "Connection Issue", "Title for generic timeout error dialog") \
    TEXT(restoreSubsTitle, "Restore Subscriptions", "") \
    TEXT(noSubAvailableString, "No available subscriptions", "No subscription header text") \
    TEXT(subBoughtOnAndroidString, "This subscription was not purchased on an iOS device and must be managed on the original device.", "Android subscription error message") \
    TEXT(networkConnectionErrorTitle, "Not Connected", "Registration not connected error") \
    TEXT(networkConnectionErrorMessage, "Vormelian is unable to establish a network connection. Please check your internet settings and try again. If the problem persists please contact Customer Support.", "SignIn. Popup text") \
    TEXT(termsOfUseString, "Terms of Use", "Terms of use title string") \
    TEXT(followUsString, "Follow And Like Us", "Follow us title string") \
    TEXT(rateAppStoreString, "Rate in AppStore", "Rate in AppStore string") \
    TEXT(inviteFriendsString, "Invite Friends", "Invite friends string") \
    TEXT(paymentChargeAppStoreString, "• Payment will be charged to iTunes Account at confirmation of purchase.", "") \
    TEXT(accountSettingsString, "Account Settings", "Account Settings text") \
    TEXT(appStoreButtonString, "Open App Store", "App Store button text") \
    TEXT(policiesString, "Privacy Policy & Terms of Use", "String to hyperlink in several subscription screens.") \
    TEXT(privacyPolicyString, "Privacy Policy", "Privacy policy title") \
    TEXT(privacyOptionsString, "Privacy Options", "Privacy options title") \
    TEXT(legalString, "Legal Notices", "Legal notices title") \
    TEXT(nineOneOneDisclaimerString, "911 Disclaimer", "911 disclaimer title") \
    TEXT(commonReferralError, "Can't create referral link. Please try again in a few minutes", "Generic referral error") \
    TEXT(commError, "There was an issue communicating with the server. Please try again in a few minutes", "Generic Communication error") \
    TEXT(confirmCallHistoryDelete, "Are you sure you want to delete your Vormelian call history? This cannot be undone.", "Delete all calls") \
    TEXT(confirmMessageHistoryDelete, "Are you sure you want to delete your Vormelian message history? This cannot be undone.", "Delete all messages") \
    TEXT(notAllowedToPurchase, "In-app purchases are disabled. Please verify you are logged in with your Apple ID in device Settings and verify purchases are enabled in Settings → General → Restrictions.", "IAP disabled warning dialog text.") \
    TEXT(holdOnConnectingTitle, "Vormelian is connecting", "") \
    TEXT(holdOnConnectingBody, "Please try again in a few seconds.", "") \
    TEXT(noInetOnConnectingBody, "Please try again when a connection is available.", "") \
    TEXT(pleaseWait, "Please wait a few seconds.", "Alert reconnection message prompt.") \
    TEXT(retryConnectionButtonTitle, "Retry connection", "Button label for dialog") \
    TEXT(retryTitle, "Retry", "") \
    TEXT(emergencyServiceNotAvailable, "911 EMERGENCY SERVICE IS NOT AVAILABLE THROUGH VORMELIAN.\nIf available, please use your mobile device's native phone dialer to contact 911.", "911 emergency alert dialog") \
    TEXT(burnNumberWaitingTitle, "Burning your old number...", "Burn number wait overlay string") \
    TEXT(clickableBurnNumberText, "Burning Vormelian Numbers", "Clickable Burn number text") \
    TEXT(phoneNumberPlaceholder, "(XXX) XXX-XXXX", "Phone number place holder") \
    TEXT(burnNumberDescription, "You can burn your current number and get a new Vormelian number of your choice anytime. Your account information, including all your call and chat history will not change.\nPlease note, burning a number is irreversible.", "Burn number description") \
    TEXT(freeBurnDescription, "This Free Burn replaces your current number with a new one. Your account information, calls and chat history will not change. Give it a try!", "Free burn description") \
    TEXT(burnNumberIAP, "This is a one-time In-App purchase that lets you burn your current number and get a new Vormelian number for %@. Your account information, calls, and chat history will not change.", "Burn number IAP text") \
    TEXT(buyCreditsIAP, "• This is a one-time In-App purchase that lets you buy %@ for %@.", "") \
    TEXT(burnNumberReasons, "Why burn your number?\n\n ∙  Online dating: using a temporary number provides a valuable layer of privacy. Changed your mind? Burn your number!\n\n ∙  Using a classifieds site or placing an ad somewhere? A disposable number means no unwanted calls once your business is complete!\n\nLearn more at Burning Vormelian Numbers", "Burn number reasons") \
    TEXT(burnNumberInvitationDescription, "Like to burn numbers? Invite a friend and get a free number burn for each friend who joins Vormelian", "Burn number invitation description") \
    TEXT(creditsPurchaseMessage, "Paid credits are required for international calls.\n\nClick Here for more information about international calling rates.", "Credits are needed for International calls") \
    TEXT(creditsLinkText, "Click Here", "Click Here") \
    TEXT(creditsFootnote, "* Usage is subject to our Terms of Service", "Credits TOS Footnote") \
    TEXT(missingCreditsLinkText, "Missing Earned Credits?", "Missing credits link text") \
    TEXT(copyMenuItemTitle, "Copy", "Copy Menu") \
    TEXT(pasteMenuItemTitle, "Paste", "Paste Menu") \
    TEXT(pasteImageMenuItemTitle, "Paste Image", "Paste Image Menu") \
    TEXT(shareMenuItemTitle, "Share", "Share Menu") \
    TEXT(retryMenuItemTitle, "Retry", "Share Menu") \
    TEXT(forwardToNumberAlertTitle, "Forward to a Number", "Forward to a Number dialog title") \
    TEXT(forwardingToANumberAlertText, "Forwarding to a Number", "Forwarding to a Number alert text") \
    TEXT(forwardingToVoicemailAlertText, "Forwarding to Voicemail", "Forwarding to Voicemail alert text") \
    TEXT(forwardingWarningAlertTitle, "Change Call Forwarding Settings", "Forwarding warning alert title") \
    TEXT(accountClosedAlertTitle, "Account Closed", "") \
    TEXT(accountClosedAlertText, "Your account has been successfully closed.", "") \
    TEXT(voicemailsTitle, "Voicemails", "") \
    TEXT(voicemailsLoadingItems, "Loading voicemails for %@,\n please wait...", "") \
    TEXT(voicemailsLoading, "Loading voicemails,\n please wait...", "") \
    TEXT(voicemailsLoadingFailed, "An error occurred while downloading voicemails. Please try again in a few minutes.", "") \
    TEXT(noVoicemails, "No voicemails", "") \
    TEXT(noVoicemailsForItem, "No voicemails for %@", "") \
    TEXT(stickersLoadingFailed, "Failed to load stickers, please try again later.", "") \
    TEXT(stickersNotFound, "No stickers found", "") \
    TEXT(stickersDownloadFailed, "Failed to download the sticker. Please try again later or choose a different sticker.", "") \
    TEXT(noInternetAlertTitle, "No Internet Connection", "Text for the alert at the top of the screen") \
    TEXT(connectingAlertTitle, "Vormelian is Connecting", "Text for the alert at the top of the screen") \
    TEXT(phoneExpiredAlertTitle, "Your phone number has expired due to inactivity", "") \
    TEXT(phoneExpiredAlertText, "Let’s get you a new Vormelian phone number so you can keep chatting with your friends & family!", "") \
    TEXT(regErrorDefaultTitle, "Registration Error", "") \
    TEXT(regErrorDefaultBody, "An unspecified error occurred. Please try again. If the problem persists, please contact Vormelian support.", "") \
    TEXT(anonymousName, "Anonymous", "") \
    TEXT(restrictedName, "Restricted", "")

// Numbers the texts from 0 in list order. The same list fills kEntries, so a listed text's slot is
// also its row there: okButtonTitle is 0, and row 0 holds the key "OK".
enum Slot : std::size_t {
#define QV_SLOT(name, key, comment) name,
    QV_CATALOGUE_TEXTS(QV_SLOT)
#undef QV_SLOT
    // Texts assembled at first use.
    manageSubWithAppStoreString,
    seeLegalString,
    // Must stay last, since it sizes the store of kept texts. The assembled slots sit after the
    // listed ones so that they shift no row of kEntries.
    kSlotCount,
};

struct Entry {
    std::string_view key;
    std::string_view comment;
};

// Has no rows for the two assembled texts, so it is two shorter than kSlotCount; indexing it with
// one of their slots would read past its end.
constexpr Entry kEntries[] = {
#define QV_ENTRY(name, key, comment) {key, comment},
    QV_CATALOGUE_TEXTS(QV_ENTRY)
#undef QV_ENTRY
};

// First part of a look-up key, ending in a space so that the account settings text can follow
// directly. Changing even a space or line break here changes the key, so the string tables must
// change with it.
constexpr std::string_view kManageSubscriptionsLead =
    "• Payment will be charged to iTunes Account at confirmation of purchase.\n"
    "• Subscription automatically renews unless auto-renew is turned off at least 24-hours before the end of the "
    "current period.\n"
    "• Account will be charged for renewal within 24-hours prior to the end of the current period, and identify the "
    "cost of the renewal.\n"
    "• Subscriptions may be managed by the user and auto-renewal may be turned off by going to the user's ";

}  // namespace

// A flag for each text lets different texts be looked up at the same time and lets one look-up ask
// for another. With a single flag for all, only the first text asked for would ever be filled.
struct QVRNStrings::KeptTexts {
    struct Text {
        std::once_flag once;
        std::string value;
    };
    std::array<Text, kSlotCount> texts;
};

QVRNStrings::QVRNStrings(const StringTable& table) : table_(table), kept_(std::make_unique<KeptTexts>()) {}

// Defaulted here, where KeptTexts is complete, because unique_ptr must see the full type to delete
// it.
QVRNStrings::~QVRNStrings() = default;

QVRNStrings& QVRNStrings::shared() {
    // Built on the first call; the language makes callers on other threads wait until it is ready.
    static QVRNStrings strings(StringTable::main());
    return strings;
}

// The reference stays valid as long as this object lives, because the array never moves its
// elements. A stored text is not looked up again, even if the table would later answer
// differently. The slot must be below kSlotCount, as the array access is unchecked. A look-up that
// throws leaves the flag unset, so the next caller tries again.
const std::string& QVRNStrings::kept(std::size_t slot) const {
    auto& text = kept_->texts[slot];
    // Callers that arrive while the first look-up runs wait for its result.
    std::call_once(text.once, [&] { text.value = lookUp(slot); });
    return text.value;
}

// Runs inside call_once for its slot, so it may ask for other kept texts but must not, directly or
// through them, ask for its own: that call would wait on itself.
std::string QVRNStrings::lookUp(std::size_t slot) const {
    switch (slot) {
        case Slot::manageSubWithAppStoreString: {
            // The key carries the already translated "Account Settings", so each language's
            // table holds this entry under its own wording of it.
            std::string key(kManageSubscriptionsLead);
            // Fills the account settings slot first if needed, under that slot's own flag. If it
            // gives "Account Settings", the finished key ends in "going to the user's Account
            // Settings after purchase."
            key += accountSettingsString();
            key += " after purchase.";
            return table_.localizedString(key, "Subscription management");
        }
        case Slot::seeLegalString:
            // The kept policies text goes into the gap: with both texts in English the result is
            // "See our Privacy Policy & Terms of Use for details."
            return fillStringFormat(table_.localizedString("See our %@ for details.", "Legal link text for subscriptions."),
                                    {policiesString()});
        // For listed texts only; an assembled slot without a case above would land here and index
        // beyond kEntries. Slot 1, cancelButtonTitle, gives the key "Cancel" and the note "Cancel
        // button title". Gaps are not filled here, so a caller of noVoicemailsForItem has to put
        // the value in for %@ itself.
        default:
            return table_.localizedString(kEntries[slot].key, kEntries[slot].comment);
    }
}

// The Slot:: is needed: inside the member function the bare name would mean the accessor itself,
// not the enumerator.
#define QV_ACCESSOR(name, key, comment) \
    const std::string& QVRNStrings::name() const { return kept(Slot::name); }
// Defines the accessors of the listed texts. The assembled ones follow by hand with empty key and
// comment, which this macro does not use.
QV_CATALOGUE_TEXTS(QV_ACCESSOR)
QV_ACCESSOR(manageSubWithAppStoreString, , )
QV_ACCESSOR(seeLegalString, , )
#undef QV_ACCESSOR

std::string QVRNStrings::subMainDescriptionString(std::string_view coreDescription, std::string_view priceString,
                                                  std::string_view durationString) const {
    // Looked up on each call and not kept, because the result depends on the arguments.
    const std::string format = table_.localizedString("This auto-renewable subscription %@ for %@ %@.",
                                                      "The core string for describing subscriptions.");
    return fillStringFormat(format, {coreDescription, priceString, durationString, policiesString()});
}

// Translates only the opening words and appends the text as given after one space. A %@ in the
// text therefore stays as it is, and an empty text leaves the space at the end.
std::string QVRNStrings::subMainDefaultDescriptionString(std::string_view text) const {
    std::string result = table_.localizedString("This auto-renewable subscription");
    result += ' ';
    result += text;
    return result;
}

std::string QVRNStrings::forwardingWarningAlertMessage(std::string_view newFeature, std::string_view oldFeature) const {
    const std::string format = table_.localizedString("In order to activate %@ you need to deactivate %@ first.",
                                                      "Forwarding warning alert message");
    // The feature to turn on goes first, the one to turn off second. In English, "Forwarding to a
    // Number" and "Forwarding to Voicemail" give "In order to activate Forwarding to a Number you
    // need to deactivate Forwarding to Voicemail first."
    return fillStringFormat(format, {newFeature, oldFeature});
}

}  // namespace qv
