/*
 * Builds whole files as byte strings from the inside out: the payload comes first, then a wrapper
 * that writes its size in front. The WAV side uses the little-endian writers and the MIDI side the
 * big-endian ones. make_wav and make_midi join the parts into complete files, while the smaller
 * functions let a test assemble unusual ones.
 */
#pragma once

// Small WAV and MIDI files made on the spot, for the summary readers' tests and benchmark.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace porvik::test {

// Low byte first, and bits above 16 are dropped: 0x1234 becomes 34 12.
inline void put16(std::string& s, std::uint32_t v) {
  s += char(v & 0xFF);
  s += char(v >> 8 & 0xFF);
}
inline void put32(std::string& s, std::uint32_t v) {
  put16(s, v & 0xFFFF);
  put16(s, v >> 16);
}
// High byte first: 0x1234 becomes 12 34.
inline void put16be(std::string& s, std::uint32_t v) {
  s += char(v >> 8 & 0xFF);
  s += char(v & 0xFF);
}
inline void put32be(std::string& s, std::uint32_t v) {
  put16be(s, v >> 16);
  put16be(s, v & 0xFFFF);
}

// samples() writes four bytes per value for floating and for any width other than 16 or 24, so
// bits must be 32 in those cases to agree with the header.
struct WavSpec {
  std::uint32_t channels = 1;
  std::uint32_t rate = 44100;
  std::uint32_t bits = 16;
  bool floating = false;
  bool extensible = false;
};

// A chunk as a RIFF file holds it: id, little-endian size, data, a pad byte after odd sizes.
inline std::string riff_chunk(const char* id, const std::string& data) {
  // Takes exactly four bytes, so a shorter id needs its spaces, as in "fmt ".
  std::string c(id, 4);
  // The size leaves out the pad byte: 3 bytes of data are recorded as 3 but make a chunk of 12
  // bytes.
  put32(c, std::uint32_t(data.size()));
  c += data;
  if (data.size() & 1) c += '\0';
  return c;
}

inline std::string fmt_chunk(const WavSpec& w) {
  // Bytes per frame across all channels: stereo at 24 bits gives 6, and at 44100 frames per second
  // a byte rate of 264600.
  const std::uint32_t block = w.channels * w.bits / 8;
  const std::uint32_t tag = w.floating ? 3 : 1;
  std::string f;
  put16(f, w.extensible ? 0xFFFE : tag);
  put16(f, w.channels);
  put32(f, w.rate);
  put32(f, w.rate * block);
  put16(f, block);
  put16(f, w.bits);
  if (w.extensible) {
    // Counts the bytes that follow in this chunk: 2 + 4 + 2 + 14 = 22. The real format tag moves
    // into this extension because 0xFFFE took its place above.
    put16(f, 22);
    put16(f, w.bits);
    put32(f, w.channels == 2 ? 3 : 4);
    put16(f, tag);
    const unsigned char tail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                    0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    f.append(reinterpret_cast<const char*>(tail), sizeof tail);
  }
  return riff_chunk("fmt ", f);
}

// The sample data of `frames` frames; `level(frame)` in -1..1 is written to every channel.
template <typename Level>
std::string samples(const WavSpec& w, std::uint32_t frames, Level level) {
  std::string d;
  d.reserve(std::size_t(frames) * w.channels * w.bits / 8);
  for (std::uint32_t i = 0; i < frames; ++i) {
    const double v = level(i);
    for (std::uint32_t c = 0; c < w.channels; ++c) {
      if (w.floating) {
        float f = float(v);
        std::uint32_t raw;
        // Copies the float's bits unchanged; a conversion to an integer would lose the fraction.
        std::memcpy(&raw, &f, 4);
        put32(d, raw);
      } else if (w.bits == 16) {
        // Going through a signed integer keeps negative values in two's complement: -0.5 rounds to
        // -16384, written as 00 C0.
        put16(d, std::uint32_t(std::int32_t(std::lround(v * 32767))));
      } else if (w.bits == 24) {
        const auto s = std::uint32_t(std::int32_t(std::lround(v * 8388607)));
        d += char(s & 0xFF);
        d += char(s >> 8 & 0xFF);
        d += char(s >> 16 & 0xFF);
      } else {
        put32(d, std::uint32_t(std::int32_t(std::llround(v * 2147483647.0))));
      }
    }
  }
  return d;
}

inline std::string riff_wave(const std::string& chunks) {
  std::string s = "RIFF";
  // The extra 4 stands for "WAVE"; "RIFF" and the size field itself are not counted.
  put32(s, std::uint32_t(4 + chunks.size()));
  return s + "WAVE" + chunks;
}

// A whole WAV: the first half of the frames at `loud`, the second half silent.
inline std::string make_wav(const WavSpec& w, std::uint32_t frames, double loud = 0.5) {
  return riff_wave(fmt_chunk(w) + riff_chunk("data", samples(w, frames, [&](std::uint32_t i) {
                                               // Alternating signs hold the peak at `loud` while
                                               // neighbouring frames cancel out. With 5 frames, 2
                                               // are loud and 3 silent.
                                               return i < frames / 2 ? (i % 2 ? loud : -loud) : 0.0;
                                             })));
}

// Seven bits per byte, highest group first, with the top bit set on all bytes but the last: 200
// becomes 81 48, and 0 is a single zero byte.
inline std::string vlq(std::uint32_t v) {
  std::string out(1, char(v & 0x7F));
  while (v >>= 7) out.insert(out.begin(), char(0x80 | (v & 0x7F)));
  return out;
}

inline std::string midi_header(std::uint32_t format, std::uint32_t tracks, std::uint32_t division = 96) {
  std::string s = "MThd";
  put32be(s, 6);
  put16be(s, format);
  put16be(s, tracks);
  put16be(s, division);
  return s;
}

inline std::string midi_track(const std::string& events) {
  std::string s = "MTrk";
  put32be(s, std::uint32_t(events.size()));
  return s + events;
}

struct MidiNote {
  std::uint32_t start;
  std::uint32_t length;
  std::uint8_t pitch;
};

// A format-0 file with the notes (each a note-on, then a note-off written as note-on velocity 0),
// using running status, and the end-of-track event.
inline std::string make_midi(const std::vector<MidiNote>& notes, std::uint32_t end_tick = 0) {
  struct Ev {
    std::uint32_t tick;
    std::uint8_t pitch;
    std::uint8_t velocity;
  };
  std::vector<Ev> evs;
  for (const auto& n : notes) {
    evs.push_back({n.start, n.pitch, 100});
    evs.push_back({n.start + n.length, n.pitch, 0});
  }
  // Events at the same tick keep the order they were added in. For two notes of one pitch given in
  // order, the first ending where the second starts, the note-off stays ahead of the new note-on.
  std::stable_sort(evs.begin(), evs.end(), [](const Ev& a, const Ev& b) { return a.tick < b.tick; });
  std::string e;
  std::uint32_t tick = 0;
  bool first = true;
  for (const auto& ev : evs) {
    // Times are stored as distances from the previous event, which is why the events had to be
    // sorted.
    e += vlq(ev.tick - tick);
    tick = ev.tick;
    if (first) e += char(0x90);
    first = false;
    e += char(ev.pitch);
    e += char(ev.velocity);
  }
  // An end tick before the last event gives a distance of 0. With the last event at 96 and an end
  // at 384 it is 288.
  e += vlq(end_tick > tick ? end_tick - tick : 0);
  e += "\xFF\x2F";
  // Appended on its own because adding a string literal stops at its first zero byte.
  e += '\0';
  return midi_header(0, 1) + midi_track(e);
}

}  // namespace porvik::test
