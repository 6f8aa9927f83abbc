#pragma once

#include <algorithm>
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
    char* at = room(text.size());
    std::memcpy(at, text.data(), text.size());
    return {at, text.size()};
  }

  // Room for `size` bytes (at least one), for the caller to write.
  char* room(std::size_t size) {
    if (size > left_) {
      const std::size_t block = std::max(kBlockSize, size);
      blocks_.push_back(std::make_unique_for_overwrite<char[]>(block));
      next_ = blocks_.back().get();
      left_ = block;
    }
    char* at = next_;
    next_ += size;
    left_ -= size;
    return at;
  }

 private:
  static constexpr std::size_t kBlockSize = 256 * 1024;
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* next_ = nullptr;
  std::size_t left_ = 0;
};

// A 32-bit hash of a text, for KeyIndex.
inline std::uint32_t text_hash(std::string_view text) {
  const std::uint64_t hash = std::hash<std::string_view>{}(text);
  return static_cast<std::uint32_t>(hash ^ (hash >> 32));
}

// Finds a number (a position in the caller's list) by a key the caller keeps: open addressing over
// 32-bit hashes of the keys, each slot only a hash and a number (8 bytes), so the index holds no text
// and no view of one. A hash met again is confirmed by the caller, who is asked whether the entry at
// a number has the key looked for (`same(value)`); different keys of one hash are told apart so.
// Adding allocates nothing beyond the table's doubling, and a table reserved for a count is sized to
// it rather than to a power of two.
class KeyIndex {
 public:
  template <typename Same>
  std::optional<std::uint32_t> find(std::uint32_t hash, Same&& same) const {
    if (slots_.empty()) return std::nullopt;
    for (std::size_t i = home(hash); slots_[i].value != kEmpty; i = next(i)) {
      if (slots_[i].hash == hash && same(slots_[i].value)) return slots_[i].value;
    }
    return std::nullopt;
  }

  // Adds the key's number unless the key is there already; answers the number the key now has and
  // whether it was added.
  template <typename Same>
  std::pair<std::uint32_t, bool> insert(std::uint32_t hash, std::uint32_t value, Same&& same) {
    if (const auto at = find(hash, same)) return {*at, false};
    add(hash, value);
    return {value, true};
  }

  // Adds a key the caller knows is not there.
  void add(std::uint32_t hash, std::uint32_t value) {
    if ((size_ + 1) * 2 > slots_.size()) rebuild(std::max<std::size_t>(16, slots_.size() * 2));
    place(Slot{hash, value});
    ++size_;
  }

  std::size_t size() const { return size_; }

  // Room for `count` entries without growing again.
  void reserve(std::size_t count) {
    if (count * 2 > slots_.size()) rebuild(count * 2);
  }

 private:
  // Numbers are kept as they are; this one, which no list of 32-bit positions reaches, marks a free slot.
  static constexpr std::uint32_t kEmpty = UINT32_MAX;
  struct Slot {
    std::uint32_t hash = 0;
    std::uint32_t value = kEmpty;
  };

  // The hash scaled to the table's length (which need not be a power of two).
  std::size_t home(std::uint32_t hash) const {
    return static_cast<std::size_t>((std::uint64_t{hash} * slots_.size()) >> 32);
  }
  std::size_t next(std::size_t i) const { return i + 1 == slots_.size() ? 0 : i + 1; }

  void place(Slot slot) {
    std::size_t i = home(slot.hash);
    while (slots_[i].value != kEmpty) i = next(i);
    slots_[i] = slot;
  }

  void rebuild(std::size_t capacity) {
    std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(capacity));
    for (const Slot& s : old) {
      if (s.value != kEmpty) place(s);
    }
  }

  std::vector<Slot> slots_;  // at most half full
  std::size_t size_ = 0;
};

}  // namespace porvik
