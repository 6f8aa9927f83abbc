/*
 * Finds accounts, devices and sign-ins by scanning the State containers in order, and makes random
 * text for codes and tokens. A failed lookup gives nullptr. A found entry comes back as a pointer
 * into its container, so it holds only until that entry is erased or, for accounts, the vector
 * changes.
 */
#include "standin/state.h"

#include <array>
#include <random>

namespace porvik::standin {

const Account* State::account(const std::string& id) const {
  for (const auto& a : accounts) {
    if (a.id == id) return &a;
  }
  return nullptr;
}

const Account* State::account_by_email(const std::string& email) const {
  for (const auto& a : accounts) {
    if (a.email == email) return &a;
  }
  return nullptr;
}

const Device* State::device_by_token(const std::string& token) const {
  // A Device's token is empty by default, so an empty search could otherwise match such an entry.
  if (token.empty()) return nullptr;
  for (const auto& [id, device] : devices) {
    if (!device.revoked && device.token == token) return &device;
  }
  return nullptr;
}

DeviceCode* State::code_by_user_code(const std::string& user_code) {
  for (auto& [code, entry] : codes) {
    if (entry.user_code == user_code) return &entry;
  }
  return nullptr;
}

namespace {

std::random_device& entropy() {
  static thread_local std::random_device device;
  return device;
}

}  // namespace

std::string random_hex(std::size_t bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < bytes; ++i) {
    const unsigned value = entropy()() & 0xFF;
    out += kDigits[value >> 4];
    out += kDigits[value & 0xF];
  }
  return out;
}

std::string random_user_code() {
  static constexpr std::string_view kLetters = "BCDFGHJKLMNPQRSTVWXZ";
  // Twenty letters in eight places give 20^8, about 25.6 billion codes.
  std::uniform_int_distribution<std::size_t> pick(0, kLetters.size() - 1);
  std::string code;
  for (int i = 0; i < 8; ++i) {
    if (i == 4) code += '-';
    code += kLetters[pick(entropy())];
  }
  return code;
}

}  // namespace porvik::standin
