/*
 * Pins the wording of the catalogue by running it over three kinds of table. An empty table makes
 * lookups fall back to their keys, which shows the exact key behind an accessor. The app's own
 * table shows how marked keys reach the user, and a small French table shows that translations are
 * found and that their placeholders may change order. The last test starts several threads on a
 * fresh catalogue to check that they end up with one shared text. Each test builds its own
 * catalogue, because a text kept by an earlier test would hide a wrong first lookup.
 */
#include "foundation/QVRNStrings.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace qv {
namespace {

// The long key up to the point where the account settings text is inserted. It has to match the
// catalogue's key byte for byte, bullets and line breaks included, and it ends in a space so that
// the inserted words follow directly.
const std::string kManageSubscriptionsLead =
    "• Payment will be charged to iTunes Account at confirmation of purchase.\n"
    "• Subscription automatically renews unless auto-renew is turned off at least 24-hours before the end of the "
    "current period.\n"
    "• Account will be charged for renewal within 24-hours prior to the end of the current period, and identify the "
    "cost of the renewal.\n"
    "• Subscriptions may be managed by the user and auto-renewal may be turned off by going to the user's ";

// The literals are repeated by hand so that a changed constant fails here. Two processes that
// disagreed on the group name or the defaults key would no longer find each other's data.
TEST(QVRNStrings, FixedConstants) {
    EXPECT_EQ(QVRNStrings::appGroupID(), "group.com.vormelian.main");
    EXPECT_EQ(QVRNStrings::shareURLScheme(), "qvrn-share");
    EXPECT_EQ(QVRNStrings::sharedDataKey(), "sharedObject");
}

// With no entries in the table, the text returned is the key. A changed letter in a key therefore
// fails here, which matters because translations are found by the exact key and would otherwise
// silently fall back to English.
TEST(QVRNStrings, AnEmptyTableShowsEveryKey) {
    const StringTable empty;
    // The table is declared before the catalogue because locals are destroyed in reverse order, so
    // the borrowed table is still there when the catalogue goes.
    const QVRNStrings strings(empty);
    struct Case {
        // The plain accessors share this one signature, so a single loop can call them through a
        // member pointer. The builders take arguments and have a test of their own.
        const std::string& (QVRNStrings::*text)() const;
        std::string expected;
    };
    // Marked keys appear with their "!" here, and texts with %@ appear unfilled, since an accessor
    // does no formatting.
    const Case cases[] = {
        {&QVRNStrings::okButtonTitle, "OK"},
        {&QVRNStrings::cancelButtonTitle, "Cancel"},
        {&QVRNStrings::changeButtonTitle, "Change"},
        {&QVRNStrings::closeButtonTitle, "Close"},
        {&QVRNStrings::editButtonTitle, "Edit"},
        {&QVRNStrings::activateButtonTitle, "Activate"},
        {&QVRNStrings::contactSupportButtonTitle, "Contact Support"},
        {&QVRNStrings::deleteButtonTitle, "!Delete"},
        {&QVRNStrings::clearButtonTitle, "!Clear"},
        {&QVRNStrings::deleteContactButtonTitle, "!Delete Contact"},
        {&QVRNStrings::subscribeTitle, "Subscribe"},
        {&QVRNStrings::unsubscribeTitle, "Unsubscribe"},
        {&QVRNStrings::continueButtonTitle, "Continue"},
        {&QVRNStrings::backButtonTitle, "Back"},
        {&QVRNStrings::openSettingsButtonTitle, "Open Settings"},
        {&QVRNStrings::buyCreditsButtonTitle, "Buy credits"},
        {&QVRNStrings::moreInfoButtonTitle, "More Info"},
        {&QVRNStrings::onCellTitle, "On"},
        {&QVRNStrings::offCellTitle, "Off"},
        {&QVRNStrings::blockedTitle, "BLOCKED"},
        {&QVRNStrings::qvrnTitle, "VORMELIAN"},
        {&QVRNStrings::timeoutMessage, "There was a connection problem. Please try again later."},
        {&QVRNStrings::notFoundMessage, "Not found"},
        {&QVRNStrings::timeoutTitle, "Connection Issue"},
        {&QVRNStrings::restoreSubsTitle, "Restore Subscriptions"},
        {&QVRNStrings::noSubAvailableString, "No available subscriptions"},
        {&QVRNStrings::subBoughtOnAndroidString, "This subscription was not purchased on an iOS device and must be managed on the original device."},
        {&QVRNStrings::networkConnectionErrorTitle, "Not Connected"},
        {&QVRNStrings::networkConnectionErrorMessage, "Vormelian is unable to establish a network connection. Please check your internet settings and try again. If the problem persists please contact Customer Support."},
        {&QVRNStrings::termsOfUseString, "Terms of Use"},
        {&QVRNStrings::followUsString, "Follow And Like Us"},
        {&QVRNStrings::rateAppStoreString, "Rate in AppStore"},
        {&QVRNStrings::inviteFriendsString, "Invite Friends"},
        {&QVRNStrings::paymentChargeAppStoreString, "• Payment will be charged to iTunes Account at confirmation of purchase."},
        {&QVRNStrings::accountSettingsString, "Account Settings"},
        {&QVRNStrings::appStoreButtonString, "Open App Store"},
        {&QVRNStrings::policiesString, "Privacy Policy & Terms of Use"},
        {&QVRNStrings::privacyPolicyString, "Privacy Policy"},
        {&QVRNStrings::privacyOptionsString, "Privacy Options"},
        {&QVRNStrings::legalString, "Legal Notices"},
        {&QVRNStrings::nineOneOneDisclaimerString, "911 Disclaimer"},
        {&QVRNStrings::commonReferralError, "Can't create referral link. Please try again in a few minutes"},
        {&QVRNStrings::commError, "There was an issue communicating with the server. Please try again in a few minutes"},
        {&QVRNStrings::confirmCallHistoryDelete, "Are you sure you want to delete your Vormelian call history? This cannot be undone."},
        {&QVRNStrings::confirmMessageHistoryDelete, "Are you sure you want to delete your Vormelian message history? This cannot be undone."},
        {&QVRNStrings::notAllowedToPurchase, "In-app purchases are disabled. Please verify you are logged in with your Apple ID in device Settings and verify purchases are enabled in Settings → General → Restrictions."},
        {&QVRNStrings::holdOnConnectingTitle, "Vormelian is connecting"},
        {&QVRNStrings::holdOnConnectingBody, "Please try again in a few seconds."},
        {&QVRNStrings::noInetOnConnectingBody, "Please try again when a connection is available."},
        {&QVRNStrings::pleaseWait, "Please wait a few seconds."},
        {&QVRNStrings::retryConnectionButtonTitle, "Retry connection"},
        {&QVRNStrings::retryTitle, "Retry"},
        {&QVRNStrings::emergencyServiceNotAvailable, "911 EMERGENCY SERVICE IS NOT AVAILABLE THROUGH VORMELIAN.\nIf available, please use your mobile device's native phone dialer to contact 911."},
        {&QVRNStrings::burnNumberWaitingTitle, "Burning your old number..."},
        {&QVRNStrings::clickableBurnNumberText, "Burning Vormelian Numbers"},
        {&QVRNStrings::phoneNumberPlaceholder, "(XXX) XXX-XXXX"},
        {&QVRNStrings::burnNumberDescription, "You can burn your current number and get a new Vormelian number of your choice anytime. Your account information, including all your call and chat history will not change.\nPlease note, burning a number is irreversible."},
        {&QVRNStrings::freeBurnDescription, "This Free Burn replaces your current number with a new one. Your account information, calls and chat history will not change. Give it a try!"},
        {&QVRNStrings::burnNumberIAP, "This is a one-time In-App purchase that lets you burn your current number and get a new Vormelian number for %@. Your account information, calls, and chat history will not change."},
        {&QVRNStrings::buyCreditsIAP, "• This is a one-time In-App purchase that lets you buy %@ for %@."},
        {&QVRNStrings::burnNumberReasons, "Why burn your number?\n\n ∙  Online dating: using a temporary number provides a valuable layer of privacy. Changed your mind? Burn your number!\n\n ∙  Using a classifieds site or placing an ad somewhere? A disposable number means no unwanted calls once your business is complete!\n\nLearn more at Burning Vormelian Numbers"},
        {&QVRNStrings::burnNumberInvitationDescription, "Like to burn numbers? Invite a friend and get a free number burn for each friend who joins Vormelian"},
        {&QVRNStrings::creditsPurchaseMessage, "Paid credits are required for international calls.\n\nClick Here for more information about international calling rates."},
        {&QVRNStrings::creditsLinkText, "Click Here"},
        {&QVRNStrings::creditsFootnote, "* Usage is subject to our Terms of Service"},
        {&QVRNStrings::missingCreditsLinkText, "Missing Earned Credits?"},
        {&QVRNStrings::copyMenuItemTitle, "Copy"},
        {&QVRNStrings::pasteMenuItemTitle, "Paste"},
        {&QVRNStrings::pasteImageMenuItemTitle, "Paste Image"},
        {&QVRNStrings::shareMenuItemTitle, "Share"},
        {&QVRNStrings::retryMenuItemTitle, "Retry"},
        {&QVRNStrings::forwardToNumberAlertTitle, "Forward to a Number"},
        {&QVRNStrings::forwardingToANumberAlertText, "Forwarding to a Number"},
        {&QVRNStrings::forwardingToVoicemailAlertText, "Forwarding to Voicemail"},
        {&QVRNStrings::forwardingWarningAlertTitle, "Change Call Forwarding Settings"},
        {&QVRNStrings::accountClosedAlertTitle, "Account Closed"},
        {&QVRNStrings::accountClosedAlertText, "Your account has been successfully closed."},
        {&QVRNStrings::voicemailsTitle, "Voicemails"},
        {&QVRNStrings::voicemailsLoadingItems, "Loading voicemails for %@,\n please wait..."},
        {&QVRNStrings::voicemailsLoading, "Loading voicemails,\n please wait..."},
        {&QVRNStrings::voicemailsLoadingFailed, "An error occurred while downloading voicemails. Please try again in a few minutes."},
        {&QVRNStrings::noVoicemails, "No voicemails"},
        {&QVRNStrings::noVoicemailsForItem, "No voicemails for %@"},
        {&QVRNStrings::stickersLoadingFailed, "Failed to load stickers, please try again later."},
        {&QVRNStrings::stickersNotFound, "No stickers found"},
        {&QVRNStrings::stickersDownloadFailed, "Failed to download the sticker. Please try again later or choose a different sticker."},
        {&QVRNStrings::noInternetAlertTitle, "No Internet Connection"},
        {&QVRNStrings::connectingAlertTitle, "Vormelian is Connecting"},
        {&QVRNStrings::phoneExpiredAlertTitle, "Your phone number has expired due to inactivity"},
        {&QVRNStrings::phoneExpiredAlertText, "Let’s get you a new Vormelian phone number so you can keep chatting with your friends & family!"},
        {&QVRNStrings::regErrorDefaultTitle, "Registration Error"},
        {&QVRNStrings::regErrorDefaultBody, "An unspecified error occurred. Please try again. If the problem persists, please contact Vormelian support."},
        {&QVRNStrings::anonymousName, "Anonymous"},
        {&QVRNStrings::restrictedName, "Restricted"},
        {&QVRNStrings::seeLegalString, "See our Privacy Policy & Terms of Use for details."},
        {&QVRNStrings::manageSubWithAppStoreString, kManageSubscriptionsLead + "Account Settings after purchase."},
    };
    for (const auto& c : cases) {
        // The inner parentheses are required, because a call binds tighter than the member pointer
        // operator. EXPECT goes on after a mismatch, so one run reports each wrong text.
        EXPECT_EQ((strings.*c.text)(), c.expected);
    }
}

TEST(QVRNStrings, TheAppTableShowsMarkedKeysWithoutTheMark) {
    // The app's table drops the leading mark that the empty table above leaves in place: the key
    // "!Delete" comes out as "Delete". A key without a mark, such as "OK", comes out as it is.
    const QVRNStrings strings(StringTable::main());
    EXPECT_EQ(strings.deleteButtonTitle(), "Delete");
    EXPECT_EQ(strings.clearButtonTitle(), "Clear");
    EXPECT_EQ(strings.deleteContactButtonTitle(), "Delete Contact");
    EXPECT_EQ(strings.okButtonTitle(), "OK");
    // Compares addresses, not texts: both calls must give the same object, or texts would be kept
    // twice and references would differ between callers.
    EXPECT_EQ(&QVRNStrings::shared(), &QVRNStrings::shared());
    EXPECT_EQ(QVRNStrings::shared().deleteButtonTitle(), "Delete");
}

TEST(QVRNStrings, TranslationsFollowTheirKeys) {
    // The keys use plain %@ while the translations use numbered placeholders, where %1$@ stands
    // for the first argument whatever its place in the sentence. The key of the third entry
    // already contains the French settings name, because the catalogue builds that key from the
    // translated text.
    const StringTable french({
        {"Retry", "Réessayer"},
        {"Account Settings", "Réglages du compte"},
        {kManageSubscriptionsLead + "Réglages du compte after purchase.", "Gestion des abonnements"},
        {"This auto-renewable subscription %@ for %@ %@.", "%4$@ : abonnement %1$@, %2$@ par %3$@."},
        {"In order to activate %@ you need to deactivate %@ first.", "Désactivez %2$@ avant d’activer %1$@."},
    });
    const QVRNStrings strings(french);
    // Two accessors share the key "Retry", so they always agree.
    EXPECT_EQ(strings.retryTitle(), "Réessayer");
    EXPECT_EQ(strings.retryMenuItemTitle(), "Réessayer");
    // Asked first, the assembled key looks up the translated "Account Settings" on the way.
    EXPECT_EQ(strings.manageSubWithAppStoreString(), "Gestion des abonnements");
    // Asked second on purpose: the nested lookup above may already have filled this text, and the
    // result must be the same as if it had been asked for first.
    EXPECT_EQ(strings.accountSettingsString(), "Réglages du compte");
    // "Pro" goes to %1$@, "1 €" to %2$@ and "mois" to %3$@. The fourth value is the policies text,
    // which this table does not translate, so its English key stands at the front of the French
    // sentence.
    EXPECT_EQ(strings.subMainDescriptionString("Pro", "1 €", "mois"),
              "Privacy Policy & Terms of Use : abonnement Pro, 1 € par mois.");
    // "A" is the new feature and fills %1$@, which the French sentence puts last, while "B" fills
    // %2$@ near the start. Filling by position in the sentence would swap the two.
    EXPECT_EQ(strings.forwardingWarningAlertMessage("A", "B"), "Désactivez B avant d’activer A.");
}

// Over an empty table the sentence is the English key, whose plain %@ placeholders take the
// arguments from left to right.
TEST(QVRNStrings, BuildersInEnglish) {
    const StringTable empty;
    const QVRNStrings strings(empty);
    // The policies text is passed fourth but the English sentence has no place for it.
    EXPECT_EQ(strings.subMainDescriptionString("renews monthly", "$1.99", "per month"),
              "This auto-renewable subscription renews monthly for $1.99 per month.");
    // The lead ends in a space and nothing is trimmed, so an empty argument leaves that space at
    // the end of the result.
    EXPECT_EQ(strings.subMainDefaultDescriptionString(""), "This auto-renewable subscription ");
    EXPECT_EQ(strings.subMainDefaultDescriptionString("renews yearly"),
              "This auto-renewable subscription renews yearly");
    // The feature to activate comes first and the one to deactivate second, so this also guards
    // the order of the parameters.
    EXPECT_EQ(strings.forwardingWarningAlertMessage("Voicemail", "Call Forwarding"),
              "In order to activate Voicemail you need to deactivate Call Forwarding first.");
}

// Uses the text whose key needs another text, so the threads race on both the outer lookup and the
// nested one. A locking mistake there could show up as a hang as well as a wrong result.
TEST(QVRNStrings, ConcurrentFirstUseKeepsOneText) {
    const StringTable empty;
    const QVRNStrings strings(empty);
    // Sized before any thread starts, because the threads hold references to the elements and
    // growing the vector would move them.
    std::vector<const std::string*> seen(4);
    std::vector<std::thread> threads;
    for (auto& slot : seen) {
        // Each thread writes only its own element, so the writes need no lock. The captured
        // reference leads to the vector element, which outlives the loop pass that started the
        // thread.
        threads.emplace_back([&strings, &slot] { slot = &strings.manageSubWithAppStoreString(); });
    }
    // Joining comes before the pointers are read, since it makes the threads' writes visible here.
    // Destroying a thread that was not joined would also end the program.
    for (auto& thread : threads) thread.join();
    for (const auto* text : seen) {
        // Compares addresses, as two separate copies of the same text would pass a comparison of
        // contents.
        EXPECT_EQ(text, seen.front());
    }
    // The pointers are equal by now, so checking the contents behind the first one covers the
    // rest.
    EXPECT_EQ(*seen.front(), kManageSubscriptionsLead + "Account Settings after purchase.");
}

}  // namespace
}  // namespace qv
