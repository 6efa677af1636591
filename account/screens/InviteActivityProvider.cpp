/*
 * Turns a chosen share activity into the text to send, and a completed one into a channel name.
 * The text starts as a template from links_, which the activity and showPhoneNumber_ select, and
 * its placeholders are then filled in.
 */
#include "account/screens/InviteActivityProvider.h"

namespace qv {

namespace {

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    // The search resumes behind the inserted text, so a replacement that contains the placeholder
    // itself cannot loop forever.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

}  // namespace

std::string InviteActivityProvider::itemForActivityType(const std::optional<std::string>& activityType) const {
    if (!activityType) return {};
    const Templates templates = links_.templates();
    std::string text = templates.generic;
    if (*activityType == kMessage || *activityType == kMail) {
        text = templates.chat;
    } else if (*activityType == kShareExtension) {
        text = templates.chat;
        // Runs before the profile is checked, so the invitee is stored even when the text comes
        // out empty.
        if (endpoint_) links_.storeSharedInvitee(*endpoint_);
        links_.hideMasterColumn();
    }
    const auto names = links_.profileNames ? links_.profileNames() : std::nullopt;
    if (!names) return {};
    // The number template wins over the choice by activity, but the share extension's side effects
    // above have already happened.
    if (showPhoneNumber_) text = templates.number;
    replaceAll(text, "{self_name}", names->first + " " + names->second);
    replaceAll(text, "{qvrn_number}", links_.myPhoneNumber());
    replaceAll(text, "{branch_referral_link}", inviteLink_);
    return text;
}

std::string InviteActivityProvider::channelName(const std::optional<std::string>& activityType) {
    if (!activityType) return "Unknown";
    if (*activityType == kPostToFacebook) return "Facebook";
    if (*activityType == kPostToTwitter) return "Twitter";
    if (*activityType == kMessage) return "Message";
    if (*activityType == kMail) return "Mail";
    if (*activityType == kShareExtension) return "Vormelian";
    return "Unknown";
}

ActivityTitleProvider::LinkMetadata ActivityTitleProvider::linkMetadata() const {
    LinkMetadata metadata{"Vormelian LLC", std::nullopt, "share_app_icon", "png"};
    // Only a web address the sheet can open.
    if (serviceWebAddress_.starts_with("https://") || serviceWebAddress_.starts_with("http://")) metadata.originalURL = serviceWebAddress_;
    return metadata;
}

}  // namespace qv
