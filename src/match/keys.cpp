/*
 * Converts musical keys and tempos between text and numbers, and works out the shift between two
 * keys. Tonics are counted in semitones from C, and pitch_class folds sums and differences back
 * into 0 to 11 before they become a tonic or an index. parse_key consumes its text from the left:
 * a letter, then an accidental, then whatever remains as the mode. Tempos are rounded to tenths
 * both when checked and when printed.
 */
#include "match/keys.h"

#include <fmt/format.h>

#include <array>
#include <cctype>
#include <cmath>

namespace porvik::match {

namespace {

// Semitones above C, indexed by letter - 'A'.
constexpr std::array<int, 7> kLetterPitch = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G

// The tonics as the page's list of keys spells them (mostly as key signatures do).
constexpr std::array<std::string_view, 12> kMajorTonics = {"C",  "C#", "D",  "Eb", "E",  "F",
                                                           "F#", "G",  "Ab", "A",  "Bb", "B"};
// Differs from the major list only at index 8: G# here, Ab there.
constexpr std::array<std::string_view, 12> kMinorTonics = {"C",  "C#", "D",  "Eb", "E",  "F",
                                                           "F#", "G",  "G#", "A",  "Bb", "B"};

// C++ keeps the dividend's sign in %, so -1 % 12 is -1; adding 12 and reducing again gives 11.
int pitch_class(int n) {
  return ((n % 12) + 12) % 12;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Takes one accidental off the front of `rest`: +1 for a sharp, -1 for a flat, 0 for none.
int take_accidental(std::string_view& rest) {
  // Case matters here: "b" is a flat, "B" is not. The Unicode signs take several bytes in UTF-8,
  // hence the removal by mark.size().
  for (const auto& [mark, step] : std::array<std::pair<std::string_view, int>, 4>{
           {{"#", 1}, {"\u266F", 1}, {"\u266D", -1}, {"b", -1}}}) {
    if (rest.starts_with(mark)) {
      rest.remove_prefix(mark.size());
      return step;
    }
  }
  // Six bytes hold the longest word, " sharp". The words need their leading space or hyphen, so
  // "Fsharp" leaves "sharp" as the mode and is refused.
  const std::string word = lower(rest.substr(0, 6));
  for (const auto& [name, step] : std::array<std::pair<std::string_view, int>, 4>{
           {{" sharp", 1}, {"-sharp", 1}, {" flat", -1}, {"-flat", -1}}}) {
    if (word.starts_with(name)) {
      rest.remove_prefix(name.size());
      return step;
    }
  }
  return 0;
}

}  // namespace

std::expected<MusicalKey, std::string> parse_key(std::string_view text) {
  const std::string_view whole = trim(text);
  const auto refuse = [&] { return std::unexpected(fmt::format("\"{}\" is not a key", whole)); };
  if (whole.empty()) return refuse();
  const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(whole.front())));
  if (letter < 'A' || letter > 'G') return refuse();
  std::string_view rest = whole.substr(1);
  // "bb" and "Bbm" hold a flat; a lone "b" after the letter is a flat too, never a mode.
  const int accidental = take_accidental(rest);
  const std::string_view mode_text = trim(rest);
  const std::string mode = lower(mode_text);
  bool minor = false;
  // "M" must be tested on the text before lowering, and ahead of the minor branch: "CM" is major
  // and "Cm" minor, yet both lower to "m".
  if (mode_text == "M" || mode.empty() || mode == "maj" || mode == "major" || mode == "ma" || mode == "dur") {
    minor = false;
  } else if (mode == "m" || mode == "min" || mode == "minor" || mode == "mi" || mode == "moll") {
    minor = true;
  } else {
    return refuse();
  }
  // Wrapping matters at the edges: "Cb" gives 0 - 1 = -1, stored as 11, the same tonic as B.
  return MusicalKey{pitch_class(kLetterPitch[std::size_t(letter - 'A')] + accidental), minor};
}

std::string key_name(MusicalKey key) {
  const auto tonic = (key.minor ? kMinorTonics : kMajorTonics)[std::size_t(pitch_class(key.tonic))];
  return fmt::format("{} {}", tonic, key.minor ? "minor" : "major");
}

MusicalKey transposed(MusicalKey key, int semitones) {
  return {pitch_class(key.tonic + semitones), key.minor};
}

int smallest_shift(MusicalKey from, MusicalKey to) {
  // Compare the relative majors: A minor sounds as C major does.
  const auto major_of = [](MusicalKey k) { return k.minor ? pitch_class(k.tonic + 3) : k.tonic; };
  // From A minor to F minor the relative majors are 0 and 8, so `up` is 8 and the answer -4. A
  // distance of exactly 6 goes down, as -6.
  const int up = pitch_class(major_of(to) - major_of(from));
  return up >= 6 ? up - 12 : up;
}

std::expected<double, std::string> project_bpm(double bpm) {
  // Needed before the range check, since NaN compares false with both limits and would pass it.
  if (!std::isfinite(bpm)) return std::unexpected(std::string("The tempo must be a number of BPM."));
  // The limits apply to the rounded value: 39.96 becomes 40 and is accepted, 39.94 becomes 39.9
  // and is refused.
  const double rounded = std::round(bpm * 10) / 10;
  if (rounded < kMinBpm || rounded > kMaxBpm)
    return std::unexpected(fmt::format("The tempo must be from {} to {} BPM.", kMinBpm, kMaxBpm));
  return rounded;
}

std::string bpm_text(double bpm) {
  const double tenths = std::round(bpm * 10);
  // Whole tempos lose their decimal: 124.04 gives 1240 tenths and prints "124", while 97.5 gives
  // 975 and prints "97.5".
  if (std::fmod(tenths, 10) == 0) return fmt::format("{}", static_cast<long long>(tenths / 10));
  return fmt::format("{:.1f}", tenths / 10);
}

std::string applied_text(std::optional<double> bpm, int shift) {
  std::string text;
  if (bpm) text = bpm_text(*bpm) + " BPM";
  if (shift != 0) {
    if (!text.empty()) text += " \u00B7 ";
    text += fmt::format("{:+d}", shift);
  }
  return text;
}

}  // namespace porvik::match
