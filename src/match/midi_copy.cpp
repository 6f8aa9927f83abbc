/*
 * Copies a Standard MIDI file while changing its note numbers and tempo events. midi_copy walks
 * the chunks, passes each track's body to rewrite_track and writes it back with its new length.
 * The tempo ratio is shared across tracks and fixed by the first tempo event met, so tracks must
 * be handled in file order. A length that runs past its chunk or the file fails the whole copy,
 * and no partial result is returned.
 */
#include "match/midi_copy.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

namespace porvik::match {

namespace {

constexpr auto kBadMidi = "the MIDI file is damaged";
// Status bytes count channels from 0, so channel 10 is 9 here.
constexpr int kDrumChannel = 9;

// The caller makes sure four bytes are there. Each goes through uint8_t first, because a signed
// char of 0x80 or more would spread its sign over the higher bytes.
std::uint32_t be32(std::string_view b, std::size_t at) {
  return std::uint32_t(std::uint8_t(b[at])) << 24 | std::uint32_t(std::uint8_t(b[at + 1])) << 16 |
         std::uint32_t(std::uint8_t(b[at + 2])) << 8 | std::uint32_t(std::uint8_t(b[at + 3]));
}

void put_be32(std::string& out, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(char((v >> s) & 0xFF));
}

// Reads a variable-length quantity; false past the end or beyond four bytes.
bool read_vlq(std::string_view t, std::size_t& at, std::uint32_t& value) {
  // Seven bits per byte, highest first, with the top bit set on all but the last: 0x81 0x48 is 1 *
  // 128 + 72 = 200.
  value = 0;
  for (int i = 0; i < 4; ++i) {
    if (at >= t.size()) return false;
    const auto byte = std::uint8_t(t[at++]);
    value = (value << 7) | (byte & 0x7F);
    if (!(byte & 0x80)) return true;
  }
  return false;
}

// Rewrites one track's events. `tempo_ratio` is set by the first tempo event met in the file.
std::optional<std::string> rewrite_track(std::string_view t, std::uint32_t first_tempo, int shift,
                                         std::optional<double>& tempo_ratio) {
  std::string out;
  out.reserve(t.size() + 8);
  std::size_t at = 0;
  std::uint8_t status = 0;
  while (at < t.size()) {
    const std::size_t start = at;
    std::uint32_t delta = 0;
    if (!read_vlq(t, at, delta) || at >= t.size()) return std::nullopt;
    // Delta times are copied as they are. They count ticks, so the tempo events alone change the
    // speed.
    out.append(t.substr(start, at - start));
    auto byte = std::uint8_t(t[at]);
    if (byte == 0xFF) {  // meta event
      if (at + 2 > t.size()) return std::nullopt;
      const auto type = std::uint8_t(t[at + 1]);
      std::size_t p = at + 2;
      std::uint32_t length = 0;
      if (!read_vlq(t, p, length) || length > t.size() - p) return std::nullopt;
      if (type == 0x51 && length == 3) {
        const std::uint32_t old = std::uint32_t(std::uint8_t(t[p])) << 16 |
                                  std::uint32_t(std::uint8_t(t[p + 1])) << 8 | std::uint8_t(t[p + 2]);
        // Tempo events hold microseconds per quarter note. For 150 BPM first_tempo is 400000; if
        // the first event says 500000 (120 BPM) the ratio is 0.8, and a later 600000 (100 BPM)
        // becomes 480000 (125 BPM). An old value of 0 cannot be divided by and takes the ratio 1.
        if (!tempo_ratio) tempo_ratio = old > 0 ? double(first_tempo) / old : 1.0;
        // The event has three bytes for its value, hence the upper bound.
        const auto now = std::uint32_t(std::clamp(std::llround(old * *tempo_ratio), 1LL, 0xFFFFFFLL));
        out.append("\xFF\x51\x03", 3);
        out.push_back(char(now >> 16));
        out.push_back(char((now >> 8) & 0xFF));
        out.push_back(char(now & 0xFF));
      } else {
        out.append(t.substr(at, p + length - at));
      }
      at = p + length;
      // A meta event ends running status, so the next channel event must bring its own status byte
      // or the track is refused.
      status = 0;
      continue;
    }
    if (byte == 0xF0 || byte == 0xF7) {  // system exclusive
      std::size_t p = at + 1;
      std::uint32_t length = 0;
      if (!read_vlq(t, p, length) || length > t.size() - p) return std::nullopt;
      out.append(t.substr(at, p + length - at));
      at = p + length;
      status = 0;
      continue;
    }
    // A first byte below 0x80 is already data under the previous status. It is not consumed here
    // and no status is written, so the copy keeps the file's running status.
    const bool running = !(byte & 0x80);
    if (running) {
      if (!status) return std::nullopt;
    } else {
      status = byte;
      ++at;
      out.push_back(char(status));
    }
    const int kind = status >> 4;
    // Program change and channel pressure carry a single data byte.
    const std::size_t data = (kind == 0xC || kind == 0xD) ? 1 : 2;
    if (data > t.size() - at) return std::nullopt;
    const bool note = kind == 0x8 || kind == 0x9 || kind == 0xA;
    for (std::size_t i = 0; i < data; ++i) {
      auto value = std::uint8_t(t[at + i]);
      if (value & 0x80) return std::nullopt;
      // Note-off, note-on and key pressure all start with the note number and must move alike, or
      // a moved note would never be released. With a shift of 3, 60 becomes 63 and 126 stops at
      // 127.
      if (i == 0 && note && (status & 0x0F) != kDrumChannel)
        value = std::uint8_t(std::clamp(value + shift, 0, 127));
      out.push_back(char(value));
    }
    at += data;
  }
  return out;
}

}  // namespace

std::expected<std::string, std::string> midi_copy(std::string_view bytes, std::optional<double> bpm,
                                                  int shift) {
  // 14 is the 8-byte chunk head plus the 6 bytes a header holds at least; a longer header is
  // accepted and copied whole.
  if (bytes.size() < 14 || bytes.substr(0, 4) != "MThd" || be32(bytes, 4) < 6)
    return std::unexpected(std::string(kBadMidi));
  const std::size_t header_end = 8 + be32(bytes, 4);
  if (header_end > bytes.size()) return std::unexpected(std::string(kBadMidi));
  // The 120 only fills in: without `bpm` the ratio is preset to 1 and this value goes unused.
  const auto first_tempo = std::uint32_t(std::llround(60'000'000.0 / bpm.value_or(120)));
  // Without a tempo to set, every tempo event stays as it is.
  std::optional<double> tempo_ratio;
  if (!bpm) tempo_ratio = 1.0;
  std::string out(bytes.substr(0, header_end));
  std::size_t first_track_at = std::string::npos;
  std::size_t at = header_end;
  while (at < bytes.size()) {
    if (bytes.size() - at < 8) return std::unexpected(std::string(kBadMidi));
    const auto length = be32(bytes, at + 4);
    if (length > bytes.size() - at - 8) return std::unexpected(std::string(kBadMidi));
    const auto body = bytes.substr(at + 8, length);
    out.append(bytes.substr(at, 4));
    if (bytes.substr(at, 4) == "MTrk") {
      auto track = rewrite_track(body, first_tempo, shift, tempo_ratio);
      if (!track) return std::unexpected(std::string(kBadMidi));
      // An offset into `out`, not `bytes`, stepping back over the four type bytes just written.
      if (first_track_at == std::string::npos) first_track_at = out.size() - 4;
      put_be32(out, std::uint32_t(track->size()));
      out.append(*track);
    } else {
      put_be32(out, length);
      out.append(body);
    }
    at += 8 + length;
  }
  if (first_track_at == std::string::npos) return std::unexpected(std::string(kBadMidi));
  // The ratio is still empty only if no track had a tempo event.
  if (bpm && !tempo_ratio) {
    // No tempo event: one at the start of the first track.
    const std::string tempo = {'\0',
                               '\xFF',
                               '\x51',
                               '\x03',
                               char(first_tempo >> 16),
                               char((first_tempo >> 8) & 0xFF),
                               char(first_tempo & 0xFF)};
    const std::size_t size_at = first_track_at + 4;
    const auto size = be32(out, size_at);
    // The new event has a delta of 0, so the track's old first event keeps its time. The length
    // field grows by the event's 7 bytes, from 20 to 27 for example.
    out.insert(size_at + 4, tempo);
    std::string new_size;
    put_be32(new_size, size + std::uint32_t(tempo.size()));
    out.replace(size_at, 4, new_size);
  }
  return out;
}

}  // namespace porvik::match
