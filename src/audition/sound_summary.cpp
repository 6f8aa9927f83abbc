#include "audition/sound_summary.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace porvik {

namespace {

std::uint32_t le16(const unsigned char* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8;
}
std::uint32_t le32(const unsigned char* p) {
  return le16(p) | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}
std::uint32_t be16(const unsigned char* p) {
  return std::uint32_t(p[0]) << 8 | std::uint32_t(p[1]);
}
std::uint32_t be32(const unsigned char* p) {
  return be16(p) << 16 | be16(p + 2);
}

const unsigned char* bytes_of(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

// The tail every WAVE_FORMAT_EXTENSIBLE sub-format GUID shares after its two-byte format tag.
constexpr std::array<unsigned char, 14> kGuidTail = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                                     0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

enum class SampleForm { Pcm, Float };

struct WavFormat {
  SampleForm form = SampleForm::Pcm;
  std::uint32_t channels = 0;
  std::uint32_t rate = 0;
  std::uint32_t bits = 0;
};

std::optional<WavFormat> read_fmt(const unsigned char* p, std::uint32_t size) {
  if (size < 16) return std::nullopt;
  std::uint32_t tag = le16(p);
  WavFormat f{SampleForm::Pcm, le16(p + 2), le32(p + 4), le16(p + 14)};
  const std::uint32_t byte_rate = le32(p + 8);
  const std::uint32_t block = le16(p + 12);
  if (tag == 0xFFFE) {
    if (size < 40 || le16(p + 16) < 22) return std::nullopt;
    const std::uint32_t valid_bits = le16(p + 18);
    if (valid_bits == 0 || valid_bits > f.bits) return std::nullopt;
    if (std::memcmp(p + 26, kGuidTail.data(), kGuidTail.size()) != 0) return std::nullopt;
    tag = le16(p + 24);
  }
  if (tag == 1) {
    if (f.bits != 16 && f.bits != 24 && f.bits != 32) return std::nullopt;
  } else if (tag == 3) {
    if (f.bits != 32) return std::nullopt;
    f.form = SampleForm::Float;
  } else {
    return std::nullopt;
  }
  if (f.channels < 1 || f.channels > 2 || f.rate == 0) return std::nullopt;
  if (block != f.channels * f.bits / 8 || byte_rate != std::uint64_t(f.rate) * block) return std::nullopt;
  return f;
}

// The magnitude of one sample as a fraction of full scale.
float magnitude(const unsigned char* p, const WavFormat& f) {
  switch (f.bits) {
    case 16:
      return std::abs(float(std::int16_t(le16(p)))) / 32768.0f;
    case 24: {
      const auto v = std::int32_t(le32(std::array<unsigned char, 4>{0, p[0], p[1], p[2]}.data()));
      return std::abs(float(v >> 8)) / 8388608.0f;
    }
    default: {
      const std::uint32_t raw = le32(p);
      if (f.form == SampleForm::Float) {
        float v;
        std::memcpy(&v, &raw, sizeof v);
        // NaN and infinities in a float file are damage, not loudness.
        return std::isfinite(v) ? std::min(std::abs(v), 1.0f) : 0.0f;
      }
      return float(std::abs(double(std::int32_t(raw))) / 2147483648.0);
    }
  }
}

// The loudest sample of `frames` whole frames.
float peak_of(const unsigned char* data, std::uint64_t frames, const WavFormat& f) {
  const std::uint32_t sample_bytes = f.bits / 8;
  const std::uint64_t samples = frames * f.channels;
  if (f.bits == 16) {
    // The common case, without the per-sample dispatch.
    int top = 0;
    for (std::uint64_t i = 0; i < samples; ++i)
      top = std::max(top, std::abs(int(std::int16_t(le16(data + 2 * i)))));
    return float(top) / 32768.0f;
  }
  float peak = 0;
  for (std::uint64_t i = 0; i < samples; ++i) peak = std::max(peak, magnitude(data + i * sample_bytes, f));
  return peak;
}

// At most this much sample data is held at once.
constexpr std::uint64_t kBlockBytes = 64 * 1024;

std::optional<WaveSummary> wave_from(ByteSource& source, std::uint64_t data_at, std::uint64_t frames,
                                     const WavFormat& f) {
  WaveSummary w;
  w.seconds = double(frames) / f.rate;
  w.peaks.assign(kWavePoints, 0);
  if (frames == 0) return w;
  const std::uint64_t block = std::uint64_t(f.bits / 8) * f.channels;
  const std::uint64_t frames_per_read = std::max<std::uint64_t>(1, kBlockBytes / block);
  std::vector<unsigned char> buffer;
  if (!source.view(data_at, std::size_t(std::min(frames, frames_per_read) * block)))
    buffer.resize(std::size_t(std::min(frames, frames_per_read) * block));
  for (std::size_t col = 0; col < kWavePoints; ++col) {
    std::uint64_t from = frames * col / kWavePoints;
    std::uint64_t to = frames * (col + 1) / kWavePoints;
    if (to == from) to = std::min(frames, from + 1);
    float peak = 0;
    while (from < to) {
      const std::uint64_t n = std::min(to - from, frames_per_read);
      const unsigned char* bytes = source.view(data_at + from * block, std::size_t(n * block));
      if (!bytes) {
        if (!source.read(data_at + from * block, std::size_t(n * block), buffer.data())) return std::nullopt;
        bytes = buffer.data();
      }
      peak = std::max(peak, peak_of(bytes, n, f));
      from += n;
    }
    w.peaks[col] = std::uint8_t(std::lround(std::min(peak, 1.0f) * 100));
  }
  return w;
}

class MemorySource : public ByteSource {
 public:
  explicit MemorySource(std::string_view bytes) : bytes_(bytes) {}
  std::uint64_t size() const override { return bytes_.size(); }
  bool read(std::uint64_t at, std::size_t n, unsigned char* out) override {
    if (at > bytes_.size() || n > bytes_.size() - at) return false;
    std::memcpy(out, bytes_.data() + at, n);
    return true;
  }
  const unsigned char* view(std::uint64_t at, std::size_t n) override {
    if (at > bytes_.size() || n > bytes_.size() - at) return nullptr;
    return bytes_of(bytes_) + at;
  }

 private:
  std::string_view bytes_;
};

// A variable-length quantity of at most four bytes, as the MIDI format allows.
std::optional<std::uint32_t> read_vlq(const unsigned char*& p, const unsigned char* end) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) {
    if (p >= end) return std::nullopt;
    const unsigned char b = *p++;
    v = v << 7 | (b & 0x7F);
    if (!(b & 0x80)) return v;
  }
  return std::nullopt;
}

struct RawNote {
  std::uint64_t start;
  std::uint64_t end;
  std::uint8_t pitch;
};

bool read_track(const unsigned char* p, const unsigned char* end, std::vector<RawNote>& notes,
                std::uint64_t& last_tick) {
  std::uint64_t tick = 0;
  unsigned status = 0;
  // Start ticks of sounding notes per channel and pitch (a note struck again ends the earlier one).
  std::array<std::int64_t, 16 * 128> on{};
  on.fill(-1);
  auto finish = [&](unsigned channel, unsigned pitch) {
    auto& start = on[channel * 128 + pitch];
    if (start >= 0) notes.push_back({std::uint64_t(start), tick, std::uint8_t(pitch)});
    start = -1;
  };
  bool ended = false;
  while (p < end) {
    if (ended) return false;  // bytes after the end of the track
    const auto delta = read_vlq(p, end);
    if (!delta || p >= end) return false;
    tick += *delta;
    unsigned byte = *p;
    if (byte & 0x80) {
      ++p;
      if (byte < 0xF0) status = byte;
    } else if (status == 0) {
      return false;  // running status with nothing to run on
    } else {
      byte = status;
    }
    if (byte == 0xFF) {
      if (p >= end) return false;
      const unsigned type = *p++;
      const auto length = read_vlq(p, end);
      if (!length || *length > std::uint64_t(end - p)) return false;
      p += *length;
      if (type == 0x2F) ended = true;
      status = 0;
      continue;
    }
    if (byte == 0xF0 || byte == 0xF7) {
      const auto length = read_vlq(p, end);
      if (!length || *length > std::uint64_t(end - p)) return false;
      p += *length;
      status = 0;
      continue;
    }
    if (byte >= 0xF0) return false;  // system common and real-time bytes have no place in a file
    const unsigned kind = byte & 0xF0;
    const unsigned channel = byte & 0x0F;
    const int data_bytes = (kind == 0xC0 || kind == 0xD0) ? 1 : 2;
    if (end - p < data_bytes) return false;
    for (int i = 0; i < data_bytes; ++i)
      if (p[i] & 0x80) return false;
    const unsigned pitch = p[0];
    const unsigned velocity = data_bytes == 2 ? p[1] : 0;
    p += data_bytes;
    if (kind == 0x90 && velocity > 0) {
      finish(channel, pitch);
      on[channel * 128 + pitch] = std::int64_t(tick);
    } else if (kind == 0x80 || kind == 0x90) {
      finish(channel, pitch);
    }
  }
  for (unsigned c = 0; c < 16; ++c)
    for (unsigned n = 0; n < 128; ++n) finish(c, n);
  last_tick = std::max(last_tick, tick);
  return true;
}

}  // namespace

std::optional<WaveSummary> read_wav_summary(ByteSource& source) {
  const std::uint64_t size = source.size();
  unsigned char head[12];
  if (size < 12 || !source.read(0, 12, head)) return std::nullopt;
  if (std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0) return std::nullopt;
  const std::uint64_t riff_end = std::uint64_t(le32(head + 4)) + 8;
  if (riff_end > size) return std::nullopt;  // claims more than the file holds
  std::optional<WavFormat> format;
  std::uint64_t at = 12;
  while (at + 8 <= riff_end) {
    unsigned char chunk[8];
    if (!source.read(at, 8, chunk)) return std::nullopt;
    const std::uint64_t length = le32(chunk + 4);
    if (length > riff_end - at - 8) return std::nullopt;
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      // The three forms are 16, 18 and 40 bytes long; a longer one is not one of them.
      if (format || length > 64) return std::nullopt;
      unsigned char fmt[64];
      if (!source.read(at + 8, std::size_t(length), fmt)) return std::nullopt;
      format = read_fmt(fmt, std::uint32_t(length));
      if (!format) return std::nullopt;
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      if (!format) return std::nullopt;
      const std::uint64_t block = format->channels * format->bits / 8;
      if (length % block != 0) return std::nullopt;
      return wave_from(source, at + 8, length / block, *format);
    }
    at += 8 + length + (length & 1);
  }
  return std::nullopt;
}

std::optional<WaveSummary> read_wav_summary(std::string_view text) {
  MemorySource source(text);
  return read_wav_summary(source);
}

std::optional<RollSummary> read_midi_summary(std::string_view text) {
  const unsigned char* b = bytes_of(text);
  const std::uint64_t size = text.size();
  if (size < 14 || std::memcmp(b, "MThd", 4) != 0) return std::nullopt;
  const std::uint64_t header = be32(b + 4);
  if (header < 6 || header > size - 8) return std::nullopt;
  const std::uint32_t format = be16(b + 8);
  const std::uint32_t tracks = be16(b + 10);
  const std::uint32_t division = be16(b + 12);
  if (format > 1 || tracks == 0 || (format == 0 && tracks != 1) || division == 0) return std::nullopt;
  std::vector<RawNote> notes;
  std::uint64_t last_tick = 0;
  std::uint32_t seen = 0;
  std::uint64_t at = 8 + header;
  while (at + 8 <= size && seen < tracks) {
    const unsigned char* chunk = b + at;
    const std::uint64_t length = be32(chunk + 4);
    if (length > size - at - 8) return std::nullopt;
    if (std::memcmp(chunk, "MTrk", 4) == 0) {
      if (!read_track(chunk + 8, chunk + 8 + length, notes, last_tick)) return std::nullopt;
      ++seen;
    }
    at += 8 + length;
  }
  if (seen != tracks || notes.empty()) return std::nullopt;
  std::ranges::stable_sort(notes, {}, &RawNote::start);
  if (notes.size() > kMaxRollNotes) notes.resize(kMaxRollNotes);
  const std::uint64_t span = std::max<std::uint64_t>(last_tick, 1);
  RollSummary roll;
  roll.notes.reserve(notes.size());
  auto scale = [&](std::uint64_t t) { return std::uint16_t(std::min<std::uint64_t>(1000, t * 1000 / span)); };
  for (const auto& n : notes) {
    const auto start = scale(n.start);
    roll.notes.push_back({start, std::uint16_t(std::max<int>(1, scale(n.end) - start)), n.pitch});
  }
  return roll;
}

std::optional<SoundSummary> read_sound_summary(ByteSource& source) {
  unsigned char magic[4];
  if (source.size() < 4 || !source.read(0, 4, magic)) return std::nullopt;
  if (std::memcmp(magic, "RIFF", 4) == 0) {
    if (auto wave = read_wav_summary(source)) return SoundSummary(std::move(*wave));
  } else if (std::memcmp(magic, "MThd", 4) == 0 && source.size() <= kMaxMidiBytes) {
    std::string bytes(std::size_t(source.size()), '\0');
    if (!source.read(0, bytes.size(), reinterpret_cast<unsigned char*>(bytes.data()))) return std::nullopt;
    if (auto roll = read_midi_summary(bytes)) return SoundSummary(std::move(*roll));
  }
  return std::nullopt;
}

std::optional<SoundSummary> read_sound_summary(std::string_view bytes) {
  MemorySource source(bytes);
  return read_sound_summary(source);
}

std::string summary_json(const SoundSummary& summary) {
  std::string out;
  if (const auto* wave = std::get_if<WaveSummary>(&summary)) {
    out = fmt::format(R"({{"wave":{{"seconds":{:.3f},"peaks":[)", wave->seconds);
    for (std::size_t i = 0; i < wave->peaks.size(); ++i) {
      if (i) out += ',';
      out += std::to_string(wave->peaks[i]);
    }
    out += "]}}";
  } else {
    const auto& roll = std::get<RollSummary>(summary);
    out = R"({"roll":{"notes":[)";
    for (std::size_t i = 0; i < roll.notes.size(); ++i) {
      const auto& n = roll.notes[i];
      if (i) out += ',';
      out += fmt::format("[{},{},{}]", n.start, n.length, n.pitch);
    }
    out += "]}}";
  }
  return out;
}

}  // namespace porvik
