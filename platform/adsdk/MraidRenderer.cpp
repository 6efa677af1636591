/*
 * Makes creative views and lets the script decide how each one turns out. A view is returned
 * straight away with its request pending; the answer later reaches the delegate as ready or
 * failed, provided that the view and its delegate are both still alive. The view owns its request,
 * so stopping or dropping the view also lets go of the request.
 */
#include "platform/adsdk/MraidRenderer.h"

#include "platform/adsdk/TestAd.h"

namespace qv::platform::adsdk {

std::shared_ptr<MraidView> MraidRenderer::createView(ui::Rect frame, std::string html, std::optional<std::string> baseURL,
                                                     std::vector<std::string> supportedFeatures,
                                                     std::weak_ptr<MraidViewDelegate> delegate) {
    std::string features;
    // Joins the features with commas and no trailing one: "a" and "b" are recorded as "a,b", and
    // an empty list as an empty string.
    for (const auto& feature : supportedFeatures) features += (features.empty() ? "" : ",") + feature;
    // Copies the HTML and base address, since both are moved into the view further down; an absent
    // base address is recorded as an empty string.
    AdSdkRecord record{"create", {{"html", html}, {"baseURL", baseURL.value_or("")}, {"features", features}}};
    if (refusesViews) {
        script.note(std::move(record));
        return nullptr;
    }
    auto view = std::make_shared<MraidView>(frame, std::move(html), std::move(baseURL), std::move(supportedFeatures),
                                            std::move(delegate));
    // The callback is stored in a request that the view itself holds, so it must not own the view.
    std::weak_ptr<MraidView> weak = view;
    view->pending_ = script.request(std::move(record), {[weak](const AdSdkStep& step) {
                                                             auto self = weak.lock();
                                                             // After `stop` the delegate is gone, so a late
                                                             // answer neither draws nor reports anything.
                                                             auto delegate = self ? self->delegate_.lock() : nullptr;
                                                             if (!delegate) return;
                                                             if (step.outcome == AdSdkOutcome::fill) {
                                                                 // The rendered creative, drawn as a test ad.
                                                                 drawTestAd(*self, "s2s", "Server-to-server");
                                                                 // Comes after the drawing, so the delegate receives
                                                                 // a view that already shows its ad.
                                                                 delegate->creativeReady(*self);
                                                             } else {
                                                                 delegate->creativeFailed(*self);
                                                             }
                                                         },
                                                         {}});
    views.push_back(view);
    return view;
}

}  // namespace qv::platform::adsdk
