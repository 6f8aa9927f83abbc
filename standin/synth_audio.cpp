/*
 * Synthesises drum hits and notes by adding samples into a shared buffer of doubles, then packs
 * the buffer as a WAV file. Drums and notes are lambdas that render calls once per sample, in
 * order; their phase, envelope and filter state live in captured locals, so notes share nothing
 * but the buffer. Parts add up without a limit, so the sum may pass 1.0 while mixing. That is why
 * normalise belongs after the last part and before wav_file, which clips whatever still exceeds
 * full scale.
 */
#include "synth_audio.h"

#include <algorithm>
#include <array>

namespace porvik::standin::synth {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Equal-tempered ratios of the twelve semitones above A, as literals so nothing depends on libm.
constexpr std::array<double, 12> kSemitone = {1.0,
                                              1.0594630943592953,
                                              1.1224620483093730,
                                              1.1892071150027210,
                                              1.2599210498948732,
                                              1.3348398541700344,
                                              1.4142135623730951,
                                              1.4983070768766815,
                                              1.5874010519681994,
                                              1.6817928305074290,
                                              1.7817974362806785,
                                              1.8877486253633868};

// Semitones above the tonic for each of the seven scale degrees; Key::note adds whole octaves
// around them.
constexpr std::array<int, 7> kMajor = {0, 2, 4, 5, 7, 9, 11};
constexpr std::array<int, 7> kMinor = {0, 2, 3, 5, 7, 8, 10};
// Indexed by pitch class from C, unlike kSemitone, which counts from A.
constexpr std::array<std::string_view, 12> kNames = {"C",  "C#", "D",  "D#", "E",  "F",
                                                     "F#", "G",  "G#", "A",  "A#", "B"};

// The cast rounds toward zero, so a negative fraction needs one less: -1.25 casts to -1 and gives
// -2, while -2.0 stays -2.
double floor_of(double x) {
  const auto i = static_cast<long long>(x);
  return static_cast<double>(x < static_cast<double>(i) ? i - 1 : i);
}

// xorshift32: the noise source, seeded per hit.
struct Noise {
  std::uint32_t state;
  // Zero is replaced because xorshift maps zero to itself and the noise would be stuck at -1.
  explicit Noise(std::uint32_t seed) : state(seed == 0 ? 0x9E3779B9u : seed) {}
  double next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    // The state is 1 to 2^32-1, which scales to just above -1 up to just below 1.
    return static_cast<double>(state) / 2147483648.0 - 1.0;
  }
};

// One-pole low-pass filter.
struct LowPass {
  double a;
  double y = 0;
  // Moves y by the fraction a toward x. Callers also use x minus this result as a high-pass
  // filter.
  double step(double x) { return y += a * (x - y); }
};

// Rounds to the nearest sample, so 0.5 s is 11025. Times must not be negative.
std::size_t index_at(double seconds) {
  return static_cast<std::size_t>(seconds * kSampleRate + 0.5);
}

void put_u16(std::string& out, std::uint16_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>(v >> 8);
}
void put_u32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Runs `voice(t, n)` for `length` seconds from `at`, adding its output into `out`.
template <typename Voice>
void render(Buffer& out, double at, double length, Voice&& voice) {
  const std::size_t start = index_at(at);
  const std::size_t count = index_at(length);
  // A sound that runs past the end of the buffer is cut there, and one that starts beyond it adds
  // nothing. The time given to the voice counts from the start of the sound, not of the buffer.
  for (std::size_t n = 0; n < count && start + n < out.size(); ++n) {
    out[start + n] += voice(static_cast<double>(n) / kSampleRate, n);
  }
}

}  // namespace

std::string Key::text() const {
  return std::string(kNames[tonic % 12]) + (minor ? " min" : " maj");
}

int Key::note(int degree, int octave) const {
  const auto& scale = minor ? kMinor : kMajor;
  // Wraps negative degrees too: -1 becomes degree 6 one octave down. In A minor at octave 4,
  // degree 0 is 12 * 5 + 9 = 69, degree 7 is 81 and degree -1 is 67.
  const int wrapped = ((degree % 7) + 7) % 7;
  const int octaves = (degree - wrapped) / 7;
  return 12 * (octave + 1 + octaves) + tonic + scale[static_cast<std::size_t>(wrapped)];
}

double sixteenth(double bpm) {
  // A quarter note lasts 60 / bpm seconds and a sixteenth a quarter of that: 0.125 s at 120 bpm.
  return 15.0 / bpm;
}

Buffer bars_buffer(double bpm, int bars) {
  return Buffer(index_at(16.0 * bars * sixteenth(bpm)), 0.0);
}

double sine(double cycles) {
  double x = cycles - floor_of(cycles);  // [0, 1)
  // Fold to [-1/4, 1/4] of a cycle, where a short odd polynomial is accurate.
  double sign = 1.0;
  // The second half cycle mirrors the first with its sign flipped. For 0.75, x becomes 0.25 and
  // the result is about -1.
  if (x > 0.5) {
    x -= 0.5;
    sign = -1.0;
  }
  if (x > 0.25) x = 0.5 - x;
  const double r = 2.0 * kPi * x;
  const double r2 = r * r;
  // The Taylor series of sine up to the ninth power, in nested form; the divisors are 2*3, 4*5,
  // 6*7 and 8*9.
  const double s = r * (1.0 - r2 / 6.0 * (1.0 - r2 / 20.0 * (1.0 - r2 / 42.0 * (1.0 - r2 / 72.0))));
  return sign * s;
}

double note_hz(int midi_note) {
  const int from_a = midi_note - 69;
  // Keeps the table index in 0 to 11 for notes below A4 as well. Note 60 is 9 semitones below, so
  // semis is 3 and octaves -1: 440 * 1.1892 / 2 is about 261.6 Hz.
  const int semis = ((from_a % 12) + 12) % 12;
  int octaves = (from_a - semis) / 12;
  double hz = 440.0 * kSemitone[static_cast<std::size_t>(semis)];
  for (; octaves > 0; --octaves) hz *= 2.0;
  for (; octaves < 0; ++octaves) hz /= 2.0;
  return hz;
}

double decay_factor(double seconds) {
  // After N = seconds * kSampleRate steps, (1 - 1/N)^N is close to 1/e. N must be above 1, or the
  // factor is no longer positive.
  return 1.0 - 1.0 / (seconds * kSampleRate);
}

void drum(Buffer& out, double at, Drum kind, double gain, std::uint32_t seed) {
  Noise noise(seed);
  double phase = 0;
  double amp = gain;
  double sweep = 1.0;
  LowPass lp{0.35};
  LowPass body{0.12};
  switch (kind) {
    case Drum::Kick:
    case Drum::Tom: {
      const double base = kind == Drum::Kick ? 48.0 : 105.0;
      const double amp_k = decay_factor(kind == Drum::Kick ? 0.22 : 0.18);
      const double sweep_k = decay_factor(0.025);
      render(out, at, 0.6, [&](double, std::size_t n) {
        // The pitch starts at 3.2 times base and falls toward base as sweep decays, so a kick
        // drops from 153.6 Hz toward 48 Hz. Adding up phase, rather than computing it from t,
        // keeps the wave continuous while the frequency changes.
        phase += (base + base * 2.2 * sweep) / kSampleRate;
        sweep *= sweep_k;
        amp *= amp_k;
        // A burst of noise that fades out over the first 40 samples, about 1.8 ms.
        const double click = n < 40 ? noise.next() * 0.3 * (1.0 - n / 40.0) : 0.0;
        return amp * (sine(phase) + click);
      });
      break;
    }
    case Drum::Snare:
    case Drum::Rim: {
      const bool rim = kind == Drum::Rim;
      // Tone and noise have separate envelopes, so a snare's noise (0.11 s) outlasts its tone
      // (0.07 s).
      double tone_amp = gain;
      const double tone_k = decay_factor(rim ? 0.02 : 0.07);
      const double noise_k = decay_factor(rim ? 0.015 : 0.11);
      render(out, at, rim ? 0.15 : 0.45, [&](double, std::size_t) {
        phase += (rim ? 820.0 : 185.0) / kSampleRate;
        tone_amp *= tone_k;
        amp *= noise_k;
        const double n = noise.next();
        return tone_amp * sine(phase) * 0.7 + amp * (n - lp.step(n)) * (rim ? 0.3 : 0.8);
      });
      break;
    }
    case Drum::ClosedHat:
    case Drum::OpenHat:
    case Drum::Shaker: {
      const double k = decay_factor(kind == Drum::OpenHat ? 0.16 : kind == Drum::Shaker ? 0.05 : 0.025);
      // The output is the noise minus its low-passed copy, so the higher coefficient of the hats
      // leaves a thinner sound than the shaker's.
      LowPass bright{kind == Drum::Shaker ? 0.5 : 0.8};
      render(out, at, kind == Drum::OpenHat ? 0.7 : 0.25, [&](double t, std::size_t) {
        // A shaker swells in before it decays; hats start at once.
        const double attack = kind == Drum::Shaker ? std::min(1.0, t / 0.02) : 1.0;
        amp *= k;
        const double n = noise.next();
        return attack * amp * (n - bright.step(n)) * 0.6;
      });
      break;
    }
    case Drum::Clap: {
      const double k = decay_factor(0.09);
      render(out, at, 0.5, [&](double t, std::size_t) {
        // Three quick bursts, then the room.
        const double burst = t < 0.03 ? (static_cast<int>(t / 0.01) % 2 == 0 ? 1.0 : 0.25) : 1.0;
        if (t >= 0.02) amp *= k;
        const double n = noise.next();
        return burst * amp * body.step(n - lp.step(n)) * 2.5;
      });
      break;
    }
  }
}

void bass_note(Buffer& out, double at, double length, int midi_note, double gain) {
  const double hz = note_hz(midi_note);
  double phase = 0;
  double amp = gain;
  double cutoff = 0.35;
  LowPass lp{cutoff};
  const double amp_k = decay_factor(0.6);
  const double cut_k = decay_factor(0.12);
  render(out, at, length, [&](double t, std::size_t) {
    phase += hz / kSampleRate;
    const double saw = 2.0 * (phase - floor_of(phase)) - 1.0;
    // The filter closes as cutoff decays, from 0.37 toward a floor of 0.02, which dulls the saw
    // during the note.
    lp.a = 0.02 + cutoff;
    cutoff *= cut_k;
    amp *= amp_k;
    // Stays at 1 until the last 10 ms, then ramps to near zero; with the attack ramp it prevents a
    // click from a sudden jump in level.
    const double release = std::min(1.0, (length - t) / 0.01);
    const double attack = std::min(1.0, t / 0.004);
    return attack * release * amp * (lp.step(saw) + 0.5 * sine(phase));
  });
}

void keys_note(Buffer& out, double at, double length, int midi_note, double gain) {
  const double hz = note_hz(midi_note);
  double phase = 0;
  double amp = gain;
  double bell = gain * 0.5;
  const double amp_k = decay_factor(1.4);
  const double bell_k = decay_factor(0.15);
  render(out, at, length, [&](double t, std::size_t) {
    phase += hz / kSampleRate;
    amp *= amp_k;
    bell *= bell_k;
    const double release = std::min(1.0, (length - t) / 0.03);
    const double attack = std::min(1.0, t / 0.003);
    // The partial at 3.01 is slightly out of tune and fades much sooner than the body. As 3.01 is
    // not a whole number, wrapping phase to one cycle would make this partial jump.
    return attack * release * (amp * (sine(phase) + 0.25 * sine(2 * phase)) + bell * sine(3.01 * phase));
  });
}

void pad_note(Buffer& out, double at, double length, int midi_note, double gain) {
  const double hz = note_hz(midi_note);
  double a = 0, b = 0, wobble = 0;
  render(out, at, length, [&](double t, std::size_t) {
    wobble += 0.45 / kSampleRate;
    const double drift = 1.0 + 0.003 * sine(wobble);
    a += hz * drift / kSampleRate;
    // The second oscillator runs 0.4% sharp, so the pair beats slowly: 0.88 times a second at 220
    // Hz. Both share the same drift, which keeps that ratio fixed.
    b += hz * 1.004 * drift / kSampleRate;
    // With a 0.6 s attack and a 0.5 s release, a note shorter than 1.1 s never reaches full level.
    const double attack = std::min(1.0, t / 0.6);
    const double release = std::min(1.0, (length - t) / 0.5);
    return gain * attack * release * (0.5 * sine(a) + 0.5 * sine(b) + 0.15 * sine(2 * a));
  });
}

void lead_note(Buffer& out, double at, double length, int midi_note, double gain) {
  const double hz = note_hz(midi_note);
  double phase = 0, vib = 0;
  render(out, at, length, [&](double t, std::size_t) {
    vib += 5.5 / kSampleRate;
    // Vibrato of 0.4% either way joins only after 0.15 s, so short notes stay steady.
    phase += hz * (1.0 + (t > 0.15 ? 0.004 * sine(vib) : 0.0)) / kSampleRate;
    const double attack = std::min(1.0, t / 0.01);
    const double release = std::min(1.0, (length - t) / 0.04);
    // A few odd harmonics: hollow like a square wave, without the aliasing of a real one.
    const double tone = sine(phase) + 0.3 * sine(3 * phase) + 0.12 * sine(5 * phase) + 0.2 * sine(2 * phase);
    return gain * attack * release * 0.7 * tone;
  });
}

void crackle(Buffer& out, double gain, std::uint32_t seed) {
  Noise noise(seed);
  LowPass hiss{0.08};
  for (auto& s : out) {
    const double n = noise.next();
    s += gain * 0.08 * hiss.step(n);
    // A second draw decides whether a click falls here: a chance of about 0.00035 per sample, or
    // nearly 8 clicks a second. The first draw gives its sign.
    if (noise.next() > 0.9993) s += gain * (n > 0 ? 0.8 : -0.8);
  }
}

void normalise(Buffer& samples) {
  double peak = 0;
  for (double s : samples) peak = std::max(peak, s < 0 ? -s : s);
  // Silence would otherwise divide by zero.
  if (peak <= 0) return;
  const double scale = 0.89 / peak;
  for (auto& s : samples) s *= scale;
}

std::string wav_file(const Buffer& samples, std::string_view title) {
  std::string info = "INFO";
  info += "INAM";
  std::string name(title);
  name += '\0';
  // RIFF chunks start on even offsets. "Kick" with its NUL is 5 bytes and is padded to 6; the
  // stored size counts the padding.
  if (name.size() % 2) name += '\0';
  put_u32(info, static_cast<std::uint32_t>(name.size()));
  info += name;

  const auto data_bytes = static_cast<std::uint32_t>(samples.size() * 2);
  std::string out;
  out.reserve(44 + info.size() + 8 + data_bytes);
  out += "RIFF";
  // Counts everything after this field: the WAVE tag, then each chunk with its 8-byte header. It
  // must change along with any chunk added below.
  put_u32(out, 4 + (8 + 16) + (8 + static_cast<std::uint32_t>(info.size())) + (8 + data_bytes));
  out += "WAVE";
  out += "fmt ";
  put_u32(out, 16);
  put_u16(out, 1);  // PCM
  put_u16(out, 1);  // mono
  put_u32(out, kSampleRate);
  put_u32(out, kSampleRate * 2);
  put_u16(out, 2);
  put_u16(out, 16);
  out += "LIST";
  put_u32(out, static_cast<std::uint32_t>(info.size()));
  out += info;
  out += "data";
  put_u32(out, data_bytes);
  for (double s : samples) {
    // Converting a value outside the 16-bit range would be undefined, so peaks are held to 32767
    // either way.
    const double clipped = std::clamp(s, -1.0, 1.0);
    const auto value = static_cast<std::int16_t>(clipped * 32767.0);
    put_u16(out, static_cast<std::uint16_t>(value));
  }
  return out;
}

}  // namespace porvik::standin::synth
