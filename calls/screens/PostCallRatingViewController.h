#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "foundation/views/PresentationFlags.h"
#include "platform/Clock.h"
#include "platform/NotificationCenter.h"
#include "platform/Value.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/ViewController.h"

namespace qv {

class RTPCall;
class StarRatingControl;

// The screen that asks, after some calls, how the voice sounded: one to five stars with a verdict
// and a description, a submit button that hands the rating to the call log, and a close button
// usable only 5 s after the screen appeared. Its first appearance and its closing are logged.
// It is presented and dismissed by the presentation queue through `Links`. Main queue only.
class PostCallRatingViewController : public platform::ui::ViewController, public PresentationFlags {
public:
    struct Links {
        // The call log's rating report for the call (none: no call) with the extra values.
        std::function<void(const std::shared_ptr<RTPCall>&, const std::map<std::string, std::string>&)> submitCallRating;
        // Analytics.
        std::function<void(const std::string& event, const platform::Value::Map& parameters)> logEvent;
        // The presentation queue's dismissal of this screen, with a completion.
        std::function<void(const std::shared_ptr<platform::ui::ViewController>&, std::function<void()>)> dismiss;
        std::function<bool()> usePinLock;
        // Fills the recommendation view with the post-call content unit.
        std::function<void(const std::shared_ptr<platform::ui::View>&)> loadRecommendation;
    };

    static constexpr double kCloseDelaySeconds = 5.0;

    explicit PostCallRatingViewController(Links links);
    ~PostCallRatingViewController() override;

    const std::shared_ptr<RTPCall>& call() const { return call_; }
    void setCall(std::shared_ptr<RTPCall> call) { call_ = std::move(call); }

    // The summary and description of a star count (1 to 5); none for any other count.
    struct RatingTexts {
        std::string summary;
        std::string description;
    };
    static std::optional<RatingTexts> textsForStars(int64_t stars);

    // Presentation answers: true exactly when the passcode lock is off.
    bool isModalPresentable() const override { return !pinLocked(); }
    bool isDeckPresentable() const override { return !pinLocked(); }
    bool isSwipeDownDissmisible() const override { return !pinLocked(); }
    void willDismissWithSwipeDown() override;
    // For a presenter that removes the screen itself.
    void sendExternalDismissal();

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;

    void onRatingChanged();
    void onSubmitTapped();
    void onCloseTapped();

private:
    std::weak_ptr<PostCallRatingViewController> weakSelf();
    bool pinLocked() const { return links_.usePinLock && links_.usePinLock(); }
    void resetRating();
    void logClosingEvent(const std::string& reason);
    platform::Clock& clock() const;

    Links links_;
    std::shared_ptr<RTPCall> call_;
    std::shared_ptr<platform::ui::Button> closeButton_, submitButton_;
    std::shared_ptr<platform::ui::Label> headerLabel_, ratingSummaryLabel_, ratingDescriptionLabel_;
    std::shared_ptr<StarRatingControl> starRatingControl_;
    std::shared_ptr<platform::ui::View> recommendationView_;
    platform::TimerHandle enableCloseTimer_;
    std::optional<std::string> defaultDescription_;
    std::optional<platform::Clock::TimePoint> shownTimestamp_;
    platform::ObserverToken incomingObserver_;
};

}  // namespace qv
