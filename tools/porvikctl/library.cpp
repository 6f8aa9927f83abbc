// `porvikctl packs`, `porvikctl keep PACK on|off` and `porvikctl move FOLDER`: which packs this
// computer keeps, and where the library lies.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <future>
#include <mutex>
#include <string>

#include "commands.h"
#include "core.h"
#include "texts.h"

namespace porvik::cli {

namespace {

// A field that is missing, or stored as a signed integer, fraction or text, counts as 0, so a
// report line can be printed from an incomplete answer.
std::uint64_t count(const Json& o, const char* key) {
  const auto it = o.find(key);
  return it != o.end() && it->is_number_unsigned() ? it->get<std::uint64_t>() : 0;
}

}  // namespace

int run_packs() {
  auto core = Core::start([](std::string_view, const Json&) {});
  if (!core) {
    std::fprintf(stderr, "%s\n", core.error().c_str());
    return kExitStartup;
  }
  const auto packs = (*core)->call_value("library_packs");
  if (!packs) {
    std::fprintf(stderr, "%s\n", packs.error().c_str());
    return kExitFailed;
  }
  if (packs->empty()) {
    std::puts("No packs yet: sync first (porvikctl sync).");
    return kExitOk;
  }
  std::printf("%-20s %-4s %10s %10s %16s\n", "PACK", "KEEP", "FILES", "SIZE", "ON THIS COMPUTER");
  // A pack whose entry has no keep field is listed as on.
  for (const auto& pack : *packs) {
    std::printf("%-20s %-4s %10llu %10s %16s\n", pack.value("code", std::string()).c_str(),
                pack.value("keep", true) ? "on" : "off",
                static_cast<unsigned long long>(count(pack, "files")),
                space_text(count(pack, "bytes")).c_str(), space_text(count(pack, "localBytes")).c_str());
  }
  return kExitOk;
}

// Keeping a pack fetches nothing here. Dropping one has two outcomes: pending means a running sync
// defers the removal, so no figures are printed; otherwise the files are gone already and the
// answer carries their count and size.
int run_keep(const std::string& pack, bool keep) {
  auto core = Core::start([](std::string_view, const Json&) {});
  if (!core) {
    std::fprintf(stderr, "%s\n", core.error().c_str());
    return kExitStartup;
  }
  Json args = Json::object();
  args["pack"] = pack;
  args["keep"] = keep;
  const auto change = (*core)->call_value("set_pack_kept", args);
  if (!change) {
    std::fprintf(stderr, "%s\n", change.error().c_str());
    return kExitFailed;
  }
  if (keep) {
    std::printf("%s is kept on this computer: its sounds come with the next sync.\n", pack.c_str());
  } else if (change->value("pending", false)) {
    std::printf("%s is no longer kept here. A sync is running: its files go at the next sync.\n",
                pack.c_str());
  } else {
    std::printf("%s is no longer kept here: %llu files removed, %s freed.\n", pack.c_str(),
                static_cast<unsigned long long>(count(*change, "removedFiles")),
                space_text(count(*change, "freedBytes")).c_str());
  }
  return kExitOk;
}

int run_move(const std::string& folder) {
  // The event sink uses both variables from whatever thread sends the event, so they are declared
  // before the core, which must be destroyed first.
  std::mutex mutex;
  // All bits set is no percentage from 0 to 100, so the first event is drawn even at 0.
  std::uint64_t shown = ~std::uint64_t{0};  // the hundredth of the move last shown
  auto core = Core::start([&](std::string_view event, const Json& payload) {
    if (event != "move-progress") return;
    // With 300 files, 1 and 2 done both give 0 and are drawn once, and 3 done gives 1. A move of
    // no files counts as 100, which avoids dividing by zero.
    const auto done = count(payload, "filesDone"), total = count(payload, "filesTotal");
    // At most a hundred redraws, however many files.
    const auto hundredth = total ? done * 100 / total : 100;
    std::lock_guard lock(mutex);
    if (hundredth == shown) return;
    shown = hundredth;
    // The carriage return without a line break makes each update overwrite the last.
    std::fprintf(stderr, "\rMoving %llu of %llu files", static_cast<unsigned long long>(done),
                 static_cast<unsigned long long>(total));
  });
  if (!core) {
    std::fprintf(stderr, "%s\n", core.error().c_str());
    return kExitStartup;
  }
  // Ctrl+C stops the move; the next move or sync carries on where it stopped.
  Json args = Json::object();
  args["folder"] = folder;
  const CommandResult result = (*core)->call_stoppable("move_library", args, "cancel_move");
  // Ends the progress line, so what follows starts on a fresh one.
  std::fputc('\n', stderr);
  if (!result) {
    std::fprintf(stderr, "%s\n", result.error().c_str());
    return kExitFailed;
  }
  const Json moved = result->value();
  std::printf("Moved %llu files (%s) to %s.\n", static_cast<unsigned long long>(count(moved, "moved")),
              space_text(count(moved, "bytes")).c_str(), folder.c_str());
  // A move can succeed and still leave files behind; those are listed and turn the exit status
  // into 1. A missing or empty list means none.
  const auto failed = moved.find("failed");
  const bool any_failed = failed != moved.end() && failed->is_array() && !failed->empty();
  if (any_failed) {
    std::puts("Left where they were:");
    for (const auto& line : *failed) std::printf("  %s\n", line.get<std::string>().c_str());
  }
  return any_failed ? kExitFailed : kExitOk;
}

}  // namespace porvik::cli
