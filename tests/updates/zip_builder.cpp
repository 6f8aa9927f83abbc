/*
 * Builds ZIP archives in memory in two ways. make_zip leaves the format to libzip and reads the
 * finished bytes back from a memory buffer. make_zip_claiming writes the headers field by field
 * through put, because its stated size has to differ from what the data really holds.
 */
#include "updates/zip_builder.h"

#include <zip.h>

#include <stdexcept>

namespace porvik::test {

std::string make_zip(const std::vector<ZipEntry>& entries) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  if (!buffer) throw std::runtime_error("zip_source_buffer_create failed");
  // zip_close gives up the archive's reference to the buffer; this second one keeps the bytes
  // readable until zip_source_free below.
  zip_source_keep(buffer);
  zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
  if (!archive) throw std::runtime_error("zip_open_from_source failed");

  for (const auto& entry : entries) {
    zip_int64_t index = -1;
    // A name ending in a slash becomes a folder entry, and its content is ignored.
    if (!entry.name.empty() && entry.name.back() == '/') {
      index = zip_dir_add(archive, entry.name.c_str(), ZIP_FL_ENC_UTF_8);
    } else {
      // The last argument, 0, leaves the memory with the caller. libzip reads it only in
      // zip_close, so entries has to stay unchanged until then.
      zip_source_t* data = zip_source_buffer(archive, entry.content.data(), entry.content.size(), 0);
      index = zip_file_add(archive, entry.name.c_str(), data, ZIP_FL_ENC_UTF_8);
    }
    if (index < 0)
      throw std::runtime_error(std::string("cannot add ") + entry.name + ": " + zip_strerror(archive));
    // Unix mode bits sit in the upper half of the attributes: 0100755 is 0x81ED and is stored as
    // 0x81ED0000.
    zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                     static_cast<zip_uint32_t>(entry.mode) << 16);
  }
  if (zip_close(archive) != 0) throw std::runtime_error("zip_close failed");

  zip_source_open(buffer);
  zip_source_seek(buffer, 0, SEEK_END);
  const zip_int64_t size = zip_source_tell(buffer);
  zip_source_seek(buffer, 0, SEEK_SET);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  zip_source_read(buffer, bytes.data(), bytes.size());
  zip_source_close(buffer);
  zip_source_free(buffer);
  return bytes;
}

namespace {

// Lowest byte first, as ZIP stores numbers: put(out, 45, 2) appends 2D 00.
void put(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

}  // namespace

std::string make_zip_claiming(const std::string& name, std::uint64_t claimed) {
  // The explicit length keeps the second byte, a NUL that would otherwise end the string.
  const std::string data("\x03\x00", 2);  // an empty deflate stream; its CRC-32 is 0
  std::string extra;  // ZIP64: the real sizes live here, the headers' own fields say 0xFFFFFFFF
  put(extra, 0x0001, 2);
  // The length of what follows: two sizes of 8 bytes, the inflated one first.
  put(extra, 16, 2);
  put(extra, claimed, 8);
  put(extra, data.size(), 8);
  std::string local;
  put(local, 0x04034b50, 4);
  put(local, 45, 2);  // version needed: ZIP64
  put(local, 0, 2);   // flags
  put(local, 8, 2);   // deflate
  put(local, 0, 4);   // time and date
  put(local, 0, 4);   // CRC-32
  put(local, 0xFFFFFFFF, 4);
  put(local, 0xFFFFFFFF, 4);
  put(local, name.size(), 2);
  put(local, extra.size(), 2);
  local += name + extra + data;
  std::string central;
  put(central, 0x02014b50, 4);
  put(central, 45, 2);
  put(central, 45, 2);
  put(central, 0, 2);
  put(central, 8, 2);
  put(central, 0, 4);
  put(central, 0, 4);
  put(central, 0xFFFFFFFF, 4);
  put(central, 0xFFFFFFFF, 4);
  put(central, name.size(), 2);
  put(central, extra.size(), 2);
  put(central, 0, 2);  // comment length
  put(central, 0, 2);  // disk
  put(central, 0, 2);  // internal attributes
  put(central, 0, 4);  // external attributes
  // Zero, because the local header opens the archive.
  put(central, 0, 4);  // offset of the local header
  central += name + extra;
  std::string end;
  put(end, 0x06054b50, 4);
  put(end, 0, 4);  // disks
  put(end, 1, 2);
  put(end, 1, 2);
  put(end, central.size(), 4);
  // The central directory starts right after the local part. For a name of one letter that is 30 +
  // 1 + 20 + 2 = 53: fixed header, name, extra field and data.
  put(end, local.size(), 4);
  put(end, 0, 2);
  return local + central + end;
}

}  // namespace porvik::test
