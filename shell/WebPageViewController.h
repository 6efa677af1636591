#pragma once

#include <functional>
#include <memory>
#include <string>

#include "foundation/views/BrowserController.h"

namespace qv {

// The in-app browser's screen: a bar with the page's title and "Done", the page's address under
// it, and the page's area. No web engine renders the page; the screen shows which page is open.
// Main queue only.
class WebPageViewController : public BrowserController {
public:
    // A page of `url` with `title` (the address stands in for an empty title) that `presentation`
    // shows, its own delegate.
    static std::shared_ptr<WebPageViewController> make(std::weak_ptr<ModalPresentationQueue> presentation, std::string url,
                                                       std::string title, std::function<void()> dismissClosure);

    WebPageViewController(std::weak_ptr<ModalPresentationQueue> presentation, std::string url, std::string title,
                          std::function<void()> dismissClosure);

    const std::string& pageTitle() const { return pageTitle_; }
    void loadView() override;

private:
    std::string pageTitle_;
};

}  // namespace qv
