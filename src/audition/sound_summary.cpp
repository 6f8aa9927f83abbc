/*
 * Boils a sound down to a small picture: loudness peaks for audio, scaled note bars for MIDI.
 * read_sound_summary looks at the first four bytes, sends "MThd" to read_midi_summary and
 * everything else to libsndfile through read_wav_summary; summary_json then writes either result
 * as text. Audio is pulled piece by piece from a ByteSource through the cursor functions, while
 * MIDI is loaded whole and parsed here. Input that is damaged or not supported gives nullopt, not
 * a partial picture.
 */
#include "audition/sound_summary.h"

#include <fmt/format.h>
#include <sndfile.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>

#include "common/sndfile_lock.h"

namespace porvik {

namespace {

std::uint32_t be16(const unsigned char* p) {
  return std::uint32_t(p[0]) << 8 | std::uint32_t(p[1]);
}
std::uint32_t be32(const unsigned char* p) {
  // be16 returns an unsigned 32-bit value, so the shift cannot overflow a signed int. The bytes 00
  // 00 01 E0 give 480.
  return be16(p) << 16 | be16(p + 2);
}

const unsigned char* bytes_of(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

// libsndfile reads the sound through these, from a ByteSource: a file piece by piece, bytes in place.
struct SourceCursor {
  // Not owned: the source has to outlive the cursor.
  ByteSource* source;
  sf_count_t at = 0;
};

sf_count_t cursor_length(void* user) {
  return sf_count_t(static_cast<SourceCursor*>(user)->source->size());
}

sf_count_t cursor_seek(sf_count_t offset, int whence, void* user) {
  auto& c = *static_cast<SourceCursor*>(user);
  const sf_count_t base = whence == SEEK_CUR ? c.at : whence == SEEK_END ? cursor_length(user) : 0;
  // A target before the start is refused and the position stays. One past the end is accepted, and
  // cursor_read then gives 0. With 100 bytes, -8 from SEEK_END lands on 92.
  if (base + offset < 0) return -1;
  c.at = base + offset;
  return c.at;
}

sf_count_t cursor_read(void* out, sf_count_t count, void* user) {
  auto& c = *static_cast<SourceCursor*>(user);
  const sf_count_t size = cursor_length(user);
  if (count <= 0 || c.at >= size) return 0;
  // At 92 of 100 bytes, a request for 16 is cut to 8.
  const sf_count_t n = std::min(count, size - c.at);
  // A failed read looks like the end of the data to libsndfile, and the position does not move.
  if (!c.source->read(std::uint64_t(c.at), std::size_t(n), static_cast<unsigned char*>(out))) return 0;
  c.at += n;
  return n;
}

sf_count_t cursor_write(const void*, sf_count_t, void*) {
  // SF_VIRTUAL_IO has a slot for writing, but the sound is opened with SFM_READ, so nothing is
  // taken.
  return 0;
}

sf_count_t cursor_tell(void* user) {
  return static_cast<SourceCursor*>(user)->at;
}

struct SoundFileCloser {
  void operator()(SNDFILE* f) const { sf_close(f); }
};

// Frames read at a time: 16,384 frames of two channels are 128 KiB of floats.
constexpr sf_count_t kFramesPerRead = 16384;

// Lets the string_view overloads share the ByteSource code. It refers to the caller's bytes
// without copying them, so they must outlive it and any pointer from view.
class MemorySource : public ByteSource {
 public:
  explicit MemorySource(std::string_view bytes) : bytes_(bytes) {}
  std::uint64_t size() const override { return bytes_.size(); }
  bool read(std::uint64_t at, std::size_t n, unsigned char* out) override {
    // Subtracting instead of adding keeps a huge `at` or `n` from wrapping round. With 10 bytes, 4
    // from offset 8 are refused because just 2 remain.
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
  // Seven bits per byte, highest first, with the top bit set on all but the last: 81 48 gives 1 *
  // 128 + 72 = 200. `p` moves past what was read, and a fourth byte that still asks for more is
  // refused.
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) {
    if (p >= end) return std::nullopt;
    const unsigned char b = *p++;
    v = v << 7 | (b & 0x7F);
    if (!(b & 0x80)) return v;
  }
  return std::nullopt;
}

// A note in absolute ticks, before it is scaled to the picture.
struct RawNote {
  std::uint64_t start;
  std::uint64_t end;
  std::uint8_t pitch;
};

// Walks one track's events and appends its notes in the order they end. On false, `notes` may
// already hold some of them, so the caller drops the whole result.
bool read_track(const unsigned char* p, const unsigned char* end, std::vector<RawNote>& notes,
                std::uint64_t& last_tick) {
  std::uint64_t tick = 0;
  unsigned status = 0;
  // Start ticks of sounding notes per channel and pitch (a note struck again ends the earlier one).
  std::array<std::int64_t, 16 * 128> on{};
  // -1 marks a silent pitch, since 0 is a valid start tick.
  on.fill(-1);
  auto finish = [&](unsigned channel, unsigned pitch) {
    auto& start = on[channel * 128 + pitch];
    // Ending a pitch that is not sounding adds nothing, so stray note-offs are harmless.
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
    // A byte below 0x80 is already data: the last channel status applies again and `p` stays put.
    // After 90 3C 64, a delta followed by 3C 00 is thus another 90 event, with velocity 0.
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
      // Compared with what is left before `p` moves, so a false length cannot carry it beyond the
      // track.
      if (!length || *length > std::uint64_t(end - p)) return false;
      p += *length;
      if (type == 0x2F) ended = true;
      // Meta and system exclusive events cancel running status; the next channel event must bring
      // its own status byte.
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
    // Program change and channel pressure carry one data byte, the other channel messages two.
    const int data_bytes = (kind == 0xC0 || kind == 0xD0) ? 1 : 2;
    if (end - p < data_bytes) return false;
    // Data bytes stay below 0x80, which also keeps the pitch within its 128 slots of `on`.
    for (int i = 0; i < data_bytes; ++i)
      if (p[i] & 0x80) return false;
    const unsigned pitch = p[0];
    const unsigned velocity = data_bytes == 2 ? p[1] : 0;
    p += data_bytes;
    // A note-on with velocity 0 is a note-off by the MIDI convention and falls to the branch
    // below.
    if (kind == 0x90 && velocity > 0) {
      finish(channel, pitch);
      on[channel * 128 + pitch] = std::int64_t(tick);
    } else if (kind == 0x80 || kind == 0x90) {
      finish(channel, pitch);
    }
  }
  // Notes never switched off end at the track's last tick.
  for (unsigned c = 0; c < 16; ++c)
    for (unsigned n = 0; n < 128; ++n) finish(c, n);
  last_tick = std::max(last_tick, tick);
  return true;
}

}  // namespace

std::optional<WaveSummary> read_wav_summary(ByteSource& source) {
  SF_VIRTUAL_IO io{cursor_length, cursor_seek, cursor_read, cursor_write, cursor_tell};
  // Declared before `file`, so it is destroyed after it: libsndfile keeps this address until
  // sf_close.
  SourceCursor cursor{&source};
  SF_INFO info{};
  std::unique_ptr<SNDFILE, SoundFileCloser> file;
  {
    // Covers just the open call; the long decoding below runs without the lock.
    const std::lock_guard lock(sndfile_open_lock());
    file.reset(sf_open_virtual(&io, SFM_READ, &info, &cursor));
  }
  // Also guards the division by the sample rate and the buffer size below.
  if (!file || info.channels < 1 || info.samplerate < 1 || info.frames < 0) return std::nullopt;
  const auto frames = std::uint64_t(info.frames);
  const auto channels = std::size_t(info.channels);
  WaveSummary w;
  w.seconds = double(frames) / info.samplerate;
  w.peaks.assign(kWavePoints, 0);
  // An empty sound is valid: zero seconds and a flat row of peaks.
  if (frames == 0) return w;
  // Each frame's loudest sample goes to its column's peak; a sound shorter than the picture is wide keeps
  // each frame's, and a column then shows the frame it falls on.
  const bool short_sound = frames < kWavePoints;
  std::vector<float> peaks(short_sound ? std::size_t(frames) : kWavePoints, 0.0f);
  std::vector<float> buffer(std::size_t(kFramesPerRead) * channels);
  std::size_t col = 0;
  std::uint64_t col_end = short_sound ? 1 : frames / kWavePoints;  // where the next column begins
  std::uint64_t at = 0;
  while (at < frames) {
    // Counts frames, not samples, which is why the buffer holds kFramesPerRead times the channels.
    const sf_count_t got = sf_readf_float(file.get(), buffer.data(), kFramesPerRead);
    if (got <= 0) return std::nullopt;  // the file holds fewer frames than its header says
    for (sf_count_t f = 0; f < got && at < frames; ++f, ++at) {
      if (at >= col_end) {
        ++col;
        // Multiplying before dividing spreads the remainder over the columns. Were there 4 columns
        // for 10 frames, they would end at 2, 5, 7 and 10. The last edge equals `frames`, so `col`
        // stays within `peaks`.
        col_end = short_sound ? at + 1 : frames * (col + 1) / kWavePoints;
      }
      const float* frame = buffer.data() + std::size_t(f) * channels;
      float& peak = peaks[col];
      for (std::size_t c = 0; c < channels; ++c) {
        // NaN and infinities in a float file are damage, not loudness.
        const float v = std::abs(frame[c]);
        if (v > peak && v <= 1.0e30f) peak = v;
      }
    }
  }
  for (std::size_t c = 0; c < kWavePoints; ++c) {
    // A short sound is stretched: 3 frames over 6 columns would show frames 0, 0, 1, 1, 2, 2.
    const float peak = short_sound ? peaks[std::size_t(frames * c / kWavePoints)] : peaks[c];
    // Full scale is 1.0, so 0.5 becomes 50; louder float samples are capped at 100.
    w.peaks[c] = std::uint8_t(std::lround(std::min(peak, 1.0f) * 100));
  }
  return w;
}

std::optional<WaveSummary> read_wav_summary(std::string_view text) {
  MemorySource source(text);
  return read_wav_summary(source);
}

std::optional<RollSummary> read_midi_summary(std::string_view text) {
  const unsigned char* b = bytes_of(text);
  const std::uint64_t size = text.size();
  // 14 bytes are the 8-byte chunk head and the 6 header bytes read below; the check also keeps
  // `size - 8` from wrapping.
  if (size < 14 || std::memcmp(b, "MThd", 4) != 0) return std::nullopt;
  const std::uint64_t header = be32(b + 4);
  if (header < 6 || header > size - 8) return std::nullopt;
  const std::uint32_t format = be16(b + 8);
  const std::uint32_t tracks = be16(b + 10);
  const std::uint32_t division = be16(b + 12);
  // Takes format 0 with its single track and format 1; independent sequences (format 2) are
  // refused. The division is not used further, because the picture is scaled by ticks, not by
  // time.
  if (format > 1 || tracks == 0 || (format == 0 && tracks != 1) || division == 0) return std::nullopt;
  std::vector<RawNote> notes;
  std::uint64_t last_tick = 0;
  std::uint32_t seen = 0;
  std::uint64_t at = 8 + header;
  while (at + 8 <= size && seen < tracks) {
    const unsigned char* chunk = b + at;
    const std::uint64_t length = be32(chunk + 4);
    if (length > size - at - 8) return std::nullopt;
    // Chunks of another kind are skipped by their length and do not count as tracks.
    if (std::memcmp(chunk, "MTrk", 4) == 0) {
      if (!read_track(chunk + 8, chunk + 8 + length, notes, last_tick)) return std::nullopt;
      ++seen;
    }
    at += 8 + length;
  }
  if (seen != tracks || notes.empty()) return std::nullopt;
  // Tracks were appended one after another, so the notes need ordering before the cut, which then
  // keeps the earliest starts.
  std::ranges::stable_sort(notes, {}, &RawNote::start);
  if (notes.size() > kMaxRollNotes) notes.resize(kMaxRollNotes);
  // At least 1, so that notes all at tick 0 do not divide by zero.
  const std::uint64_t span = std::max<std::uint64_t>(last_tick, 1);
  RollSummary roll;
  roll.notes.reserve(notes.size());
  auto scale = [&](std::uint64_t t) { return std::uint16_t(std::min<std::uint64_t>(1000, t * 1000 / span)); };
  for (const auto& n : notes) {
    const auto start = scale(n.start);
    // Start and length are thousandths of the span: with 1920 ticks, a note from 480 to 960
    // becomes start 250, length 250. Very short notes keep a length of 1 so that they stay
    // visible.
    roll.notes.push_back({start, std::uint16_t(std::max<int>(1, scale(n.end) - start)), n.pitch});
  }
  return roll;
}

std::optional<SoundSummary> read_sound_summary(ByteSource& source) {
  unsigned char magic[4];
  if (source.size() < 4 || !source.read(0, 4, magic)) return std::nullopt;
  if (std::memcmp(magic, "MThd", 4) == 0) {
    // Checked before the allocation, as the whole file goes into memory.
    if (source.size() > kMaxMidiBytes) return std::nullopt;
    std::string bytes(std::size_t(source.size()), '\0');
    if (!source.read(0, bytes.size(), reinterpret_cast<unsigned char*>(bytes.data()))) return std::nullopt;
    if (auto roll = read_midi_summary(bytes)) return SoundSummary(std::move(*roll));
    // A broken MIDI file is not tried as audio.
    return std::nullopt;
  }
  if (auto wave = read_wav_summary(source)) return SoundSummary(std::move(*wave));
  return std::nullopt;
}

std::optional<SoundSummary> read_sound_summary(std::string_view bytes) {
  MemorySource source(bytes);
  return read_sound_summary(source);
}

std::string summary_json(const SoundSummary& summary) {
  std::string out;
  if (const auto* wave = std::get_if<WaveSummary>(&summary)) {
    // Doubled braces are fmt's escape for single ones. The closing text below is appended without
    // fmt, so there both braces count: {"wave":{"seconds":1.500,"peaks":[0,50]}}.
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
