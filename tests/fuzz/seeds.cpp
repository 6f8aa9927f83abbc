// fuzz_seeds FOLDER: writes the binary seeds of the fuzz targets into FOLDER/<target>/, made with the
// tests' own builders (WAV and MIDI files, ZIP archives, minisign keys and signatures made by the
// real minisign program). The text seeds are in tests/fuzz/seeds/, taken from the tests' tables.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "crypto/minisign_tool.h"
#include "support/sound_files.h"
#include "updates/zip_builder.h"

namespace fs = std::filesystem;
using namespace porvik::test;

namespace {

// Each seed is named after its place in the list, so a new one put in the middle renames those
// behind it. A file of the same name is overwritten, but a higher number left by an earlier,
// longer list stays in the folder.
void write_seeds(const fs::path& folder, const std::vector<std::string>& seeds) {
  fs::create_directories(folder);
  for (std::size_t i = 0; i < seeds.size(); ++i) {
    std::ofstream(folder / ("seed-" + std::to_string(i)), std::ios::binary) << seeds[i];
  }
}

std::vector<std::string> sounds() {
  std::vector<std::string> out;
  for (const WavSpec spec :
       {WavSpec{1, 44100, 16}, WavSpec{2, 48000, 24}, WavSpec{2, 44100, 32}, WavSpec{1, 44100, 32, true},
        WavSpec{2, 96000, 24, false, true}, WavSpec{1, 44100, 32, true, true}}) {
    out.push_back(make_wav(spec, 64));
  }
  const WavSpec spec{1, 8000, 16};
  // One sample body serves the odd layouts below: 16 mono samples, each at a quarter of full
  // scale.
  const std::string data = riff_chunk("data", samples(spec, 16, [](auto) { return 0.25; }));
  // A three-byte LIST chunk comes before the format, so a reader has to step over a chunk of odd
  // length to reach "fmt ".
  out.push_back(riff_wave(riff_chunk("LIST", "abc") + fmt_chunk(spec) + data));
  out.push_back(riff_wave(fmt_chunk(spec) + riff_chunk("data", "")));
  out.push_back(make_midi({{0, 96, 60}, {96, 96, 64}, {192, 192, 67}}, 384));
  // Each piece starts with a zero byte, so its length is passed along; read as a C string it would
  // be empty. The tempo bytes 07 A1 20 are 500,000 µs a beat, which is 120 BPM, and a short
  // system-exclusive event follows.
  const std::string tempo = std::string("\x00\xFF\x51\x03\x07\xA1\x20", 7) +
                            std::string("\x00\xF0\x02\x7E\xF7", 5) + std::string("\x00\xFF\x2F\x00", 4);
  // Note 48 on the first channel is released after 0x60 = 96 ticks. Note 64 on the second channel
  // has no note-off and is still sounding when the track ends.
  const std::string notes = std::string("\x00\x90\x30\x40", 4) + std::string("\x60\x80\x30\x00", 4) +
                            std::string("\x00\x91\x40\x40", 4) + std::string("\x60\xFF\x2F\x00", 4);
  out.push_back(midi_header(1, 2) + midi_track(tempo) + midi_track(notes));
  // The literal is split before "abc" because a hex escape takes every hex digit that follows it,
  // and a, b and c are hex digits. The length is 4 + 4 + 3 + 4 = 15 bytes.
  out.push_back(midi_header(0, 1) + midi_track(std::string("\x00\x90\x3C\x40\x00\xFF\x01\x03"
                                                           "abc\x00\xFF\x2F\x00",
                                                           15)));
  return out;
}

std::vector<std::string> archives() {
  // The octal modes are Unix ones: 0100755 is an executable file, 040755 a folder and 0120777 a
  // symbolic link, whose target is the member's content. The "../evil" member stands behind an
  // ordinary one.
  return {
      make_zip({{"porvik", "#!/bin/sh\n", 0100755},
                {"resources/", "", 040755},
                {"resources/page.txt", "page"},
                {"lib/deep/x.bin", std::string("\0\1\2", 3)}}),
      make_zip({{"readme.txt", "r"}, {"sub/Setup.EXE", "MZ..."}, {"other.msi", "x"}}),
      make_zip({{"first.txt", "written first?"}, {"../evil", "x"}}),
      make_zip({{"link", "/etc/passwd", 0120777}}),
      make_zip({{"dup1", "1"}, {"dup2", "2"}}),
      make_zip_claiming("Setup.exe", 0),
      make_zip_claiming("Setup.exe", std::uint64_t{1} << 40),
  };
}

std::vector<std::string> signatures(const fs::path& scratch) {
  const MinisignTool tool(scratch);
  const auto keys = tool.generate("fuzz");
  const fs::path file = scratch / "release.zip";
  const std::string data = "the release";
  // The temporary stream closes at the end of this statement, so the whole file is on disk before
  // it is signed below.
  std::ofstream(file, std::ios::binary) << data;
  const std::string key = keys.public_key_text();
  // The NUL bytes are the separators at which the minisign target splits its input. In the last
  // seed the signature belongs to "the release" but travels with "other data", so it parses and
  // must not verify.
  return {
      key + '\0' + tool.sign(keys, file) + '\0' + data,
      key + '\0' + tool.sign(keys, file, "porvik 0.3.0", /*legacy=*/true) + '\0' + data,
      key + '\0' + tool.sign(keys, file, "trusted") + '\0' + "other data",
  };
}

std::vector<std::string> registry_values() {
  // The registry target takes the first byte modulo 7 as an index into its table of types, so 4
  // gives a DWord. 4294967295 is the largest 32-bit number and 4294967296 is one too many.
  auto typed = [](std::uint8_t type, std::string content) { return std::string(1, char(type)) + content; };
  // The type byte picks None, String, ExpandString, Binary, DWord, MultiString, QWord in that order.
  return {typed(1, "1.2.3"),
          typed(2, "%ProgramFiles%\\Velmora"),
          typed(5, std::string("1.0\0second\0", 11)),
          typed(4, "4294967295"),
          typed(4, "4294967296"),
          typed(6, "18446744073709551615"),
          typed(3, std::string("\x01\x00\xFF", 3)),
          typed(1, std::string("c\0o\0m\0", 6))};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: fuzz_seeds FOLDER\n";
    return 2;
  }
  const fs::path out = argv[1];
  write_seeds(out / "sound_summary", sounds());
  write_seeds(out / "zip", archives());
  write_seeds(out / "registry", registry_values());
  const fs::path scratch = out / ".minisign";
  // Keys left by an interrupted run are cleared first, and the folder is removed again at the end
  // so that only seeds remain.
  fs::remove_all(scratch);
  fs::create_directories(scratch);
  write_seeds(out / "minisign", signatures(scratch));
  fs::remove_all(scratch);
  return 0;
}
