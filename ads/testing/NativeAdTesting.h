#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ads/native/NativeAdBasePartnerAdapter.h"
#include "ads/native/NativeAdCoordinator.h"
#include "ads/native/NativeAdViewController.h"
#include "ads/testing/AdTestContext.h"
#include "platform/ui/Constraint.h"
#include "platform/ui/ViewController.h"

namespace qv::testing {

// A small host screen with the native slot as a 72-point strip at its top, as the main screen
// holds it; pictures of the slot are taken at that size.
class NativeSlotHost : public platform::ui::ViewController {
public:
    explicit NativeSlotHost(std::shared_ptr<NativeAdViewController> slot) : slot_(std::move(slot)) {}
    void viewDidLoad() override {
        addChild(slot_);
        place();
    }
    // Puts the slot's (possibly new) root view in place again.
    void place() {
        if (placed_) placed_->removeFromSuperview();
        placed_ = slot_->view();
        placed_->setTranslatesAutoresizingMaskIntoConstraints(false);
        view()->addSubview(placed_);
        platform::ui::LayoutConstraint::activate({
            placed_->topAnchor().constraintEqualTo(view()->topAnchor()),
            placed_->leftAnchor().constraintEqualTo(view()->leftAnchor()),
            placed_->rightAnchor().constraintEqualTo(view()->rightAnchor()),
            placed_->heightAnchor().constraintEqualToConstant(72),
        });
    }

private:
    std::shared_ptr<NativeAdViewController> slot_;
    std::shared_ptr<platform::ui::View> placed_;
};

// A native ad with the values a test gives it; counts its attach and detach calls.
class TestNativeAd : public NativeAdProtocol {
public:
    TestNativeAd(std::weak_ptr<NativeAdBasePartnerAdapter> adapter, double impressionTime, float normalizedECPM,
                 platform::Clock::TimePoint expirationDate, Assets assets = {})
        : NativeAdProtocol(std::move(adapter), impressionTime, normalizedECPM, expirationDate, std::move(assets)) {}

    void attach(NativeAdViewController&) override { ++attached; }
    void detach(NativeAdViewController&) override { ++detached; }

    int attached = 0;
    int detached = 0;
};

// A network's native adapter played by the test: each load waits until the test answers it
// with `deliver` (an ad of the unit's price and times) or `fail`. `startsLoads` false refuses
// loads, as a network that cannot start one does.
class ScriptedNativeAdapter : public NativeAdBasePartnerAdapter {
public:
    ScriptedNativeAdapter(Setup setup, AdPartnerID partner) : NativeAdBasePartnerAdapter(std::move(setup)), partner_(partner) {}

    AdPartnerID partnerID() const override { return partner_; }

    std::shared_ptr<TestNativeAd> deliver(NativeAdProtocol::Assets assets = {}) {
        auto ad = std::make_shared<TestNativeAd>(weak_from_this(), currentAdUnit().cycleTime,
                                                 currentAdUnit().normalizedECPM(),
                                                 expiryAfter(currentAdUnit().expirationTime), std::move(assets));
        adLoaded(loads.back(), ad);
        return ad;
    }
    void fail() { loadFailed(loads.back()); }

    std::vector<uint64_t> loads;
    bool startsLoads = true;

protected:
    bool requestAd(uint64_t load) override {
        if (!startsLoads) return false;
        loads.push_back(load);
        return true;
    }

private:
    AdPartnerID partner_;
};

// Makes scripted adapters for every network entry and keeps them, in the order made.
struct ScriptedNativeNetworks {
    std::vector<std::shared_ptr<ScriptedNativeAdapter>> made;

    NativeAdCoordinator::NetworkAdapterFactory factory() {
        return [this](AdContext& context, AdPartnerTables& partners, std::weak_ptr<NativeAdCoordinator> coordinator,
                      const NativeAdAdapterConfiguration& entry) -> std::shared_ptr<NativeAdBasePartnerAdapter> {
            auto adapter = NativeAdBasePartnerAdapter::make<ScriptedNativeAdapter>(context, partners, std::move(coordinator),
                                                                                  entry, entry.partnerID);
            if (adapter) made.push_back(adapter);
            return adapter;
        };
    }
};

// One native configuration entry with one unit for every device.
inline std::string nativeEntry(std::string_view partner, double ecpm, double cycle = 30, double expiration = 300,
                               std::string_view logPrefix = "lp_", std::string_view vendorTag = "vt") {
    return "{\"partner_id\":\"" + std::string(partner) + "\",\"log_prefix\":\"" + std::string(logPrefix) +
           "\",\"ad_units\":[{\"form_factor\":\"all\",\"cycle_time\":" + std::to_string(cycle) +
           ",\"ecpm\":" + std::to_string(ecpm) + ",\"tag_id\":\"tag\",\"expiration_time\":" + std::to_string(expiration) +
           ",\"vendor_tag\":\"" + std::string(vendorTag) + "\",\"enabled\":true}]}";
}

inline std::string nativeDocument(const std::vector<std::string>& entries, std::string_view prefix = "nm_") {
    std::string text = "{\"mediator_prefix\":\"" + std::string(prefix) + "\",\"adapters\":[";
    for (std::size_t i = 0; i < entries.size(); ++i) text += (i ? "," : "") + entries[i];
    return text + "]}";
}

// The native reports written on the ad stream so far, as "vendor:action", in order.
inline std::vector<std::string> nativeReports(const AdTestContext& ads) {
    std::vector<std::string> reports;
    auto value = [](const std::string& text, const std::string& key) {
        const auto start = text.find(key);
        if (start == std::string::npos) return std::string();
        const auto from = start + key.size();
        return text.substr(from, text.find('"', from) - from);
    };
    for (const auto& text : ads.stream.sent()) {
        if (!text.starts_with("<ad type=\"report\"")) continue;
        reports.push_back(value(text, " vendor=\"") + ":" + value(text, "<action name=\""));
    }
    return reports;
}

}  // namespace qv::testing
