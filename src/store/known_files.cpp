#include "store/known_files.h"

#include <algorithm>
#include <stdexcept>

#include "common/parallel.h"

namespace porvik {

namespace {

// Rows are looked at in runs of this many, each run on one thread with its own open folder: rows
// come in the order their files were written, so a run mostly stays in one or two folders.
constexpr std::size_t kLookRun = 512;
// The looks are system calls that wait on the disk when its entries are not cached; a few at once
// keep a cold disk busy without crowding a small machine.
constexpr std::size_t kLookThreads = 4;

}  // namespace

void KnownFiles::add(std::string_view sample_id, std::string_view sha256, std::string_view local_path) {
  const auto id = text_.keep(sample_id);
  if (!by_id_.insert(id, static_cast<std::uint32_t>(rows_.size())).second) return;
  rows_.push_back(KnownFile{id, text_.keep(sha256), text_.keep(local_path), std::nullopt, std::nullopt});
}

const KnownFile* KnownFiles::find(std::string_view sample_id) const {
  const auto at = by_id_.find(sample_id);
  return at ? &rows_[*at] : nullptr;
}

KnownFile* KnownFiles::find(std::string_view sample_id) {
  const auto at = by_id_.find(sample_id);
  return at ? &rows_[*at] : nullptr;
}

const KnownFile& KnownFiles::at(std::string_view sample_id) const {
  const KnownFile* row = find(sample_id);
  if (!row) throw std::out_of_range("no row for this sample id");
  return *row;
}

void take_looks(KnownFiles& known) {
  const std::span<KnownFile> rows = known.rows();
  const std::size_t runs = (rows.size() + kLookRun - 1) / kLookRun;
  run_parallel(
      runs, kLookThreads,
      [&](std::size_t run) {
        FileStamper stamper;
        for (auto& row : rows.subspan(run * kLookRun, std::min(kLookRun, rows.size() - run * kLookRun))) {
          row.look = stamper.stamp(row.local_path);
        }
        return true;
      },
      [](std::size_t, bool) {});
  known.set_looked();
}

}  // namespace porvik
