#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/views/DetailViewController.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"

namespace qv {

class SelectViewController;

// Told what the picker's user chose and when the picker goes; both optional (they do nothing
// unless overridden).
class SelectViewControllerDelegate {
public:
    virtual ~SelectViewControllerDelegate() = default;
    virtual void selectViewControllerDidSelectRowAtIndexPath(SelectViewController&, ui::IndexPath, const std::string&) {}
    virtual void selectViewControllerWillDisappear(SelectViewController&) {}
};

// A row of the picker: an icon, a text and a checkmark on the current choice.
class SelectCellView : public ui::TableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "SelectCell";
    SelectCellView();

    std::shared_ptr<ui::ImageView> imgIcon = std::make_shared<ui::ImageView>();
    std::shared_ptr<ui::Label> label = std::make_shared<ui::Label>();

    bool isSelected() const { return isSelected_; }
    void setIsSelected(bool selected);
    void awakeFromNib() override;

private:
    bool isSelected_ = false;
};

// A half-screen picker of plain strings sharing one icon (the contact editor's labels): a row
// chosen gets the checkmark and is reported to the delegate; the picker stays, its presenter
// closes it. Main queue only.
class SelectViewController : public HalfScreenPresentableViewController,
                             public ui::TableViewDataSource,
                             public ui::TableViewDelegate {
public:
    // The platform's "not found" index, stored as -1.
    static constexpr std::int64_t kNotFound = INT64_MAX;

    ui::PictureRef icon;
    std::vector<std::string> list;

    std::int64_t selectedItem() const { return selectedItem_; }
    void setSelectedItem(std::int64_t item) { selectedItem_ = item == kNotFound ? -1 : item; }
    std::shared_ptr<SelectViewControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<SelectViewControllerDelegate> delegate) { delegate_ = std::move(delegate); }
    std::shared_ptr<ui::TableView> table() const { return table_.lock(); }

    void viewDidLoad() override;
    void viewWillDisappear(bool animated) override;

    std::size_t numberOfRows(ui::TableView&, std::size_t section) override;
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& table, ui::IndexPath indexPath) override;
    void didSelectRow(ui::TableView& table, ui::IndexPath indexPath) override;

private:
    std::int64_t selectedItem_ = -1;
    std::weak_ptr<SelectViewControllerDelegate> delegate_;
    std::weak_ptr<ui::TableView> table_;
};

}  // namespace qv
