/*
 * Converts between bytes and Base64 text, four characters for every three bytes. Both directions
 * gather 24 bits in an integer and split it again, using one alphabet; decoding looks characters
 * up in a reverse table built from it at compile time. Decoding gives either the complete result
 * or one fixed error text, never partial output.
 */
#include "crypto/base64.h"

#include <array>
#include <cstdint>

namespace porvik::crypto {

namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kInvalidText = "invalid Base64 text";

constexpr std::array<std::int8_t, 256> make_table() {
  std::array<std::int8_t, 256> table{};
  // -1 marks characters outside the alphabet, "=" among them, so padding anywhere but the end
  // fails the lookup.
  table.fill(-1);
  for (std::size_t i = 0; i < kAlphabet.size(); ++i)
    table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  return table;
}
constexpr auto kTable = make_table();

}  // namespace

std::expected<std::string, std::string> base64_decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::unexpected(std::string(kInvalidText));
  std::size_t padding = 0;
  // The length is a multiple of four here, so a text that is not empty has a character before its
  // last.
  if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;

  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    std::uint32_t group = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      const char c = text[i + k];
      // With padding 2 these are slots 2 and 3 of the last group; each adds six zero bits to keep
      // the others in place.
      const bool pad_slot = last && k >= 4 - padding;
      if (pad_slot) {
        if (c != '=') return std::unexpected(std::string(kInvalidText));
        group <<= 6;
        continue;
      }
      const std::int8_t v = kTable[static_cast<unsigned char>(c)];
      if (v < 0) return std::unexpected(std::string(kInvalidText));
      group = (group << 6) | static_cast<std::uint32_t>(v);
    }
    // Bits below the last full byte must be zero, or two texts would decode to the same bytes.
    if ((padding == 1 && last && (group & 0xFF) != 0) || (padding == 2 && last && (group & 0xFFFF) != 0)) {
      // "TQ==" gives the group 0x4D0000 and decodes to "M"; "TR==" gives 0x4D1000, whose low 16
      // bits are not zero, and is refused.
      return std::unexpected(std::string(kInvalidText));
    }
    out.push_back(static_cast<char>((group >> 16) & 0xFF));
    if (!last || padding < 2) out.push_back(static_cast<char>((group >> 8) & 0xFF));
    if (!last || padding < 1) out.push_back(static_cast<char>(group & 0xFF));
  }
  return out;
}

std::string base64_encode(std::string_view bytes) {
  std::string out;
  // Rounds up to whole groups: 4 bytes need (4 + 2) / 3 * 4 = 8 characters.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t group = (static_cast<unsigned char>(bytes[i]) << 16) |
                                (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                                static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[(group >> 18) & 63];
    out += kAlphabet[(group >> 12) & 63];
    out += kAlphabet[(group >> 6) & 63];
    out += kAlphabet[group & 63];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    std::uint32_t group = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) group |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kAlphabet[(group >> 18) & 63];
    out += kAlphabet[(group >> 12) & 63];
    // One leftover byte fills two characters and takes two "="; two bytes fill three and take one.
    out += rest == 2 ? kAlphabet[(group >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

}  // namespace porvik::crypto
