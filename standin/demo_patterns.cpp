/*
 * Composes drum, bass, chord, pad and melody parts as note lists on a grid of sixteen steps per
 * bar, then renders such a list into an audio buffer for one voice. The pitched parts take their
 * harmony from the same chord per bar, so parts in one key fit together when mixed. Notes are
 * appended bar by bar but not always in time order within a bar, so a consumer must not rely on
 * sorted input.
 */
#include "demo_patterns.h"

#include <algorithm>
#include <array>

namespace porvik::standin::synth {

namespace {

// Scale degrees counted from zero, one chord per bar. In A minor the four bars stand on A, F, C
// and G; in C major on C, G, A and F.
constexpr std::array<int, 4> kMinorProgression = {0, 5, 2, 6};
constexpr std::array<int, 4> kMajorProgression = {0, 4, 5, 3};

int chord_degree(const Key& key, int bar) {
  const auto& p = key.minor ? kMinorProgression : kMajorProgression;
  // The progression repeats every four bars, so a two-bar loop hears just its first two chords.
  return p[static_cast<std::size_t>(bar % 4)];
}

// A 16-step grid written as text: 'x' hits hard, 'o' softer, '.' rests.
void steps(std::vector<MidiNote>& out, int bar, int note, const char* grid) {
  // Stops at sixteen steps or at the end of the text, so a shorter grid leaves the rest of the bar
  // silent. A mark at index 4 in bar 1 starts at sixteenth 20.
  for (int i = 0; i < 16 && grid[i] != '\0'; ++i) {
    if (grid[i] == '.') continue;
    out.push_back({bar * 16 + i, 1, note, grid[i] == 'x' ? 112 : 76});
  }
}

}  // namespace

std::vector<MidiNote> drum_pattern(Groove groove, int bars) {
  std::vector<MidiNote> n;
  for (int bar = 0; bar < bars; ++bar) {
    // Some grooves vary their last bar as a fill that leads back to the loop's start. With a
    // single bar, that bar is the fill.
    const bool last = bar == bars - 1;
    switch (groove) {
      case Groove::BoomBap:
        steps(n, bar, kKick, last ? "x......x.ox....." : "x......x..x.....");
        steps(n, bar, kSnare, "....x.......x...");
        steps(n, bar, kClosedHat, "x.o.x.o.x.o.x.oo");
        break;
      case Groove::Pop:
        steps(n, bar, kKick, "x.....x.x.......");
        steps(n, bar, kSnare, "....x.......x...");
        steps(n, bar, kClosedHat, "xoxoxoxoxoxoxoxo");
        break;
      case Groove::FourOnFloor:
        steps(n, bar, kKick, "x...x...x...x...");
        steps(n, bar, kClap, "....x.......x...");
        steps(n, bar, kOpenHat, "..x...x...x...x.");
        break;
      case Groove::House:
        steps(n, bar, kKick, "x...x...x...x...");
        steps(n, bar, kClap, "....x.......x...");
        steps(n, bar, kClosedHat, "oxo.oxo.oxo.oxoo");
        steps(n, bar, kShaker, last ? "o.o.o.o.o.o.oooo" : "o.o.o.o.o.o.o.o.");
        break;
      case Groove::Breaks:
        steps(n, bar, kKick, "x.........x.....");
        steps(n, bar, kSnare, last ? "....x..o.o..x.xo" : "....x..o.o..x...");
        steps(n, bar, kClosedHat, "x.x.x.x.x.x.x.x.");
        break;
      case Groove::Trap:
        steps(n, bar, kKick, "x......x..x....o");
        steps(n, bar, kClap, "........x.......");
        steps(n, bar, kClosedHat, last ? "xoxoxoxoxxxxxoxo" : "xoxoxoxoxoxoxxxo");
        break;
      case Groove::Shaker:
        steps(n, bar, kShaker, "xooxxooxxooxxoox");
        steps(n, bar, kRim, "....o.......o...");
        break;
      case Groove::RimToms:
        steps(n, bar, kRim, "x..x..x...x..x..");
        steps(n, bar, kTom, last ? "......x.....x.xx" : "......x.....x...");
        break;
    }
  }
  return n;
}

std::vector<MidiNote> bass_line(const Key& key, int style, int bars) {
  std::vector<MidiNote> n;
  for (int bar = 0; bar < bars; ++bar) {
    const int degree = chord_degree(key, bar);
    const int root = key.note(degree, 1);
    // Four scale steps above the chord's root is its fifth. Degrees may pass 6 here (6 + 4 = 10),
    // so Key::note has to carry them into the next octave.
    const int fifth = key.note(degree + 4, 1);
    const int b = bar * 16;
    switch (style % 3) {
      case 0:  // long roots with a pickup
        n.push_back({b, 6, root, 110});
        n.push_back({b + 7, 3, root, 90});
        n.push_back({b + 10, 4, fifth, 96});
        n.push_back({b + 14, 2, root + 12, 84});
        break;
      case 1:  // driving eighths
        // Eighth notes two sixteenths apart: the fourth and eighth play the fifth, the others the
        // root, and every second one is softer.
        for (int i = 0; i < 8; ++i) n.push_back({b + 2 * i, 2, i % 4 == 3 ? fifth : root, i % 2 ? 80 : 108});
        break;
      default:  // syncopated
        n.push_back({b, 3, root, 112});
        n.push_back({b + 3, 3, root, 88});
        n.push_back({b + 6, 2, root + 12, 96});
        n.push_back({b + 10, 4, fifth, 100});
        break;
    }
  }
  return n;
}

std::vector<MidiNote> chord_part(const Key& key, int style, int bars) {
  std::vector<MidiNote> n;
  for (int bar = 0; bar < bars; ++bar) {
    const int degree = chord_degree(key, bar);
    // The seventh is taken an octave lower than the other three notes, which puts it one scale
    // step under the root and keeps the chord compact.
    const int notes[] = {key.note(degree, 4), key.note(degree + 2, 4), key.note(degree + 4, 4),
                         key.note(degree + 6, 3)};
    const int b = bar * 16;
    const auto hit = [&](int at, int length, int velocity) {
      for (int note : notes) n.push_back({b + at, length, note, velocity});
    };
    switch (style % 3) {
      case 0:
        hit(0, 16, 96);
        break;  // whole bars
      case 1:   // offbeat stabs
        hit(2, 2, 100);
        hit(6, 2, 84);
        hit(10, 2, 100);
        hit(14, 2, 84);
        break;
      default:  // a push into the bar
        hit(0, 6, 100);
        hit(6, 4, 80);
        hit(11, 5, 92);
        break;
    }
  }
  return n;
}

std::vector<MidiNote> pad_part(const Key& key, int bars) {
  std::vector<MidiNote> n;
  for (int bar = 0; bar < bars; ++bar) {
    const int degree = chord_degree(key, bar);
    for (int d : {0, 2, 4}) n.push_back({bar * 16, 16, key.note(degree + d, 3), 70});
    // The root is doubled an octave below the triad and a little softer.
    n.push_back({bar * 16, 16, key.note(degree, 2), 60});
  }
  return n;
}

std::vector<MidiNote> melody(const Key& key, std::uint32_t seed, int bars) {
  // Steps through the scale's pentatonic degrees with a seeded walk; each bar ends on a chord tone.
  static constexpr int kPenta[] = {0, 1, 2, 4, 5};
  // The multiplication wraps by design. Adding one gives seed 0 a non-zero state; a generator of
  // this kind that reaches zero stays there.
  std::uint32_t state = seed * 2654435761u + 1;
  const auto next = [&] {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  };
  std::vector<MidiNote> n;
  int position = 2;
  for (int bar = 0; bar < bars; ++bar) {
    int at = 0;
    while (at < 12) {
      const int length = (next() % 3 == 0) ? 4 : 2;
      // Moves by at most two places and stays within 0 to 9, two octaves of the five-note scale.
      // Position 7, for example, becomes degree 2 + 7 = 9.
      position = std::max(0, std::min(9, position + static_cast<int>(next() % 5) - 2));
      const int degree = kPenta[position % 5] + 7 * (position / 5);
      // About one note in five is left out as a rest, yet the time still advances. The velocity
      // draw happens only for a sounded note, so altering any draw changes the rest of the melody.
      if (next() % 5 != 0)
        n.push_back({bar * 16 + at, length, key.note(degree, 5), 88 + static_cast<int>(next() % 24)});
      at += length;
    }
    // The closing note is the third of the bar's chord and starts at sixteenth 12, where the walk
    // stops placing notes.
    n.push_back({bar * 16 + 12, 4, key.note(chord_degree(key, bar) + 2, 5), 96});
  }
  return n;
}

Buffer render(const std::vector<MidiNote>& notes, Voice voice, double bpm, int bars) {
  Buffer out = bars_buffer(bpm, bars);
  const double step = sixteenth(bpm);
  // Each drum hit gets its own seed, so repeated hits differ. Counting restarts at 1 in every
  // call, so the same notes give the same audio.
  std::uint32_t seed = 1;
  for (const auto& note : notes) {
    const double at = note.start_16th * step;
    const double length = note.length_16th * step;
    const double gain = note.velocity / 127.0;
    switch (voice) {
      case Voice::Drums: {
        // The closed hat is also the fallback for a note number without a case below.
        Drum kind = Drum::ClosedHat;
        switch (note.note) {
          case kKick:
            kind = Drum::Kick;
            break;
          case kSnare:
            kind = Drum::Snare;
            break;
          case kClap:
            kind = Drum::Clap;
            break;
          case kOpenHat:
            kind = Drum::OpenHat;
            break;
          case kTom:
            kind = Drum::Tom;
            break;
          case kRim:
            kind = Drum::Rim;
            break;
          case kShaker:
            kind = Drum::Shaker;
            break;
          default:
            break;
        }
        drum(out, at, kind, gain, seed++);
        break;
      }
      case Voice::Bass:
        bass_note(out, at, length, note.note, gain);
        break;
      case Voice::Keys:
        // Chord parts sound four notes at once, so each is scaled down before they add up in the
        // buffer.
        keys_note(out, at, length, note.note, gain * 0.5);
        break;
      case Voice::Pad:
        pad_note(out, at, length, note.note, gain * 0.4);
        break;
      case Voice::Lead:
        lead_note(out, at, length, note.note, gain * 0.6);
        break;
    }
  }
  return out;
}

void mix_into(Buffer& a, const Buffer& b, double gain) {
  // Adds in place up to the shorter length: the target does not grow, and whatever the source
  // holds beyond its end is dropped.
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) a[i] += gain * b[i];
}

}  // namespace porvik::standin::synth
