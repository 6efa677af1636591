/*
 * Builds the in-app browser's page and lays out its header: title, Done button and address. make
 * creates the page and installs it as its own delegate. When the view is loaded, loadView builds
 * the controls, puts them into the hierarchy and only then ties them together with constraints.
 * Tapping Done goes to the base browser controller's handling.
 */
#include "shell/WebPageViewController.h"

#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Constraint.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

namespace qv {

// The delegate is set here and not in the constructor because it needs a shared pointer to the
// page, which exists only once make_shared has returned. Code that calls the constructor directly
// gets a page without this delegate.
std::shared_ptr<WebPageViewController> WebPageViewController::make(std::weak_ptr<ModalPresentationQueue> presentation, std::string url,
                                                                   std::string title, std::function<void()> dismissClosure) {
    auto page = std::make_shared<WebPageViewController>(std::move(presentation), std::move(url), std::move(title),
                                                        std::move(dismissClosure));
    page->setDelegate(std::static_pointer_cast<ui::BrowserDelegate>(page));
    return page;
}

// The base class is initialised before pageTitle_, so it receives url while the string is still
// whole, and only afterwards may url be moved from. Passing url to the base with a move would
// leave an empty title without its fallback.
WebPageViewController::WebPageViewController(std::weak_ptr<ModalPresentationQueue> presentation, std::string url, std::string title,
                                             std::function<void()> dismissClosure)
    : BrowserController(std::move(presentation), url, std::move(dismissClosure)), pageTitle_(title.empty() ? std::move(url) : std::move(title)) {
    setTitle(pageTitle_);
}

void WebPageViewController::loadView() {
    auto container = std::make_shared<ui::View>(ui::Application::shared().screenBounds());
    container->setBackgroundColor(ui::Color::systemBackground());
    setView(container);

    auto bar = std::make_shared<ui::View>();
    bar->setBackgroundColor(ui::Color::make(0.97, 0.97, 0.97));
    auto heading = std::make_shared<ui::Label>();
    heading->setAccessibilityIdentifier("browser.title");
    heading->setText(pageTitle_);
    heading->setFont(ui::Font::system(17, ui::FontWeight::Semibold));
    heading->setTextAlignment(ui::TextAlignment::Center);
    auto done = std::make_shared<ui::Button>();
    done->setAccessibilityIdentifier("browser.done");
    done->setTitle("Done", ui::ControlStateNormal);
    // Without a preferred colour the button keeps its default tint.
    if (preferredControlTintColor()) done->setTintColor(preferredControlTintColor());
    // The view tree holds the button and the button holds this action, so a strong pointer would
    // make the page keep itself alive. shared_from_this also requires that a shared pointer
    // already owns the page when its view loads.
    std::weak_ptr<WebPageViewController> weak = std::static_pointer_cast<WebPageViewController>(shared_from_this());
    done->addAction(ui::ControlEventTouchUpInside, [weak](ui::Control&) {
        if (auto page = weak.lock()) page->userTapDone();
    });
    auto address = std::make_shared<ui::Label>();
    address->setAccessibilityIdentifier("browser.url");
    address->setText(url());
    address->setFont(ui::Font::system(13));
    address->setTextColor(ui::Color::secondaryLabel());
    address->setTextAlignment(ui::TextAlignment::Center);
    address->setNumberOfLines(2);

    // Left on, the automatic constraints made from each view's frame would conflict with the ones
    // activated below.
    for (const auto& view : std::vector<std::shared_ptr<ui::View>>{bar, heading, done, address}) {
        view->setTranslatesAutoresizingMaskIntoConstraints(false);
    }
    container->addSubview(bar);
    bar->addSubview(heading);
    bar->addSubview(done);
    bar->addSubview(address);
    // The bar has no height of its own: it is 10 above the heading, 4 between heading and address,
    // and 8 below, plus the text, so a two-line address makes it taller. The equal insets of 72
    // keep the heading centred and leave room for the button at the right. The views must already
    // share an ancestor here.
    ui::LayoutConstraint::activate({
        bar->topAnchor().constraintEqualTo(container->safeAreaAnchor(ui::LayoutAttribute::Top), 0),
        bar->leadingAnchor().constraintEqualTo(container->leadingAnchor(), 0),
        bar->trailingAnchor().constraintEqualTo(container->trailingAnchor(), 0),
        heading->topAnchor().constraintEqualTo(bar->topAnchor(), 10),
        heading->leadingAnchor().constraintEqualTo(bar->leadingAnchor(), 72),
        heading->trailingAnchor().constraintEqualTo(bar->trailingAnchor(), -72),
        done->centerYAnchor().constraintEqualTo(heading->centerYAnchor(), 0),
        done->trailingAnchor().constraintEqualTo(bar->trailingAnchor(), -16),
        address->topAnchor().constraintEqualTo(heading->bottomAnchor(), 4),
        address->leadingAnchor().constraintEqualTo(bar->leadingAnchor(), 16),
        address->trailingAnchor().constraintEqualTo(bar->trailingAnchor(), -16),
        bar->bottomAnchor().constraintEqualTo(address->bottomAnchor(), 8),
    });
}

}  // namespace qv
