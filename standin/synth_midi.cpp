#include "synth_midi.h"

#include <algorithm>
#include <cstdint>

namespace porvik::standin::synth {

namespace {

constexpr int kTicksPerQuarter = 480;
constexpr int kTicksPer16th = kTicksPerQuarter / 4;

void put_be(std::string& out, std::uint32_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Variable-length quantity: seven bits per byte, high bit set on all but the last.
void put_vlq(std::string& out, std::uint32_t v) {
  char bytes[5];
  int n = 0;
  bytes[n++] = static_cast<char>(v & 0x7F);
  while ((v >>= 7) != 0) bytes[n++] = static_cast<char>(0x80 | (v & 0x7F));
  while (n > 0) out += bytes[--n];
}

// Sharps (positive) or flats (negative) of a key signature, as the key-signature event wants them.
int key_accidentals(const Key& key) {
  // Circle of fifths position of each major tonic (C = 0).
  static constexpr int kMajorFifths[12] = {0, -5, 2, -3, 4, -1, 6, 1, -4, 3, -2, 5};
  const int relative_major = key.minor ? (key.tonic + 3) % 12 : key.tonic;
  return kMajorFifths[relative_major];
}

struct Event {
  std::uint32_t tick;
  int order;  // note-offs before note-ons at the same tick
  std::string bytes;
};

}  // namespace

std::string midi_file(std::string_view name, int bpm, const Key* key, int bars, int channel, int program,
                      std::vector<MidiNote> notes) {
  std::string track;
  auto meta = [&](std::uint8_t type, std::string_view data) {
    put_vlq(track, 0);
    track += '\xFF';
    track += static_cast<char>(type);
    put_vlq(track, static_cast<std::uint32_t>(data.size()));
    track += data;
  };
  meta(0x03, name);
  std::string tempo;
  put_be(tempo, static_cast<std::uint32_t>(60000000 / bpm), 3);
  meta(0x51, tempo);
  meta(0x58, std::string{4, 2, 24, 8});
  if (key)
    meta(0x59, std::string{static_cast<char>(key_accidentals(*key)), static_cast<char>(key->minor ? 1 : 0)});
  put_vlq(track, 0);
  track += static_cast<char>(0xC0 | channel);
  track += static_cast<char>(program);

  std::vector<Event> events;
  for (const auto& n : notes) {
    const auto on = static_cast<std::uint32_t>(n.start_16th * kTicksPer16th);
    const auto off = static_cast<std::uint32_t>((n.start_16th + n.length_16th) * kTicksPer16th - 1);
    events.push_back(
        {on,
         1,
         {static_cast<char>(0x90 | channel), static_cast<char>(n.note), static_cast<char>(n.velocity)}});
    events.push_back({off, 0, {static_cast<char>(0x80 | channel), static_cast<char>(n.note), 0}});
  }
  std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) {
    return a.tick != b.tick ? a.tick < b.tick : a.order < b.order;
  });
  std::uint32_t now = 0;
  for (const auto& e : events) {
    put_vlq(track, e.tick - now);
    now = e.tick;
    track += e.bytes;
  }
  // The clip ends on its last bar line, so it loops cleanly.
  const auto end = static_cast<std::uint32_t>(bars * 16 * kTicksPer16th);
  put_vlq(track, end > now ? end - now : 0);
  track += "\xFF\x2F";
  track += '\0';

  std::string out = "MThd";
  put_be(out, 6, 4);
  put_be(out, 0, 2);  // format 0
  put_be(out, 1, 2);  // one track
  put_be(out, kTicksPerQuarter, 2);
  out += "MTrk";
  put_be(out, static_cast<std::uint32_t>(track.size()), 4);
  out += track;
  return out;
}

}  // namespace porvik::standin::synth
