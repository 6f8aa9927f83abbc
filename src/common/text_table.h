#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace porvik {

// Keeps copies of many short texts in a few large blocks, so tens of thousands of them cost a
// handful of allocations; the views it hands out stay valid as long as the arena.
class TextArena {
 public:
  TextArena() = default;
  TextArena(TextArena&& other) noexcept
      : blocks_(std::move(other.blocks_)),
        next_(std::exchange(other.next_, nullptr)),
        left_(std::exchange(other.left_, 0)) {}
  TextArena& operator=(TextArena&& other) noexcept {
    blocks_ = std::move(other.blocks_);
    next_ = std::exchange(other.next_, nullptr);
    left_ = std::exchange(other.left_, 0);
    return *this;
  }

  std::string_view keep(std::string_view text) {
    if (text.empty()) return {};
    if (text.size() > left_) {
      const std::size_t size = std::max(kBlockSize, text.size());
      blocks_.push_back(std::make_unique_for_overwrite<char[]>(size));
      next_ = blocks_.back().get();
      left_ = size;
    }
    char* at = next_;
    std::memcpy(at, text.data(), text.size());
    next_ += text.size();
    left_ -= text.size();
    return {at, text.size()};
  }

 private:
  static constexpr std::size_t kBlockSize = 256 * 1024;
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* next_ = nullptr;
  std::size_t left_ = 0;
};

// Finds a number (a position in the caller's list) by text: open addressing over the texts' hashes,
// so adding an entry allocates nothing beyond the table's doubling. The texts are not copied: they
// must outlive the index (a TextArena's, or the caller's list's).
class TextIndex {
 public:
  std::optional<std::uint32_t> find(std::string_view text) const {
    if (slots_.empty()) return std::nullopt;
    const std::size_t hash = std::hash<std::string_view>{}(text);
    for (std::size_t i = hash & mask(); slots_[i].used; i = (i + 1) & mask()) {
      if (slots_[i].hash == hash && slots_[i].text == text) return slots_[i].value;
    }
    return std::nullopt;
  }

  // Adds text -> value unless the text is there already; answers the value the text now has and
  // whether it was added.
  std::pair<std::uint32_t, bool> insert(std::string_view text, std::uint32_t value) {
    if ((size_ + 1) * 2 > slots_.size()) grow();
    const std::size_t hash = std::hash<std::string_view>{}(text);
    std::size_t i = hash & mask();
    for (; slots_[i].used; i = (i + 1) & mask()) {
      if (slots_[i].hash == hash && slots_[i].text == text) return {slots_[i].value, false};
    }
    slots_[i] = Slot{hash, text, value, true};
    ++size_;
    return {value, true};
  }

  std::size_t size() const { return size_; }

  // Room for `count` entries without growing again.
  void reserve(std::size_t count) {
    if (count * 2 > slots_.size()) rebuild(std::bit_ceil(count * 2));
  }

 private:
  struct Slot {
    std::size_t hash = 0;
    std::string_view text;
    std::uint32_t value = 0;
    bool used = false;
  };

  std::size_t mask() const { return slots_.size() - 1; }

  void grow() { rebuild(std::max<std::size_t>(16, slots_.size() * 2)); }

  void rebuild(std::size_t capacity) {
    std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(capacity));
    for (const Slot& s : old) {
      if (!s.used) continue;
      std::size_t i = s.hash & mask();
      while (slots_[i].used) i = (i + 1) & mask();
      slots_[i] = s;
    }
  }

  std::vector<Slot> slots_;  // a power of two long, at most half full
  std::size_t size_ = 0;
};

}  // namespace porvik
