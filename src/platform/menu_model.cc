/*
 * Holds a menu's entries and passes each real change to the registered observers. Handles made by
 * make_menu_items write to the shared model by index; a setter compares, stores, then notifies, so
 * an observer reading entries() sees the new value. Indexes stay valid because entries are not
 * added or removed after construction.
 */
#include "platform/menu_model.h"

#include <algorithm>

namespace brisel::platform {

// An index out of range throws std::out_of_range, here and in the other setters. Setting an equal
// text notifies nobody.
void MenuModel::set_text(std::size_t index, std::string text) {
  MenuEntry& entry = entries_.at(index);
  if (entry.text == text) return;
  entry.text = std::move(text);
  notify(index, Change::text);
}

void MenuModel::set_enabled(std::size_t index, bool enabled) {
  MenuEntry& entry = entries_.at(index);
  if (entry.enabled == enabled) return;
  entry.enabled = enabled;
  notify(index, Change::enabled);
}

void MenuModel::set_checked(std::size_t index, bool checked) {
  MenuEntry& entry = entries_.at(index);
  if (!entry.checkable || entry.checked == checked) return;
  entry.checked = checked;
  notify(index, Change::checked);
}

// Unlike the setters, this accepts any index and answers one out of range with nullopt.
std::optional<std::string> MenuModel::clickable(std::size_t index) const {
  if (index >= entries_.size()) return std::nullopt;
  const MenuEntry& entry = entries_[index];
  if (entry.kind != MenuEntry::Kind::item || !entry.enabled) return std::nullopt;
  return entry.id;
}

// Keys count up from 1 and are not reused, so an old key cannot remove a later observer.
int MenuModel::observe(Observer observer) {
  observers_.emplace_back(next_key_, std::move(observer));
  return next_key_++;
}

void MenuModel::unobserve(int key) {
  std::erase_if(observers_, [key](const auto& entry) { return entry.first == key; });
}

void MenuModel::notify(std::size_t index, Change change) const {
  // A copy: an observer may add or remove observers while it runs.
  const auto observers = observers_;
  // An observer removed during this loop is still told of this change; one added hears from the
  // next.
  for (const auto& [key, observer] : observers) observer(index, change);
}

namespace {

class ModelMenuItem final : public MenuItem {
 public:
  ModelMenuItem(std::shared_ptr<UiThread> ui, std::shared_ptr<MenuModel> model, std::size_t index)
      : MenuItem(std::move(ui)), model_(std::move(model)), index_(index) {}

  // The reference points into the model, which this handle keeps alive.
  const std::string& id() const override { return model_->entries()[index_].id; }

 protected:
  void set_text_impl(std::string text) override { model_->set_text(index_, std::move(text)); }
  void set_enabled_impl(bool enabled) override { model_->set_enabled(index_, enabled); }
  void set_checked_impl(bool checked) override { model_->set_checked(index_, checked); }

 private:
  std::shared_ptr<MenuModel> model_;
  std::size_t index_;
};

}  // namespace

std::vector<std::shared_ptr<MenuItem>> make_menu_items(std::shared_ptr<UiThread> ui,
                                                       std::shared_ptr<MenuModel> model) {
  std::vector<std::shared_ptr<MenuItem>> items;
  for (std::size_t i = 0; i < model->entries().size(); ++i) {
    if (model->entries()[i].kind == MenuEntry::Kind::item) {
      // The index counts separators too: for item, separator, item the handles get 0 and 2.
      items.push_back(std::make_shared<ModelMenuItem>(ui, model, i));
    }
  }
  return items;
}

}  // namespace brisel::platform
