/*
 * Decodes sound files into interleaved floats and encodes such floats as WAV, working on memory
 * through libsndfile's virtual I/O. read_audio loads the file and passes its bytes to
 * read_audio_bytes, which opens them and leaves the header checks and decoding to read_all;
 * wav_bytes runs the opposite way into a growing buffer. Both opens share one lock, while decoding
 * and encoding run outside it. libsndfile keeps the address of the MemoryFile, so that object must
 * outlive the handle.
 */
#include "match/audio.h"

#include <fmt/format.h>
#include <sndfile.h>

#include <cstring>
#include <memory>
#include <utility>

#include "common/sndfile_lock.h"
#include "platform/files.h"

namespace porvik::match {

// Stops the build if the number written out in the header ever differs from libsndfile's.
static_assert(kPcm16 == SF_FORMAT_PCM_16);

namespace {

// libsndfile's virtual I/O over a string: reading from given bytes, writing into a growing buffer.
struct MemoryFile {
  std::string bytes;
  // Offset of the next read or write. It may pass the end: a read there gives 0, and a write first
  // fills the gap with zero bytes.
  sf_count_t at = 0;
};

sf_count_t mem_length(void* user) {
  return sf_count_t(static_cast<MemoryFile*>(user)->bytes.size());
}

// SEEK_SET leaves the base at 0. In 100 bytes, SEEK_END with -8 lands on 92; a target before the
// start returns -1 and leaves the position alone.
sf_count_t mem_seek(sf_count_t offset, int whence, void* user) {
  auto& f = *static_cast<MemoryFile*>(user);
  sf_count_t base = 0;
  if (whence == SEEK_CUR) base = f.at;
  if (whence == SEEK_END) base = sf_count_t(f.bytes.size());
  if (base + offset < 0) return -1;
  f.at = base + offset;
  return f.at;
}

sf_count_t mem_read(void* out, sf_count_t count, void* user) {
  auto& f = *static_cast<MemoryFile*>(user);
  const sf_count_t size = sf_count_t(f.bytes.size());
  if (f.at >= size || count <= 0) return 0;
  const sf_count_t n = std::min(count, size - f.at);
  std::memcpy(out, f.bytes.data() + f.at, std::size_t(n));
  f.at += n;
  return n;
}

// Overwrites in place and grows only past the end, so rewriting the header at close keeps the
// samples behind it.
sf_count_t mem_write(const void* in, sf_count_t count, void* user) {
  auto& f = *static_cast<MemoryFile*>(user);
  if (count <= 0) return 0;
  const std::size_t end = std::size_t(f.at + count);
  if (end > f.bytes.size()) f.bytes.resize(end);
  std::memcpy(f.bytes.data() + f.at, in, std::size_t(count));
  f.at += count;
  return count;
}

sf_count_t mem_tell(void* user) {
  return static_cast<MemoryFile*>(user)->at;
}

SF_VIRTUAL_IO memory_io() {
  return {mem_length, mem_seek, mem_read, mem_write, mem_tell};
}

struct Closer {
  void operator()(SNDFILE* f) const { sf_close(f); }
};
using SoundFile = std::unique_ptr<SNDFILE, Closer>;

// Takes ownership of `raw` at once, so every return closes it.
[[nodiscard]] std::expected<Audio, std::string> read_all(SNDFILE* raw, const SF_INFO& info) {
  SoundFile file(raw);
  if (info.channels < 1 || info.samplerate < 1 || info.frames < 0)
    return std::unexpected(std::string("the file holds no sound"));
  if (info.frames > sf_count_t(1) << 31) return std::unexpected(std::string("the sound is too long"));
  Audio audio;
  audio.channels = info.channels;
  audio.sample_rate = info.samplerate;
  audio.subtype = info.format & SF_FORMAT_SUBMASK;
  // libsndfile counts frames here, the vector single samples: 1000 stereo frames need 2000 floats.
  audio.samples.resize(std::size_t(info.frames) * std::size_t(info.channels));
  const sf_count_t got = sf_readf_float(file.get(), audio.samples.data(), info.frames);
  if (got != info.frames)
    return std::unexpected(fmt::format("the file ends early ({})", sf_strerror(file.get())));
  return audio;
}

}  // namespace

std::expected<Audio, std::string> read_audio(const std::filesystem::path& file) {
  // Read through our own open, so a path that is not plain text on Windows opens too.
  auto bytes = read_file(file);
  if (!bytes) return std::unexpected(bytes.error());
  return read_audio_bytes(std::move(*bytes));
}

std::expected<Audio, std::string> read_audio_bytes(std::string bytes) {
  MemoryFile memory{std::move(bytes)};
  auto io = memory_io();
  SF_INFO info{};
  SNDFILE* raw = nullptr;
  {
    // Held through sf_strerror(nullptr) too, because that reads the error of a failed open from
    // state shared by the whole library.
    const std::lock_guard lock(sndfile_open_lock());
    raw = sf_open_virtual(&io, SFM_READ, &info, &memory);
    if (!raw) return std::unexpected(fmt::format("the sound cannot be read ({})", sf_strerror(nullptr)));
  }
  return read_all(raw, info);
}

std::expected<std::string, std::string> wav_bytes(const Audio& audio) {
  int subtype = audio.subtype;
  SF_INFO info{};
  info.channels = audio.channels;
  info.samplerate = audio.sample_rate;
  info.format = SF_FORMAT_WAV | subtype;
  if (!sf_format_check(&info)) info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
  MemoryFile memory;
  auto io = memory_io();
  // Declared after `memory` so it is destroyed first: closing may still write into that buffer.
  SoundFile file;
  {
    const std::lock_guard lock(sndfile_open_lock());
    file.reset(sf_open_virtual(&io, SFM_WRITE, &info, &memory));
    if (!file) return std::unexpected(fmt::format("the copy cannot be written ({})", sf_strerror(nullptr)));
  }
  // Without clipping, a float beyond full scale can wrap round to the opposite sign when converted
  // to integer PCM.
  sf_command(file.get(), SFC_SET_CLIPPING, nullptr, SF_TRUE);
  const auto frames = sf_count_t(audio.frames());
  if (sf_writef_float(file.get(), audio.samples.data(), frames) != frames)
    return std::unexpected(fmt::format("the copy cannot be written ({})", sf_strerror(file.get())));
  file.reset();  // closing writes the header's sizes
  return std::move(memory.bytes);
}

}  // namespace porvik::match
