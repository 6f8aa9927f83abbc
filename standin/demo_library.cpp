/*
 * Renders four packs of sounds in code and returns them as one list, built on the first call and
 * kept for the rest of the process. Each pack function sets the builder's pack code, composes note
 * lists and either renders them to audio for wav or passes the notes to midi; both end in add,
 * which numbers and stores the sound. Ids follow the order of these calls, so inserting or moving
 * a sound renumbers those after it in its pack. Fixed seeds drive the crackle and the melodies,
 * which keeps the output repeatable.
 */
#include "demo_library.h"

#include <fmt/format.h>

#include <cctype>
#include <functional>

#include "demo_patterns.h"
#include "synth_midi.h"

namespace porvik::standin {

namespace {

using namespace synth;

// A key is its tonic in semitones above C and a flag for minor: 9 is A, 6 is F sharp, 10 is B
// flat.
constexpr Key kAmin{9, true}, kCmaj{0, false}, kFsharpMin{6, true}, kEmin{4, true}, kDmaj{2, false},
    kBflatMaj{10, false}, kDmin{2, true}, kGmaj{7, false}, kCmin{0, true}, kFmaj{5, false}, kGmin{7, true};

// General MIDI programs of the clips.
constexpr int kElectricPiano = 4, kFingeredBass = 33, kWarmPad = 89, kSquareLead = 80;

// Collects the sounds of all packs in one vector. A pack function must set the pack code before
// its first sound, and the caller resets the counter between packs; add relies on both for its
// ids.
struct Builder {
  std::vector<LibrarySound> sounds;
  std::string pack;
  int counter = 0;

  void add(std::string path, std::string name, std::string type, std::string instrument,
           std::optional<int> bpm, const Key* key, std::optional<int> bars, std::string bytes) {
    LibrarySound s;
    // The counter rises before it is used, so numbering starts at one: the first sound of PK01
    // becomes "PK01-001", then "pk01-001" once lowered. The pack code field below keeps its
    // capitals.
    s.sample_id = fmt::format("{}-{:03}", pack, ++counter);
    for (auto& c : s.sample_id) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    s.pack_code = pack;
    s.path = std::move(path);
    s.name = std::move(name);
    s.type = std::move(type);
    s.instrument = std::move(instrument);
    // A missing tempo, key or bar count leaves the field as LibrarySound initialises it. The key
    // is turned into text here, so the pointer need only stay valid during the call.
    if (bpm) s.bpm = *bpm;
    if (key) s.key = key->text();
    if (bars) s.bars = *bars;
    s.content = stored_content(std::move(bytes));
    sounds.push_back(std::move(s));
  }

  void wav(const std::string& folder, const std::string& name, const std::string& type,
           const std::string& instrument, std::optional<int> bpm, const Key* key, std::optional<int> bars,
           Buffer audio) {
    // The buffer arrives by value, so levelling it here leaves a caller's copy alone. Callers can
    // therefore mix at whatever level suits them.
    normalise(audio);
    std::string file = name;
    if (bpm) file += fmt::format(" {} BPM", *bpm);
    // The tempo and key go into the file name but not into the display name. The key is skipped
    // when the name already ends with it, as in the glass stabs, which would otherwise show it
    // twice.
    if (key && !name.ends_with(key->text())) file += " " + key->text();
    add(folder + "/" + file + ".wav", name, type, instrument, bpm, key, bars, wav_file(audio, name));
  }

  void midi(const std::string& name, const std::string& instrument, int bpm, const Key* key, int bars,
            int channel, int program, std::vector<MidiNote> notes) {
    std::string file = fmt::format("{} {} BPM", name, bpm);
    if (key) file += " " + key->text();
    add("MIDI/" + file + ".mid", name, "MIDI", instrument, bpm, key, bars,
        midi_file(name, bpm, key, bars, channel, program, std::move(notes)));
  }
};

// Allocates silence of the given length and lets the callback draw into it. The length in samples
// is cut to a whole number, and a sound must fit the seconds asked for here.
Buffer one_shot(double seconds, const std::function<void(Buffer&)>& play) {
  Buffer b(static_cast<std::size_t>(seconds * kSampleRate), 0.0);
  play(b);
  return b;
}

// Stacks every other scale degree from the tonic, which gives a seventh chord in the key, over a
// shorter bass tonic two octaves lower.
Buffer chord_stab(const Key& key) {
  return one_shot(1.2, [&](Buffer& b) {
    for (int d : {0, 2, 4, 6}) keys_note(b, 0, 1.2, key.note(d, 4), 0.5);
    bass_note(b, 0, 0.8, key.note(0, 2), 0.4);
  });
}

void night_drive_drums(Builder& b) {
  b.pack = "PK01";
  struct Loop {
    const char* name;
    int bpm;
    Groove groove;
  };
  for (const Loop& l :
       {Loop{"Night Drive Beat", 90, Groove::BoomBap}, Loop{"Back Seat Beat", 100, Groove::Pop},
        Loop{"Neon Highway Beat", 120, Groove::FourOnFloor}, Loop{"Tail Lights Groove", 124, Groove::House},
        Loop{"Overpass Breaks", 128, Groove::Breaks}, Loop{"Midnight Run Beat", 140, Groove::Trap}}) {
    // The pattern and the render take the same bar count; a longer pattern would place notes
    // beyond the end of the buffer.
    b.wav("Loops", l.name, "LOOP", "Drums", l.bpm, nullptr, 2,
          render(drum_pattern(l.groove, 2), Voice::Drums, l.bpm, 2));
  }
  b.wav("Loops", "Dashboard Shaker", "LOOP", "Percussion", 100, nullptr, 2,
        render(drum_pattern(Groove::Shaker, 2), Voice::Drums, 100, 2));
  b.wav("Loops", "Rim and Tom Ride", "LOOP", "Percussion", 110, nullptr, 2,
        render(drum_pattern(Groove::RimToms, 2), Voice::Drums, 110, 2));
  struct Shot {
    const char* name;
    Drum drum;
    double seconds;
    const char* instrument;
  };
  for (const Shot& s :
       {Shot{"Kick Deep", Drum::Kick, 0.6, "Drums"}, Shot{"Kick Tom Punch", Drum::Tom, 0.5, "Drums"},
        Shot{"Snare Crack", Drum::Snare, 0.45, "Drums"}, Shot{"Clap Wide", Drum::Clap, 0.5, "Drums"},
        Shot{"Hat Closed", Drum::ClosedHat, 0.25, "Drums"}, Shot{"Hat Open", Drum::OpenHat, 0.7, "Drums"},
        Shot{"Rim Click", Drum::Rim, 0.15, "Percussion"},
        Shot{"Shaker Flick", Drum::Shaker, 0.25, "Percussion"}}) {
    b.wav("One Shots", s.name, "SHOT", s.instrument, std::nullopt, nullptr, std::nullopt,
          one_shot(s.seconds, [&](Buffer& out) { drum(out, 0, s.drum, 1.0, 7); }));
  }
}

void glass_keys(Builder& b) {
  b.pack = "PK02";
  struct Loop {
    const char* name;
    int bpm;
    Key key;
    int style;
  };
  const Loop loops[] = {{"Glass Progression", 90, kAmin, 0},          {"Morning Light Chords", 100, kCmaj, 1},
                        {"Frosted Window Chords", 84, kFsharpMin, 2}, {"Prism Stabs", 120, kEmin, 1},
                        {"Clear Sky Chords", 110, kDmaj, 0},          {"Crystal Steps", 96, kBflatMaj, 2}};
  for (const auto& l : loops) {
    b.wav("Loops", l.name, "LOOP", "Keys", l.bpm, &l.key, 2,
          render(chord_part(l.key, l.style, 2), Voice::Keys, l.bpm, 2));
  }
  // Only the first five loops get a MIDI clip; "Crystal Steps" exists as audio alone. The clips
  // run four bars, one full turn of the chord progression, where the audio loops play its first
  // two.
  for (int i = 0; i < 5; ++i) {
    const auto& l = loops[i];
    b.midi(l.name, "Keys", l.bpm, &l.key, 4, 0, kElectricPiano, chord_part(l.key, l.style, 4));
  }
  for (const Key& k : {kAmin, kCmaj, kFsharpMin, kEmin}) {
    b.wav("One Shots", "Glass Stab " + k.text(), "SHOT", "Keys", std::nullopt, &k, std::nullopt,
          chord_stab(k));
  }
}

void dust_and_tape(Builder& b) {
  b.pack = "PK03";
  struct Pad {
    const char* name;
    int bpm;
    Key key;
  };
  const Pad pads[] = {{"Dusty Pad", 70, kDmin},
                      {"Warm Tape Pad", 75, kGmaj},
                      {"Faded Polaroid Pad", 80, kEmin},
                      {"Late Bus Pad", 72, kCmin}};
  // One running seed serves the whole pack, so no two sounds share a crackle: the pads take 11 to
  // 14, the beds 15 and 16, the leads 17 and 18, the one-shots 19 to 21. Adding a sound in the
  // middle changes the bytes of those after it.
  std::uint32_t seed = 11;
  for (const auto& p : pads) {
    Buffer audio = render(pad_part(p.key, 2), Voice::Pad, p.bpm, 2);
    crackle(audio, 0.25, seed++);
    b.wav("Loops", p.name, "LOOP", "Texture", p.bpm, &p.key, 2, std::move(audio));
  }
  for (const char* name : {"Vinyl Crackle Bed", "Tape Hiss Bed"}) {
    Buffer audio = bars_buffer(90, 2);
    // The first letter picks the strength: full for the vinyl bed, 0.4 for the tape bed. Renaming
    // a bed can therefore change its sound.
    crackle(audio, name[0] == 'V' ? 1.0 : 0.4, seed++);
    b.wav("Loops", name, "LOOP", "Texture", 90, nullptr, 2, std::move(audio));
  }
  struct Lead {
    const char* name;
    int bpm;
    Key key;
    std::uint32_t seed;
  };
  const Lead leads[] = {{"Worn Cassette Lead", 85, kAmin, 3}, {"Lo-Fi Whistle", 88, kFmaj, 8}};
  for (const auto& l : leads) {
    Buffer audio = render(melody(l.key, l.seed, 2), Voice::Lead, l.bpm, 2);
    // The pad uses the lead's key, tempo and bar count, so both follow the same chords and the
    // buffers line up sample for sample.
    mix_into(audio, render(pad_part(l.key, 2), Voice::Pad, l.bpm, 2), 0.5);
    crackle(audio, 0.2, seed++);
    b.wav("Loops", l.name, "LOOP", "Synth", l.bpm, &l.key, 2, std::move(audio));
  }
  struct Shot {
    const char* name;
    Drum drum;
  };
  for (const Shot& s :
       {Shot{"Dust Shaker", Drum::Shaker}, Shot{"Tape Knock", Drum::Rim}, Shot{"Muted Thud", Drum::Tom}}) {
    Buffer audio = one_shot(0.6, [&](Buffer& out) { drum(out, 0, s.drum, 1.0, 21); });
    crackle(audio, 0.3, seed++);
    b.wav("One Shots", s.name, "SHOT", "Foley", std::nullopt, nullptr, std::nullopt, std::move(audio));
  }
  b.midi(pads[0].name, "Texture", pads[0].bpm, &pads[0].key, 4, 0, kWarmPad, pad_part(pads[0].key, 4));
  b.midi(pads[2].name, "Texture", pads[2].bpm, &pads[2].key, 4, 0, kWarmPad, pad_part(pads[2].key, 4));
  // With the same seed the melody walk repeats, so the first two bars of this clip are the notes
  // heard in the audio loop.
  b.midi(leads[0].name, "Synth", leads[0].bpm, &leads[0].key, 4, 0, kSquareLead,
         melody(leads[0].key, leads[0].seed, 4));
}

void harbour_lights(Builder& b) {
  b.pack = "PK04";
  constexpr int kBpm = 96;
  constexpr int kBars = 4;
  const Key& key = kDmin;
  // These four note lists feed both the stems and the MIDI clips further down, so the clips match
  // the audio note for note.
  const auto drums = drum_pattern(Groove::BoomBap, kBars);
  const auto bass = bass_line(key, 2, kBars);
  const auto keys = chord_part(key, 2, kBars);
  const auto lead = melody(key, 42, kBars);
  Buffer stems[] = {render(drums, Voice::Drums, kBpm, kBars), render(bass, Voice::Bass, kBpm, kBars),
                    render(keys, Voice::Keys, kBpm, kBars), render(lead, Voice::Lead, kBpm, kBars)};
  Buffer full = bars_buffer(kBpm, kBars);
  const double levels[] = {0.9, 0.8, 0.5, 0.45};
  // Each stem is levelled before it is mixed, so the factors alone set the balance. The mix must
  // be finished before the next loop, which moves the stems away.
  for (int i = 0; i < 4; ++i) {
    normalise(stems[i]);
    mix_into(full, stems[i], levels[i]);
  }
  const char* names[] = {"Harbour Lights Drums Stem", "Harbour Lights Bass Stem", "Harbour Lights Keys Stem",
                         "Harbour Lights Lead Stem"};
  const char* instruments[] = {"Drums", "Bass", "Keys", "Synth"};
  for (int i = 0; i < 4; ++i) {
    b.wav("Stems", names[i], "STEM", instruments[i], kBpm, i == 0 ? nullptr : &key, kBars,
          std::move(stems[i]));
  }
  b.wav("Loops", "Harbour Lights Full Mix", "LOOP", "Mix", kBpm, &key, kBars, std::move(full));

  struct Bass {
    const char* name;
    int bpm;
    Key key;
    int style;
  };
  for (const Bass& l : {Bass{"Undertow Bass", 96, kGmin, 0}, Bass{"Low Tide Bass", 104, kAmin, 1},
                        Bass{"Pier Bass", 92, kFmaj, 2}, Bass{"Harbour Walk Bass", 96, kDmin, 1}}) {
    b.wav("Loops", l.name, "LOOP", "Bass", l.bpm, &l.key, 2,
          render(bass_line(l.key, l.style, 2), Voice::Bass, l.bpm, 2));
  }
  b.midi("Harbour Lights Bass", "Bass", kBpm, &key, kBars, 0, kFingeredBass, bass);
  b.midi("Harbour Lights Keys", "Keys", kBpm, &key, kBars, 0, kElectricPiano, keys);
  b.midi("Harbour Lights Lead", "Synth", kBpm, &key, kBars, 0, kSquareLead, lead);
  // Channel 9, counted from zero, is the General MIDI percussion channel, where note numbers
  // select drums. Drums have no pitch centre, hence the null key.
  b.midi("Harbour Lights Drums", "Drums", kBpm, nullptr, kBars, 9, 0, drums);
  b.wav("One Shots", "Bass Hit", "SHOT", "Bass", std::nullopt, &key, std::nullopt,
        one_shot(0.9, [&](Buffer& out) { bass_note(out, 0, 0.9, key.note(0, 1), 1.0); }));
  b.wav("One Shots", "Sub Drop", "SHOT", "Bass", std::nullopt, nullptr, std::nullopt,
        one_shot(1.5, [](Buffer& out) {
          // The phase is summed sample by sample because the frequency changes on each one;
          // computing it from the elapsed time would make the wave jump.
          double phase = 0, hz = 90;
          for (std::size_t n = 0; n < out.size(); ++n) {
            phase += hz / kSampleRate;
            hz *= decay_factor(2.0);
            // A straight fade from full level to nearly zero at the last sample, so the sound does
            // not end in a click.
            out[n] = sine(phase) * (1.0 - static_cast<double>(n) / out.size());
          }
        }));
}

}  // namespace

const std::vector<LibrarySound>& demo_library() {
  // The static initialiser runs once even when several threads make the first call, and the
  // returned reference stays valid until the process ends.
  static const std::vector<LibrarySound> library = [] {
    Builder b;
    night_drive_drums(b);
    // Without the reset the numbering would run on: the first pack holds 16 sounds, so the second
    // would open with "pk02-017".
    b.counter = 0;
    glass_keys(b);
    b.counter = 0;
    dust_and_tape(b);
    b.counter = 0;
    harbour_lights(b);
    // The explicit move is needed because a member of a local object is not moved implicitly; the
    // whole list would be copied.
    return std::move(b.sounds);
  }();
  return library;
}

}  // namespace porvik::standin
