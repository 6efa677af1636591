/*
 * Offers the app's own promotions as a banner and turns a tap on it into a click report and an
 * offer screen. nextAd() or didServe() starts a request on the state machine, whose callback,
 * makeHouseAd(), wraps the shared main view in a new banner and holds it in houseAd_ until it is
 * served or the adapter stops. HouseAdViewOwner swaps what that view shows, by timer and on
 * profile updates, so successive banners share one rotation. Taps return through the owner's
 * handler to handleTap(). Both classes have to be created through make(), as their callbacks need
 * weak pointers to an object a shared_ptr already owns.
 */
#include "ads/banner/BannerAdHousePartnerAdapter.h"

#include <chrono>
#include <tuple>

#include "ads/AdContext.h"
#include "ads/banner/BannerAdViewManager.h"
#include "platform/ui/Constraint.h"
#include "platform/ui/Font.h"
#include "platform/ui/Label.h"
#include "platform/ui/ViewController.h"
#include "session/VCardStanzaHandler.h"

namespace qv {

namespace ui = platform::ui;

namespace {

// One house banner: never expires, fits every place but the middle one.
class BannerAdHouse : public BannerAdProtocol {
public:
    // The adapter is kept weakly, since it holds this banner in houseAd_ and a strong pointer back
    // would form a cycle. The configuration values are copied, so the banner does not depend on
    // the state machine, which is reset right after the banner is built.
    BannerAdHouse(const std::shared_ptr<BannerAdPartnerAdapterProtocol>& adapter,
                  const BannerAdPartnerConfiguration& configuration, ZRUUID uuid, std::shared_ptr<ui::View> view,
                  AdContext& context)
        : adapter_(adapter),
          logString_(configuration.logVendor),
          impressionTime_(configuration.cycleTime),
          uuid_(std::move(uuid)),
          normalizedECPM_(configuration.normalizedECPM),
          view_(std::move(view)),
          context_(context) {}

    // Null once the adapter is gone, so callers have to check.
    std::shared_ptr<BannerAdPartnerAdapterProtocol> adapter() const override { return adapter_.lock(); }
    bool expired() const override { return expired_; }
    void setExpired(bool expired) override { expired_ = expired; }
    const std::string& logString() const override { return logString_; }
    std::shared_ptr<ui::View> view() const override { return view_; }
    double impressionTime() const override { return impressionTime_; }
    // The far end of the clock's range stands for no expiry; expired() changes only through
    // setExpired().
    platform::Clock::TimePoint expirationDate() const override { return platform::Clock::TimePoint::max(); }
    double expirationInterval() const override { return 0; }
    const ZRUUID& uuid() const override { return uuid_; }
    float normalizedECPM() const override { return normalizedECPM_; }
    BannerAdPlacement allowedPlacements() const override {
        return BannerAdPlacement::bottom | BannerAdPlacement::inCall;
    }
    // Accounts for a tap that was detected but not reported as a click. A banner with no tap, or
    // with its click already reported, retires silently.
    void retire() override {
        const auto& state = tracker();
        if (state.tapDetected && !state.clickReported) state.report(AdReportAction::unreportedClick, context_);
    }

private:
    std::weak_ptr<BannerAdPartnerAdapterProtocol> adapter_;
    bool expired_ = false;
    std::string logString_;
    double impressionTime_;
    ZRUUID uuid_;
    float normalizedECPM_;
    std::shared_ptr<ui::View> view_;
    // A plain reference, so the context has to outlive the banner: retire() still reports through
    // it.
    AdContext& context_;
};

// A missing subscription list and an empty group id both count as not subscribed, so an offer
// whose group is not configured stays in the rotation.
bool hasSubscription(const XmppVCardInfo& profile, const std::string& groupID) {
    const auto& subscriptions = profile.subInfos();
    if (!subscriptions || groupID.empty()) return false;
    for (const auto& subscription : *subscriptions) {
        if (subscription.groupID == groupID) return true;
    }
    return false;
}

}  // namespace

// --- HouseAdViewOwner ---

std::shared_ptr<HouseAdViewOwner> HouseAdViewOwner::make(AdContext& context, std::function<void()> tapHandler) {
    // The callbacks are attached here and not in the constructor because weak_from_this(), which
    // rebuildViews() uses, gives an empty pointer until a shared_ptr owns the object. They capture
    // weakly because the owner itself holds the observer and the main view; a strong capture would
    // keep it alive for good.
    auto owner = std::make_shared<HouseAdViewOwner>(ConstructionKey(), context, std::move(tapHandler));
    std::weak_ptr<HouseAdViewOwner> weak = owner;
    owner->observer_.addObservers({VCardStanzaHandler::kVCardUpdatedNotification},
                                  [weak](const platform::Notification&) {
                                      if (auto self = weak.lock()) self->rebuildViews();
                                  });
    // Picks up a profile that was known before the observer was added. Without a profile this
    // returns at once and the constructor's choice stays on show.
    owner->rebuildViews();
    // The recognizer sits on the main view, so it need not move when the offers are swapped. Other
    // gesture states than Ended do not count as a tap.
    owner->mainView_->addGestureRecognizer(std::make_shared<ui::TapGestureRecognizer>([weak](ui::GestureRecognizer& r) {
        auto self = weak.lock();
        if (self && r.state() == ui::GestureRecognizer::State::Ended && self->tapHandler_) self->tapHandler_();
    }));
    return owner;
}

HouseAdViewOwner::HouseAdViewOwner(ConstructionKey, AdContext& context, std::function<void()> tapHandler)
    : context_(context),
      tapHandler_(std::move(tapHandler)),
      mainView_(std::make_shared<ui::View>()),
      observer_(context.runtime()) {
    // The offers in rotation order: ad removal, number burn, paid plan, unlimited calls.
    // Each fills the banner: its offer on a ground of its own colour.
    mainView_->setAccessibilityIdentifier("house.banner");
    mainView_->setClipsToBounds(true);
    // The order of this list, not the enum values, sets the rotation: the tags run 0, 3, 1, 2. A
    // new offer needs an entry here, a case in the switch below, where it would otherwise get the
    // unlimited calls text, and a higher tag limit in openTappedOffer().
    for (HouseAdOffer offer : {HouseAdOffer::noAds, HouseAdOffer::burner, HouseAdOffer::vormelianPlus,
                               HouseAdOffer::unlimitedCalls}) {
        auto view = std::make_shared<ui::View>();
        // The tag is how rebuildViews() and openTappedOffer() get from a view back to its offer.
        view->setTag(static_cast<int>(offer));
        view->setHidden(true);
        view->setTranslatesAutoresizingMaskIntoConstraints(false);
        mainView_->addSubview(view);
        ui::LayoutConstraint::activate({view->leftAnchor().constraintEqualTo(mainView_->leftAnchor()),
                                        view->rightAnchor().constraintEqualTo(mainView_->rightAnchor()),
                                        view->topAnchor().constraintEqualTo(mainView_->topAnchor()),
                                        view->bottomAnchor().constraintEqualTo(mainView_->bottomAnchor())});
        const auto [identifier, text, red, green, blue] = [offer]() -> std::tuple<const char*, const char*, double, double, double> {
            switch (offer) {
                case HouseAdOffer::noAds: return {"house.noAds", "Remove ads", 0.12, 0.47, 0.85};
                case HouseAdOffer::burner: return {"house.burner", "Burn your number, get a new one", 0.85, 0.33, 0.18};
                case HouseAdOffer::vormelianPlus: return {"house.plus", "Vormelian Plus", 0.45, 0.27, 0.75};
                default: return {"house.unlimited", "Unlimited international calls", 0.10, 0.60, 0.42};
            }
        }();
        view->setAccessibilityIdentifier(identifier);
        view->setBackgroundColor(ui::Color::make(red, green, blue));
        auto label = std::make_shared<ui::Label>();
        label->setText(text);
        label->setFont(ui::Font::system(15, ui::FontWeight::Semibold));
        label->setTextColor(ui::Color::white());
        label->setTextAlignment(ui::TextAlignment::Center);
        label->setTranslatesAutoresizingMaskIntoConstraints(false);
        view->addSubview(label);
        ui::LayoutConstraint::activate({label->centerXAnchor().constraintEqualTo(view->centerXAnchor()),
                                        label->centerYAnchor().constraintEqualTo(view->centerYAnchor())});
        offerViews_.push_back(std::move(view));
    }
    // Until the account's profile tells which offers apply, the banner shows ad removal, which
    // always does: a house banner put on screen before then still draws its offer.
    curView_ = offerViews_.front();
    curView_->setHidden(false);
}

// Filters offerViews_ into views_ by the account's subscriptions and restarts the rotation at the
// first entry. Without a profile nothing changes, not even the timer. For an account that has the
// paid plan but not unlimited calls, tags 0, 3, 1, 2 become 0, 3, 2.
void HouseAdViewOwner::rebuildViews() {
    const auto profile = context_.currentProfile();
    if (!profile) return;
    auto previous = std::move(views_);
    views_.clear();
    // Hidden before the filter runs, because the loop does not touch an offer it skips; one that
    // was on show would otherwise stay visible beside the new one.
    if (curView_) curView_->setHidden(true);
    const auto& settings = context_.serverSettings();
    for (const auto& view : offerViews_) {
        const auto offer = static_cast<HouseAdOffer>(view->tag());
        if (offer == HouseAdOffer::vormelianPlus && hasSubscription(*profile, settings.vormelianPlusGroupID())) continue;
        if (offer == HouseAdOffer::unlimitedCalls && hasSubscription(*profile, settings.unlimitedCallsGroupID())) continue;
        view->setHidden(true);
        views_.push_back(view);
    }
    if (views_.empty() && !previous.empty()) return;
    curViewIdx_ = 0;
    curView_ = views_.empty() ? nullptr : views_.front();
    if (curView_) curView_->setHidden(false);
    std::weak_ptr<HouseAdViewOwner> weak = weak_from_this();
    // The new handle replaces the old one, so the first offer gets a full interval after a
    // rebuild.
    timer_ = context_.clock().scheduleRepeating(std::chrono::seconds(8), [weak] {
        if (auto self = weak.lock()) self->showNextView();
    });
}

void HouseAdViewOwner::showNextView() {
    if (views_.empty()) return;
    // Wraps around: with four offers the index goes 0, 1, 2, 3, 0; with two it alternates, showing
    // tags 0, 3, 0.
    curViewIdx_ = (curViewIdx_ + 1) % views_.size();
    if (curView_) curView_->setHidden(true);
    curView_ = views_[curViewIdx_];
    curView_->setHidden(false);
}

// --- BannerAdHousePartnerAdapter ---

std::shared_ptr<BannerAdHousePartnerAdapter> BannerAdHousePartnerAdapter::make(
    AdContext& context, HouseAdRouting routing, std::vector<BannerAdPartnerConfiguration> configs) {
    // Copied before configs is moved into the adapter, as the start report below needs it. With no
    // configuration the report is left out, but the adapter is still made.
    const auto first = configs.empty() ? std::nullopt : std::optional(configs.front());
    auto adapter = std::make_shared<BannerAdHousePartnerAdapter>(ConstructionKey(), context, std::move(routing),
                                                                 std::move(configs));
    if (first) {
        context.sendBannerReport(name(AdReportAction::adapterStart), ZRUUID::init(), first->logVendor,
                                 context.holderPlacement(), first->cycleTime, first->normalizedECPM,
                                 first->expirationTime);
    }
    return adapter;
}

BannerAdHousePartnerAdapter::BannerAdHousePartnerAdapter(ConstructionKey, AdContext& context, HouseAdRouting routing,
                                                         std::vector<BannerAdPartnerConfiguration> configs)
    : context_(context),
      routing_(std::move(routing)),
      stateMachine_(BannerAdConfigurationStateMachine::make(context, std::move(configs))) {}

// Built on first use and not in the constructor, where shared_from_this() would throw because no
// shared_ptr owns the adapter yet. The tap handler is weak because the adapter owns the view
// owner.
const std::shared_ptr<HouseAdViewOwner>& BannerAdHousePartnerAdapter::viewOwner() {
    if (!viewOwner_) {
        std::weak_ptr<BannerAdHousePartnerAdapter> weak =
            std::static_pointer_cast<BannerAdHousePartnerAdapter>(shared_from_this());
        viewOwner_ = HouseAdViewOwner::make(context_, [weak] {
            if (auto self = weak.lock()) self->handleTap();
        });
    }
    return viewOwner_;
}

// Gives the same held banner until didServe() or stop() drops it. With none held it starts a
// request, and the result is null unless the request's callback has run before start() returns.
// The place asked for is ignored; allowedPlacements() tells where the banner fits.
std::shared_ptr<BannerAdProtocol> BannerAdHousePartnerAdapter::nextAd(BannerAdPlacement) {
    if (!houseAd_) startRequest();
    return houseAd_;
}

void BannerAdHousePartnerAdapter::didServe(const std::shared_ptr<BannerAdProtocol>&) {
    ++servedAdCount_;
    // Dropped before the new request so that, if that one yields no banner, nextAd() cannot hand
    // out the served one again.
    houseAd_ = nullptr;
    startRequest();
}

void BannerAdHousePartnerAdapter::startRequest() {
    // Repeated nextAd() calls during a pending request must not start a second one.
    if (stateMachine_->running()) return;
    std::weak_ptr<BannerAdHousePartnerAdapter> weak =
        std::static_pointer_cast<BannerAdHousePartnerAdapter>(shared_from_this());
    stateMachine_->start(BannerAdPlacement::bottom, [weak] {
        if (auto self = weak.lock()) self->makeHouseAd();
    });
}

// Runs as the request's callback. With no current configuration the request is marked as failed
// and houseAd_ is left as it was.
void BannerAdHousePartnerAdapter::makeHouseAd() {
    const auto& current = stateMachine_->currentConfig();
    if (!current) {
        stateMachine_->requestFailed();
        return;
    }
    auto banner = std::make_shared<BannerAdHouse>(shared_from_this(), *current, stateMachine_->uuid(),
                                                  viewOwner()->mainView(), context_);
    houseAd_ = banner;
    banner->tracker().report(AdReportAction::sdkLoad, context_);
    // Comes last because the configuration and uuid used above belong to the running request.
    // After it, startRequest() can go ahead with the next one.
    stateMachine_->reset();
}

// The stop report takes its values from the current configuration, so it is sent before reset().
// After makeHouseAd() has completed a request there is no current configuration, and only an
// unreported tap can still be reported.
void BannerAdHousePartnerAdapter::stop() {
    if (const auto& current = stateMachine_->currentConfig()) {
        context_.sendBannerReport(name(AdReportAction::adapterStop), ZRUUID::init(), current->logVendor,
                                  context_.holderPlacement(), current->cycleTime, current->normalizedECPM,
                                  current->expirationTime);
    }
    stateMachine_->reset();
    if (houseAd_) {
        const auto& state = houseAd_->tracker();
        if (state.tapDetected && !state.clickReported) state.report(AdReportAction::unreportedClick, context_);
        // Also keeps a second stop() from reporting the same tap again.
        houseAd_ = nullptr;
    }
}

// The click is reported once per held banner, yet each tap goes on to openTappedOffer(), so a
// second tap can open the offer again. The report does not depend on whether a screen opens.
void BannerAdHousePartnerAdapter::handleTap() {
    if (houseAd_) {
        auto& state = houseAd_->tracker();
        if (!state.clickReported) {
            state.clickReported = true;
            state.report(AdReportAction::click, context_);
        }
    }
    openTappedOffer();
}

// Opens nothing when there is no holder, when the holder's screen already presents another one, or
// on the in-call screen. Calling an empty std::function throws, hence the test before each routing
// call.
void BannerAdHousePartnerAdapter::openTappedOffer() {
    auto manager = context_.viewManager();
    auto holder = manager ? manager->bannerHolderVC() : nullptr;
    if (holder) {
        auto screen = holder->selfAsVC();
        if (screen && screen->presentedViewController()) return;
    }
    const auto& current = viewOwner()->curView();
    // Only tags 0 to 3 are offers; the check guards the cast to HouseAdOffer below.
    if (!current || current->tag() < 0 || current->tag() >= 4) return;
    if (!holder || !holder->selfAsVC()) return;
    if (routing_.isInCallScreen && routing_.isInCallScreen(*holder)) return;
    if (routing_.isPostCallScreen && routing_.isPostCallScreen(*holder) && routing_.dismissPostCallScreen) {
        routing_.dismissPostCallScreen(*holder);
    }
    const auto offer = static_cast<HouseAdOffer>(current->tag());
    // Asked after the dismissal, so a post-call screen is closed even when the offer proves to be
    // in front already.
    if (routing_.isShowingOffer && routing_.isShowingOffer(offer, *holder)) return;
    if (routing_.openOffer) routing_.openOffer(offer);
}

}  // namespace qv
