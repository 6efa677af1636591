/*
 * Signs a user in with Google, tries to read the birthday from the People API, and delivers a
 * registration record or a typed error. A fresh sign-in and a reused session meet in
 * handleSignInResult, which either requests the birthday or goes straight to makeResult. The
 * birthday is optional: a scope not granted, an empty key or a failed request leads to a default
 * date, not to a failed sign-in. The completion waits in pendingCompletion_ between the steps, and
 * the callbacks check alive_ before they touch the adapter.
 */
#include "account/ThirdPartyRegGoogleAdapter.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "session/CUtilHTTPRequest.h"

namespace qv {

std::optional<std::string> ThirdPartyRegGoogleAdapter::readBirthdayResponse(const Bytes& body) {
    // With exceptions switched off, bad JSON comes back as a discarded value, so a body such as
    // "not json" gives none instead of throwing.
    const auto json = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
    if (json.is_discarded() || !json.is_object()) return std::nullopt;
    const auto birthdays = json.find("birthdays");
    if (birthdays == json.end() || !birthdays->is_array() || birthdays->empty()) return std::nullopt;
    const auto& first = birthdays->front();
    // The key is tested with contains before operator[], because on a const json object operator[]
    // requires the key to exist.
    if (!first.is_object() || !first.contains("date") || !first["date"].is_object()) return std::nullopt;
    const auto& date = first["date"];
    // All three must be JSON integers: a year given as "1990" in quotes or as 1990.0 rejects the
    // whole date.
    for (const char* key : {"day", "month", "year"})
        if (!date.contains(key) || !date[key].is_number_integer()) return std::nullopt;
    // Month first: year 1990, month 5, day 23 gives "5/23/1990", the text later passed to
    // birthdayFrom.
    return std::to_string(date["month"].get<int64_t>()) + "/" + std::to_string(date["day"].get<int64_t>()) + "/" +
           std::to_string(date["year"].get<int64_t>());
}

void ThirdPartyRegGoogleAdapter::deliver(const ThirdPartyRegResult& result) {
    if (pendingCompletion_) pendingCompletion_(result);
}

void ThirdPartyRegGoogleAdapter::authenticate(Completion completion) {
    // An unset hasPresentingScreen counts as yes. The refusal calls the new completion directly
    // and leaves pendingCompletion_ as it was.
    if (parts_.hasPresentingScreen && !parts_.hasPresentingScreen()) {
        if (completion) completion(ThirdPartyRegError::generic);
        return;
    }
    pendingCompletion_ = std::move(completion);
    std::weak_ptr<bool> alive = alive_;
    parts_.sdk.signIn({kBirthdayScope}, [this, alive](std::optional<GoogleSignInSdk::User> user,
                                                      std::optional<GoogleSignInSdk::Error> error) {
        if (alive.lock()) handleSignInResult(std::move(user), error);
    });
}

void ThirdPartyRegGoogleAdapter::authenticateReusingSession(Completion completion) {
    auto user = parts_.sdk.currentUser();
    if (!user) return authenticate(std::move(completion));
    pendingCompletion_ = std::move(completion);
    std::weak_ptr<bool> alive = alive_;
    // Queued instead of called directly, so the completion does not run inside the caller's own
    // call. The user is captured by value because the local is gone by then.
    parts_.runtime.mainQueue.async([this, alive, user] {
        if (alive.lock()) handleSignInResult(user, std::nullopt);
    });
}

void ThirdPartyRegGoogleAdapter::handleSignInResult(std::optional<GoogleSignInSdk::User> user,
                                                    std::optional<GoogleSignInSdk::Error> error) {
    // The error is looked at first, so it wins even if a user came with it. With neither, the
    // outcome is loginFailed.
    if (error) return deliver(error->code == -5 ? ThirdPartyRegError::userCancelled : ThirdPartyRegError::generic);
    if (!user) return deliver(ThirdPartyRegError::loginFailed);
    const bool birthdayGranted =
        std::find(user->grantedScopes.begin(), user->grantedScopes.end(), kBirthdayScope) != user->grantedScopes.end();
    // The key is asked for at each sign-in, so a changed setting counts from the next one.
    const std::string key = parts_.apiKey ? parts_.apiKey() : std::string();
    if (!birthdayGranted || key.empty()) return makeResult(*user, std::nullopt);

    platform::HttpRequest request;
    request.url = parts_.peopleAPIBase + "/v1/people/me?personFields=birthdays&key=" + key;
    request.timeout = std::chrono::seconds(60);
    request.headers = {{"Content-Type", "application/json; charset=utf-8"},
                       {"Authorization", "Bearer " + user->accessToken}};
    std::weak_ptr<bool> alive = alive_;
    // The answer arrives on the HTTP session's queue. Its callback holds the main queue by
    // reference and the user by value, so it reads no member of the adapter until alive_ has been
    // checked on the main queue.
    platform::Queue& main = parts_.runtime.mainQueue;
    CUtilHTTPRequest::sendRequest(parts_.http, request,
                                  [this, alive, &main, user = *user](std::optional<Bytes> body,
                                                                     std::optional<platform::HttpResponse> response,
                                                                     std::optional<platform::HttpError> error) {
                                      std::optional<std::string> text;
                                      // A transport error or a status such as 500 leaves the text
                                      // empty, even when the body is readable.
                                      const bool ok = !error && response && response->status >= 200 &&
                                                      response->status < 300 && body;
                                      if (ok) text = readBirthdayResponse(*body);
                                      main.async([this, alive, user, text] {
                                          if (!alive.lock()) return;
                                          std::optional<platform::Clock::WallTime> birthday;
                                          if (text)
                                              birthday = ThirdPartyRegInfo::birthdayFrom(text, 0, parts_.runtime.clock.wallNow());
                                          makeResult(user, birthday);
                                      });
                                  });
}

void ThirdPartyRegGoogleAdapter::makeResult(const GoogleSignInSdk::User& user,
                                            std::optional<platform::Clock::WallTime> birthday) {
    if (!user.userID || user.userID->empty()) return deliver(ThirdPartyRegError::loginFailed);
    if (!user.idToken || user.idToken->empty()) return deliver(ThirdPartyRegError::loginFailed);
    if (!user.hasProfile || user.email.empty()) return deliver(ThirdPartyRegError::missingEmail);
    if (!pendingCompletion_) return;
    ThirdPartyRegInfo info;
    info.firstName = user.givenName.value_or("");
    info.lastName = user.familyName.value_or("");
    // Without a birthday the record gets the date sixteen years back: on 10 June 2024 that is 10
    // June 2008.
    info.birthday = birthday ? *birthday : ThirdPartyRegInfo::birthdayFrom(std::nullopt, 16, parts_.runtime.clock.wallNow());
    info.provider = ThirdPartyRegistrationProvider::google;
    info.userID = *user.userID;
    info.email = user.email;
    // The record carries the ID token; the access token serves the People API request.
    info.token = user.idToken;
    info.tokenType = ThirdPartyRegInfo::TokenType::access;
    deliver(info);
}

}  // namespace qv
