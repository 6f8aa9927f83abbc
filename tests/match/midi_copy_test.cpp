/*
 * Builds small MIDI files byte by byte, passes them through midi_copy with an optional target
 * tempo and a shift in semitones, and reads the copy back with scan, a minimal parser kept apart
 * from the code under test. Results are compared as tempo values, note numbers and file sizes, so
 * stray or dropped bytes show up even when the notes are right. Damaged input must come back as an
 * error with a fixed text.
 */
#include "match/midi_copy.h"

#include <gtest/gtest.h>

#include "support/sound_files.h"

namespace porvik::match {
namespace {

using test::midi_header;
using test::midi_track;
using test::vlq;

// The tempo events (microseconds per quarter) and the note numbers of note-ons with a velocity, in
// file order, and the channels they are on.
struct Seen {
  std::vector<std::uint32_t> tempos;
  std::vector<int> notes;
};

// Starts behind the 14-byte header and walks the chunks, each a 4-byte tag and a 4-byte big-endian
// length followed by the data. Expects well-formed events, since the inner loop takes their
// lengths as they come.
Seen scan(std::string_view file) {
  Seen seen;
  std::size_t at = 14;
  while (at + 8 <= file.size()) {
    const auto length = std::uint32_t(std::uint8_t(file[at + 4])) << 24 |
                        std::uint32_t(std::uint8_t(file[at + 5])) << 16 |
                        std::uint32_t(std::uint8_t(file[at + 6])) << 8 | std::uint8_t(file[at + 7]);
    const auto t = file.substr(at + 8, length);
    std::size_t p = 0;
    std::uint8_t status = 0;
    while (p < t.size()) {
      while (std::uint8_t(t[p]) & 0x80) ++p;  // delta
      ++p;
      auto b = std::uint8_t(t[p]);
      if (b == 0xFF) {
        const auto type = std::uint8_t(t[p + 1]);
        const auto len = std::uint8_t(t[p + 2]);
        if (type == 0x51)
          seen.tempos.push_back(std::uint32_t(std::uint8_t(t[p + 3])) << 16 |
                                std::uint32_t(std::uint8_t(t[p + 4])) << 8 | std::uint8_t(t[p + 5]));
        p += 3 + len;
        continue;
      }
      // A byte without the top bit is already data and belongs to the last status (running
      // status), so status has to outlive the loop pass. After 90 3C 64, the event 3C 00 is again
      // a note-on, here with velocity 0.
      if (b & 0x80) {
        status = b;
        ++p;
      }
      const int kind = status >> 4;
      // Velocity 0 makes a note-on a note-off; counting it would list the note twice.
      if (kind == 0x9 && t[p + 1] != 0) seen.notes.push_back(std::uint8_t(t[p]));
      p += (kind == 0xC || kind == 0xD) ? 1 : 2;
    }
    at += 8 + length;
  }
  return seen;
}

std::string tempo_event(std::uint32_t delta, std::uint32_t micros) {
  return vlq(delta) + "\xFF\x51\x03" + char(micros >> 16) + char((micros >> 8) & 0xFF) + char(micros & 0xFF);
}

// The explicit length keeps the zero bytes; without it the string would end at the first one.
const std::string kEnd = std::string("\0\xFF\x2F\0", 4);

TEST(MidiCopy, SetsTheTempoAndTransposesTheNotes) {
  // Format 1: a tempo track at 90 BPM with a change to 180 later, a melody, and drums on channel 10.
  const std::string tempo_track = tempo_event(0, 666'667) + tempo_event(384, 333'333) + kEnd;
  const auto b = [](std::initializer_list<int> bytes) {
    std::string out;
    for (int v : bytes) out.push_back(char(v));
    return out;
  };
  // The second and third events leave out their status byte, so the copy must follow running
  // status to find them. 126 + 3 would be 129, past the highest MIDI note.
  const std::string melody = vlq(0) + b({0x90, 0x3C, 0x64}) + vlq(96) + b({0x3C, 0}) + vlq(0) +
                             b({0x40, 0x64}) + vlq(96) + b({0x80, 0x40, 0}) + vlq(0) + b({0x90, 0x7E, 0x64}) +
                             vlq(10) + b({0x7E, 0}) + kEnd;
  // The low nibble 9 in 0x99 is channel 10, where a number picks a drum and not a pitch.
  const std::string drums = vlq(0) + b({0x99, 0x24, 0x64}) + vlq(96) + b({0x89, 0x24, 0}) + kEnd;
  const std::string file =
      midi_header(1, 3) + midi_track(tempo_track) + midi_track(melody) + midi_track(drums);

  auto copy = midi_copy(file, 124, 3);
  ASSERT_TRUE(copy) << copy.error();
  const Seen seen = scan(*copy);
  // 60,000,000 / 124; the change keeps its proportion (twice as fast).
  ASSERT_EQ(seen.tempos.size(), 2u);
  EXPECT_EQ(seen.tempos[0], 483'871u);
  EXPECT_NEAR(double(seen.tempos[1]), 241'935.0, 1);
  // 60 -> 63, 64 -> 67, 126 stays at the top (127); the kick on channel 10 stays 36.
  EXPECT_EQ(seen.notes, (std::vector<int>{63, 67, 127, 36}));
  EXPECT_EQ(copy->size(), file.size());

  // Without a tempo to set only the notes move.
  auto shifted = midi_copy(file, std::nullopt, -2);
  ASSERT_TRUE(shifted);
  EXPECT_EQ(scan(*shifted).tempos, (std::vector<std::uint32_t>{666'667, 333'333}));
  EXPECT_EQ(scan(*shifted).notes, (std::vector<int>{58, 62, 124, 36}));
}

TEST(MidiCopy, AFileWithoutATempoGetsOne) {
  const std::string file = test::make_midi({{0, 48, 60}, {48, 48, 62}}, 96);
  auto copy = midi_copy(file, 97.5, -1);
  ASSERT_TRUE(copy) << copy.error();
  const Seen seen = scan(*copy);
  // 60,000,000 / 97.5 is 615,384.6, rounded to the nearest whole microsecond.
  EXPECT_EQ(seen.tempos, (std::vector<std::uint32_t>{615'385}));
  EXPECT_EQ(seen.notes, (std::vector<int>{59, 61}));
  // The added event is one delta byte, FF 51 03 and three value bytes: 7 in all.
  EXPECT_EQ(copy->size(), file.size() + 7);
}

TEST(MidiCopy, RefusesADamagedFile) {
  const std::string good = test::make_midi({{0, 48, 60}}, 96);
  // In turn: a header cut short, a track shorter than its declared length, a wrong tag, and a data
  // byte with no status before it.
  for (const std::string& bad :
       {std::string("MThd"), good.substr(0, good.size() - 2), std::string("RIFF") + good.substr(4),
        midi_header(0, 1) + midi_track(std::string("\0\x3C\x64", 3))}) {
    auto copy = midi_copy(bad, 120, 1);
    ASSERT_FALSE(copy);
    EXPECT_EQ(copy.error(), "the MIDI file is damaged");
  }
}

}  // namespace
}  // namespace porvik::match
