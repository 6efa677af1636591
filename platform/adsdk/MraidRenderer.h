#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/adsdk/AdSdkScript.h"
#include "platform/ui/View.h"

namespace qv::platform::adsdk {

class MraidView;

// What the creative renderer tells the code that asked for a view; each callback names the view.
class MraidViewDelegate {
public:
    virtual ~MraidViewDelegate() = default;
    virtual void creativeReady(MraidView& view) = 0;
    virtual void creativeFailed(MraidView& view) = 0;
    virtual void willExpand(MraidView& view) = 0;
    virtual void navigate(MraidView& view, const std::optional<std::string>& url) = 0;
    virtual void openBrowser(const std::optional<std::string>& url) = 0;
};

// A view rendering one HTML creative. This stand-in runs no HTML: the renderer's script says
// whether it becomes ready (drawn then as a test ad, "s2s.banner") or fails, and a test plays the creative's expand, navigate and
// open-browser calls. Main queue only; holds its delegate weakly.
class MraidView : public ui::View {
public:
    MraidView(ui::Rect frame, std::string html, std::optional<std::string> baseURL,
              std::vector<std::string> supportedFeatures, std::weak_ptr<MraidViewDelegate> delegate)
        : ui::View(frame),
          html_(std::move(html)),
          baseURL_(std::move(baseURL)),
          supportedFeatures_(std::move(supportedFeatures)),
          delegate_(std::move(delegate)) {}

    void setViewable(bool viewable) { viewable_ = viewable; }
    // Stops rendering and forgets the delegate.
    void stop() {
        stopped_ = true;
        delegate_.reset();
        pending_.reset();
    }

    bool isViewable() const { return viewable_; }
    bool isStopped() const { return stopped_; }
    const std::string& html() const { return html_; }
    const std::optional<std::string>& baseURL() const { return baseURL_; }
    const std::vector<std::string>& supportedFeatures() const { return supportedFeatures_; }

    // What the creative does.
    void expand() {
        if (auto delegate = delegate_.lock()) delegate->willExpand(*this);
    }
    void navigate(const std::optional<std::string>& url) {
        if (auto delegate = delegate_.lock()) delegate->navigate(*this, url);
    }
    void openBrowser(const std::optional<std::string>& url) {
        if (auto delegate = delegate_.lock()) delegate->openBrowser(url);
    }

private:
    friend class MraidRenderer;
    std::string html_;
    std::optional<std::string> baseURL_;
    std::vector<std::string> supportedFeatures_;
    std::weak_ptr<MraidViewDelegate> delegate_;
    bool viewable_ = false;
    bool stopped_ = false;
    std::shared_ptr<AdSdkScript::Request> pending_;
};

// The creative renderer: makes views, and per view plays its script's next step (fill: ready,
// anything else answered: failed) after the step's delay. `refusesViews` makes it give none.
class MraidRenderer {
public:
    explicit MraidRenderer(Clock& clock) : script(clock) {}

    std::shared_ptr<MraidView> createView(ui::Rect frame, std::string html, std::optional<std::string> baseURL,
                                          std::vector<std::string> supportedFeatures,
                                          std::weak_ptr<MraidViewDelegate> delegate);

    AdSdkScript script;
    bool refusesViews = false;
    std::vector<std::weak_ptr<MraidView>> views;
};

}  // namespace qv::platform::adsdk
