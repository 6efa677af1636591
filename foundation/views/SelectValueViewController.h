#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/views/DetailViewController.h"
#include "platform/Value.h"
#include "platform/ui/TableView.h"

namespace qv {

// One choice of a selection list: the text of its row and the value it stands for. Two entries
// are the same choice when their values are equal.
class SelectableValue {
public:
    static std::shared_ptr<SelectableValue> valueWithDisplayName(std::string displayName, platform::Value value);

    const std::string& displayName() const { return displayName_; }
    void setDisplayName(std::string name) { displayName_ = std::move(name); }
    const platform::Value& value() const { return value_; }
    void setValue(platform::Value value) { value_ = std::move(value); }

private:
    std::string displayName_;
    platform::Value value_;
};

// A pushed list of values under a section title and above a footer description, with a
// checkmark on the current choice. Choosing a row moves the checkmark and reports the entry;
// the screen stays (its presenter decides when to close it). The tone pickers of the settings
// build on it. Main queue only.
class SelectValueViewController : public DetailViewController,
                                  public ui::TableViewDataSource,
                                  public ui::TableViewDelegate {
public:
    static constexpr const char* kCellIdentifier = "Cell";
    using SelectionHandler = std::function<void(const std::shared_ptr<SelectableValue>&)>;

    const std::vector<std::shared_ptr<SelectableValue>>& values() const { return values_; }
    // Reloads the table once the view is loaded.
    void setValues(std::vector<std::shared_ptr<SelectableValue>> values);
    const SelectionHandler& selectionHandler() const { return selectionHandler_; }
    void setSelectionHandler(SelectionHandler handler) { selectionHandler_ = std::move(handler); }
    const std::optional<std::string>& mainSectionTitle() const { return mainSectionTitle_; }
    void setMainSectionTitle(std::optional<std::string> title) { mainSectionTitle_ = std::move(title); }
    const std::optional<std::string>& mainSectionDescription() const { return mainSectionDescription_; }
    void setMainSectionDescription(std::optional<std::string> text) { mainSectionDescription_ = std::move(text); }
    const std::shared_ptr<SelectableValue>& selectedValue() const { return selectedValue_; }
    void setSelectedValue(std::shared_ptr<SelectableValue> value) { selectedValue_ = std::move(value); }
    std::shared_ptr<ui::TableView> tableView() const { return tableView_.lock(); }

    // Reports the chosen entry to the handler; subclasses react here themselves.
    virtual void didSelectValue(const std::shared_ptr<SelectableValue>& value);

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    std::size_t numberOfSections(ui::TableView&) override;
    std::size_t numberOfRows(ui::TableView&, std::size_t section) override;
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& table, ui::IndexPath indexPath) override;
    std::optional<std::string> titleForHeader(ui::TableView&, std::size_t section) override;
    std::optional<double> heightForHeader(ui::TableView&, std::size_t section) override;
    void willDisplayHeaderView(ui::TableView&, ui::View& view, std::size_t section) override;
    std::shared_ptr<ui::View> viewForFooter(ui::TableView& table, std::size_t section) override;
    void didSelectRow(ui::TableView& table, ui::IndexPath indexPath) override;

private:
    std::vector<std::shared_ptr<SelectableValue>> values_;
    SelectionHandler selectionHandler_;
    std::optional<std::string> mainSectionTitle_;
    std::optional<std::string> mainSectionDescription_;
    std::shared_ptr<SelectableValue> selectedValue_;
    std::weak_ptr<ui::TableView> tableView_;
};

}  // namespace qv
