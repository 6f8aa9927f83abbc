// The Windows backends of the known folders, the temporary folder, child processes and files, and
// the command lines built as text arriving as the arguments they mean.
#include <windows.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/files_contract.h"
#include "platform/known_folders.h"
#include "platform/private_files.h"
#include "platform/process.h"
#include "plugins/installer_command.h"
#include "plugins/installer_run.h"

namespace porvik {
namespace {

namespace fs = std::filesystem;

// The folder of the running test program, where the helper print_arguments.exe is looked for. A
// null module means the program itself, and n does not count the terminating NUL.
fs::path own_folder() {
  wchar_t path[MAX_PATH];
  const DWORD n = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  return fs::path(std::wstring(path, n)).parent_path();
}

// cmd.exe ends its lines with CR LF; dropping each CR lets the expected texts be written with \n
// alone.
std::string without_cr(std::string text) {
  std::erase(text, '\r');
  return text;
}

TEST(WindowsKnownFolders, NameTheProfilesApplicationDataAndMusic) {
  const auto data = platform::user_data_base();
  const auto config = platform::user_config_base();
  const auto cache = platform::user_cache_base();
  ASSERT_TRUE(data) << data.error();
  ASSERT_TRUE(config) << config.error();
  ASSERT_TRUE(cache) << cache.error();
  EXPECT_EQ(*data, *config) << "settings and the library share the roaming folder";
  EXPECT_EQ(data->filename(), "Roaming");
  EXPECT_EQ(cache->filename(), "Local");
  EXPECT_EQ(data->parent_path(), cache->parent_path());
  EXPECT_TRUE(fs::is_directory(*data));

  const auto profile = platform::profile_folder();
  const auto music = platform::music_folder();
  ASSERT_TRUE(profile);
  ASSERT_TRUE(music);
  EXPECT_TRUE(profile->is_absolute());
  // Two levels up, as in C:\Users\name\AppData\Roaming, whose profile is C:\Users\name.
  EXPECT_EQ(data->parent_path().parent_path(), *profile);
  EXPECT_EQ(music->parent_path(), *profile);
}

TEST(WindowsTempFolder, UsesGetTempPath2WhereItExistsElseGetTempPath) {
  using GetTempPath2Fn = DWORD(WINAPI*)(DWORD, LPWSTR);
  // Looked up at run time because older systems lack the function, and a program that imported it
  // directly would not load there.
  const auto temp2 = reinterpret_cast<GetTempPath2Fn>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "GetTempPath2W")));
  wchar_t expected[MAX_PATH + 1];
  const DWORD n = temp2 ? temp2(MAX_PATH + 1, expected) : ::GetTempPathW(MAX_PATH + 1, expected);
  ASSERT_GT(n, 0u);
  if (!temp2) std::printf("GetTempPath2W is missing: the GetTempPathW fallback is in use\n");

  const fs::path temp = platform::temp_folder();
  EXPECT_EQ(temp, fs::path(std::wstring(expected, n)));
  EXPECT_TRUE(fs::is_directory(temp));
  EXPECT_EQ(platform::process_id(), ::GetCurrentProcessId());
}

TEST(WindowsProcess, CapturesBothOutputsAndTheExitCode) {
  // cmd.exe takes one blank after echo as the separator and prints the others, including those
  // before 1>&2. Three blanks in front and two behind thus arrive as two and two, which shows that
  // the capture trims nothing.
  auto run =
      platform::run_captured("cmd.exe", {"/c", "echo out-line& echo   Access denied  1>&2& exit /b 5"});
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(run->exit_code, 5);
  EXPECT_EQ(without_cr(run->out), "out-line\n");
  EXPECT_EQ(without_cr(run->err), "  Access denied  \n");
  // cmd.exe stands in for PowerShell: its outcome reads as the installer's would.
  EXPECT_EQ(installer_outcome(run->exit_code, run->err).error(), "The installer stopped: Access denied");

  // With no error text, the message falls back to the code. 1223 is Windows' ERROR_CANCELLED,
  // given when the user declines the elevation prompt. Exit codes are unsigned 32-bit numbers on
  // Windows, so -1 comes back as 0xFFFFFFFF and has to be read as signed.
  struct Case {
    const char* script;
    std::optional<std::string> outcome;  // nullopt: success
  } cases[] = {
      {"exit /b 0", std::nullopt},
      {"echo The operation was Canceled by the user 1>&2& exit /b 1223",
       "Windows didn't allow the installer to run."},
      {"exit /b 7", "The installer stopped (code 7)."},
      {"exit /b -1", "The installer stopped (code -1)."},
  };
  for (const auto& c : cases) {
    auto outcome = platform::run_captured("cmd.exe", {"/c", c.script});
    // A program that ran and failed is still a successful capture; only one that could not be run
    // is an error here.
    ASSERT_TRUE(outcome) << c.script << ": " << outcome.error();
    auto meaning = installer_outcome(outcome->exit_code, outcome->err);
    if (c.outcome) {
      ASSERT_FALSE(meaning) << c.script;
      EXPECT_EQ(meaning.error(), *c.outcome) << c.script;
    } else {
      EXPECT_TRUE(meaning) << c.script;
    }
  }
}

TEST(WindowsProcess, AMissingProgramIsTheSystemsReason) {
  auto run = platform::run_captured(own_folder() / "no-such-program.exe", {});
  ASSERT_FALSE(run);
  // Error 2 is ERROR_FILE_NOT_FOUND. Only the ending is compared, since the system's own wording
  // can vary with its language.
  EXPECT_TRUE(run.error().ends_with("(os error 2)")) << run.error();
}

TEST(WindowsProcess, ThePowerShellArgumentsArriveAsBuilt) {
  // A temporary folder of a user named O'Neil Zoë, with a blank in it.
  auto args = powershell_install_arguments("C:\\Users\\O'Neil Zo\xC3\xAB\\Temp\\velmora-reverb-42.exe");
  // Each of these is hard to pass in a single command line: an empty argument needs quotes to
  // exist at all, inner quotes need escaping, and a backslash before a closing quote has to be
  // doubled or it would escape that quote. The last path ends in a backslash but has no blank.
  // They are appended, so the script stays at args[5].
  args.insert(args.end(), {"", "say \"hi\"", "C:\\dir with space\\", "C:\\no\\space\\"});
  auto run = platform::run_captured(own_folder() / "print_arguments.exe", args);
  ASSERT_TRUE(run) << run.error();
  // The helper is expected to return the number of its arguments, so a split or lost one shows
  // even before the texts are compared.
  EXPECT_EQ(run->exit_code, static_cast<int>(args.size()));
  std::string expected;
  for (const auto& a : args) expected += a + "\n";
  EXPECT_EQ(without_cr(run->out), expected);
  // Inside PowerShell's single quotes a quote is written twice, hence O''Neil. -PassThru yields
  // the process object, without which the last statement would have no installer exit code to pass
  // on.
  EXPECT_EQ(args[5],
            "$p = Start-Process -FilePath 'C:\\Users\\O''Neil Zo\xC3\xAB\\Temp\\velmora-reverb-42.exe' "
            "-ArgumentList "
            "'/VERYSILENT','/SUPPRESSMSGBOXES','/NORESTART' -Verb RunAs -Wait -PassThru; exit $p.ExitCode");
}

TEST(WindowsProcess, ADetachedStartGetsItsArgumentsAsGiven) {
  const fs::path report =
      fs::temp_directory_path() / ("porvik-detached-" + std::to_string(::GetCurrentProcessId()));
  // A report left by an earlier process with the same id could already end in "end" and stop the
  // wait below at once.
  fs::remove(report);
  const std::vector<std::string> args{
      "--platform-to",        report.string(),          "two words", "", "say \"hi\"",
      "C:\\dir with space\\", "Zo\xC3\xAB \xE2\x80\xA6"};
  auto started = platform::start_detached(own_folder() / "print_arguments.exe", args);
  ASSERT_TRUE(started) << started.error();

  std::string text;
  // Nothing waits for a detached program, so the test polls for at most 1000 × 10 ms, ten seconds
  // of sleep. A missing file reads as empty text, and the final "end" line tells a complete report
  // from one still being written.
  for (int i = 0; i < 1000 && !text.ends_with("end\n"); ++i) {
    ::Sleep(10);
    text = read_file(report).value_or("");
  }
  std::string expected;
  for (const auto& a : args) expected += a + "\n";
  // The first two arguments are expected in the report as well. CRs are not removed here, so the
  // lines have to end in bare line feeds.
  EXPECT_EQ(text, expected + "end\n");
  fs::remove(report);

  // A program that cannot be started is reported by the call itself, although nobody waits for a
  // detached one.
  auto missing = platform::start_detached(own_folder() / "no-such-program.exe", {});
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().ends_with("(os error 2)")) << missing.error();
}

TEST(WindowsEnvironment, ReadsTheWideValueAsUtf8) {
  // Set but empty and not set are different answers, though GetEnvironmentVariableW returns 0 for
  // both and only the last error tells them apart. A lone surrogate such as D800 has no UTF-8
  // form, so that value reads as absent.
  struct Case {
    const wchar_t* value;  // nullptr: not set
    std::optional<std::string> expected;
  } cases[] = {
      {L"COMPUTER-Zo\u00EB \u2026", "COMPUTER-Zo\xC3\xAB \xE2\x80\xA6"},
      {L"", ""},
      {nullptr, std::nullopt},
      {L"half \xD800 pair", std::nullopt},  // not text
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(::SetEnvironmentVariableW(L"PORVIK_TEST_VARIABLE", c.value));
    EXPECT_EQ(platform::environment_variable("PORVIK_TEST_VARIABLE"), c.expected)
        << (c.expected ? *c.expected : "unset");
  }
  // Longer than the first buffer.
  const std::wstring long_value(5000, L'x');
  ASSERT_TRUE(::SetEnvironmentVariableW(L"PORVIK_TEST_VARIABLE", long_value.c_str()));
  EXPECT_EQ(platform::environment_variable("PORVIK_TEST_VARIABLE"), std::string(5000, 'x'));
  ::SetEnvironmentVariableW(L"PORVIK_TEST_VARIABLE", nullptr);
}

TEST(WindowsFiles, WritesAtomicallyAndReadsBack) {
  const fs::path file = platform::temp_folder() / ("porvik-files-" + std::to_string(::GetCurrentProcessId()));
  ASSERT_TRUE(write_file_atomic(file, "first"));
  // The second write replaces the first. The length of 8 is given because the text holds a NUL,
  // which has to survive both writing and reading.
  ASSERT_TRUE(write_file_atomic(file, std::string("second\0!", 8)));
  auto read = read_file(file);
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, std::string("second\0!", 8));
  fs::remove(file);
  EXPECT_FALSE(read_file(file));
  // A missing parent folder is an error; it is not created.
  EXPECT_FALSE(write_file_atomic(platform::temp_folder() / "no-such-folder" / "x", "y"));
}

TEST(WindowsFiles, WriteFlushAppendReplaceLookAndLock) {
  const fs::path folder =
      platform::temp_folder() / ("porvik-helpers-" + std::to_string(::GetCurrentProcessId()));
  fs::create_directories(folder);
  test::check_file_helpers(folder);
  std::error_code ignored;
  // With an error_code, remove_all reports a failure instead of throwing, so a failed clean-up
  // does not fail the test.
  fs::remove_all(folder, ignored);
}

TEST(WindowsFiles, AStamperLooksAsFileStampDoes) {
  const fs::path folder =
      platform::temp_folder() / ("porvik-stamper-" + std::to_string(::GetCurrentProcessId()));
  fs::create_directories(folder);
  test::check_file_stamper(folder);
  std::error_code ignored;
  fs::remove_all(folder, ignored);
}

// A downloaded installer is held from before its digest is taken until it has run: others may read
// it (the installer's own process must), but not write, rename or delete it.
TEST(WindowsFiles, AHeldInstallerCanBeReadButNotChangedRenamedOrDeleted) {
  auto folder = platform::PrivateFolder::create(platform::temp_folder(), "porvik-test-");
  ASSERT_TRUE(folder) << folder.error();
  const fs::path file = folder->path() / L"installer.exe";
  {
    auto created = platform::OwnedFile::create_new(file);
    ASSERT_TRUE(created) << created.error();
    ASSERT_TRUE(created->write("MZ the checked bytes"));
    // Closed before the file is opened as held, so that only the held handle is left to decide
    // what others may do.
    ASSERT_TRUE(created->close());
  }
  EXPECT_FALSE(platform::OwnedFile::create_new(file)) << "never over an existing file";

  auto held = platform::OwnedFile::open_held(file);
  ASSERT_TRUE(held) << held.error();
  // This open shares everything, so its own sharing mode cannot be the cause of the refusal; the
  // held handle is.
  const HANDLE writer =
      ::CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
  if (writer != INVALID_HANDLE_VALUE) ::CloseHandle(writer);
  // Deleting and renaming both need delete access, which the held handle does not share.
  EXPECT_FALSE(::DeleteFileW(file.c_str()));
  EXPECT_FALSE(::MoveFileW(file.c_str(), (folder->path() / L"other.exe").c_str()));
  // Write sharing is left out on purpose: Windows would refuse this open if the held handle itself
  // had write access.
  const HANDLE reader = ::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(reader, INVALID_HANDLE_VALUE);
  // A reader left open would still stand in the way when the file is deleted below.
  if (reader != INVALID_HANDLE_VALUE) ::CloseHandle(reader);

  std::string seen(64, '\0');
  auto n = held->read(std::span<char>(seen.data(), seen.size()));
  ASSERT_TRUE(n);
  // The read returns 20 bytes into a buffer of 64; the unused rest has to go before comparing.
  seen.resize(*n);
  EXPECT_EQ(seen, "MZ the checked bytes");
  ASSERT_TRUE(held->close());
  // The same call that failed above now works, so it was the held handle that prevented it.
  EXPECT_TRUE(::DeleteFileW(file.c_str()));

  // Copied first, because the assignment below destroys the PrivateFolder, and its path with it.
  // That destruction is what removes the folder.
  const fs::path kept = folder->path();
  folder = std::unexpected(std::string());
  EXPECT_FALSE(fs::exists(kept)) << "the folder goes with everything in it";
}

}  // namespace
}  // namespace porvik
