#pragma once

#include <functional>
#include <optional>
#include <string>

namespace qv {

// The share sheet's item source of an invitation (or of sharing the user's own number): the text
// for the activity the user chose, built from the service's templates, and the e-mail subject.
// Main queue only.
class InviteActivityProvider {
public:
    // The activity types of the share sheet stand-in, and the app's own share extension.
    static constexpr const char* kPostToFacebook = "activity.postToFacebook";
    static constexpr const char* kPostToTwitter = "activity.postToTwitter";
    static constexpr const char* kMessage = "activity.message";
    static constexpr const char* kMail = "activity.mail";
    static constexpr const char* kShareExtension = "im.brisel.quenvora.ShareExtension";

    // The service's templates ("invite.template.generic", "invite.template.sms.new",
    // "invite.template.number", "invite.template.email.subj.new") with their built-in defaults.
    struct Templates {
        std::string generic =
            "Hey! Join me at Vormelian {branch_referral_link} \u2014 a free calling/texting app \u2014 and we will both get "
            "rewards from Vormelian";
        std::string chat =
            "Hey this is {self_name}. Join me at Vormelian {branch_referral_link} \u2014 a free calling/texting app \u2014 "
            "and we will both get rewards from Vormelian!";
        std::string number =
            "Hi, this is {self_name}. Check out my new phone number {qvrn_number}. I'm using Vormelian for free phone "
            "service at {branch_referral_link}";
        std::string emailSubject = "Call me for free using Vormelian!";
    };

    struct Links {
        std::function<Templates()> templates = [] { return Templates{}; };
        // The current profile's names; none without a profile.
        std::function<std::optional<std::pair<std::string, std::string>>()> profileNames;
        // The user's number as displayed.
        std::function<std::string()> myPhoneNumber = [] { return std::string(); };
        // Keeps the invited contact's number for the share extension ("sharedInvitees").
        std::function<void(const std::string& normalized)> storeSharedInvitee = [](const std::string&) {};
        // The flow manager's hiding of the master column (after 0 seconds) for the share extension.
        std::function<void()> hideMasterColumn = [] {};
    };

    InviteActivityProvider(std::string inviteLink, bool showPhoneNumber, std::optional<std::string> endpointNormalized,
                           Links links)
        : inviteLink_(std::move(inviteLink)), showPhoneNumber_(showPhoneNumber),
          endpoint_(std::move(endpointNormalized)), links_(std::move(links)) {}

    std::string placeholderItem() const { return {}; }
    // The text for `activityType`; empty without an activity or without a profile.
    std::string itemForActivityType(const std::optional<std::string>& activityType) const;
    std::string subjectForActivityType(const std::optional<std::string>&) const { return links_.templates().emailSubject; }

    // The channel reported with a completed share.
    static std::string channelName(const std::optional<std::string>& activityType);

private:
    std::string inviteLink_;
    bool showPhoneNumber_;
    std::optional<std::string> endpoint_;
    Links links_;
};

// The share sheet's other item source: no item of its own, but the sheet's title, the service's
// web address and the app's icon as the link's metadata.
class ActivityTitleProvider {
public:
    struct LinkMetadata {
        std::string title;
        // Left out when the address cannot be made.
        std::optional<std::string> originalURL;
        std::string iconName;
        std::string iconType;
    };

    explicit ActivityTitleProvider(std::string serviceWebAddress) : serviceWebAddress_(std::move(serviceWebAddress)) {}

    std::string placeholderItem() const { return {}; }
    std::optional<std::string> itemForActivityType(const std::optional<std::string>&) const { return std::nullopt; }
    LinkMetadata linkMetadata() const;

private:
    std::string serviceWebAddress_;
};

}  // namespace qv
