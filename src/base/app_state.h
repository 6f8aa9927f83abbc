#pragma once

#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>

namespace porvik {

// The modules' state records, one per type, handed by reference to every command and task. Each module
// defines and owns its record (sync's Library, the sign-in under way, the plug-in installer's lock); the
// composition root puts in those that need setting up, and any other is made, empty, on first use.
class AppState {
 public:
  // Puts `record` in place of any record of its type.
  template <typename T>
  void put(std::shared_ptr<T> record) {
    std::scoped_lock lock(mutex_);
    records_[std::type_index(typeid(T))] = std::move(record);
  }

  // The record of type T, shared; made on first use when none was put.
  template <typename T>
  std::shared_ptr<T> shared() {
    std::scoped_lock lock(mutex_);
    auto& slot = records_[std::type_index(typeid(T))];
    if (!slot) slot = std::make_shared<T>();
    return std::static_pointer_cast<T>(slot);
  }

  // The record of type T that was put, or null: for records that cannot be made empty.
  template <typename T>
  std::shared_ptr<T> find() const {
    std::scoped_lock lock(mutex_);
    const auto found = records_.find(std::type_index(typeid(T)));
    return found == records_.end() ? nullptr : std::static_pointer_cast<T>(found->second);
  }

  template <typename T>
  T& get() {
    return *shared<T>();
  }

  // Whether a record of type T is there, put or made by a use.
  template <typename T>
  bool has() const {
    std::scoped_lock lock(mutex_);
    return records_.contains(std::type_index(typeid(T)));
  }

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> records_;
};

}  // namespace porvik
