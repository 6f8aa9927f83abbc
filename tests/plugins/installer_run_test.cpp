/*
 * Checks how an installer is started and how its end becomes one message for the user. The outcome
 * and quoting tests feed fixed inputs to plain functions, so they also build on Windows. The last
 * test, built elsewhere, joins the pieces: it runs a shell script as the installer and reads back
 * both the switches it received and the error it produced.
 */
#include "plugins/installer_run.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/windows_command_line.h"
#include "plugins/installer_command.h"
#ifndef _WIN32
#include "support/temp_profile.h"
#endif

namespace porvik {
namespace {

namespace fs = std::filesystem;

// Code 0 is success whatever stderr holds. Otherwise "cancel" in any letter case selects the
// refusal message, and other text is quoted from its first non-blank line, trimmed, with an
// invalid UTF-8 byte replaced by U+FFFD. Blank stderr falls back to the signed exit code.
TEST(InstallerOutcome, MapsExitCodesAndTheFirstErrorLine) {
  struct Case {
    int code;
    std::string err;
    std::optional<std::string> expected;  // nullopt: success
  } cases[] = {
      {0, "ignored noise", std::nullopt},
      {1, "Operation Canceled by the user.\n", "Windows didn't allow the installer to run."},
      {1, "\r\n  \r\nthe CANCEL button\r\n", "Windows didn't allow the installer to run."},
      {2, "\n\n   Access denied   \nsecond line\n", "The installer stopped: Access denied"},
      {3, "bad \xFF byte\n", "The installer stopped: bad \xEF\xBF\xBD byte"},
      {5, "", "The installer stopped (code 5)."},
      {-1073741510, " \n\t\n", "The installer stopped (code -1073741510)."},
  };
  for (const auto& c : cases) {
    auto outcome = installer_outcome(c.code, c.err);
    if (c.expected) {
      ASSERT_FALSE(outcome) << c.err;
      EXPECT_EQ(outcome.error(), *c.expected);
    } else {
      EXPECT_TRUE(outcome);
    }
  }
}

// PowerShell also accepts curly single quotes as string delimiters, so one left undoubled in a
// path would end the literal early.
TEST(InstallerCommand, PowerShellQuotesEveryKindOfSingleQuote) {
  EXPECT_EQ(powershell_single_quoted("C:\\Users\\O'Neil\\x.exe"), "C:\\Users\\O''Neil\\x.exe");
  // U+2018 and U+201B are doubled too; U+201C (a double quote) is left alone.
  EXPECT_EQ(powershell_single_quoted("a\xE2\x80\x98"
                                     "b\xE2\x80\x9B"
                                     "c\xE2\x80\x9C"),
            "a\xE2\x80\x98\xE2\x80\x98"
            "b\xE2\x80\x9B\xE2\x80\x9B"
            "c\xE2\x80\x9C");

  const auto args = powershell_install_arguments("C:\\Temp\\O'Neil\\velmora-reverb-42.exe");
  ASSERT_EQ(args.size(), 6u);
  // -PassThru and the final exit hand the installer's own code on as PowerShell's; without them
  // the outcome would describe PowerShell instead.
  EXPECT_EQ(args[5],
            "$p = Start-Process -FilePath 'C:\\Temp\\O''Neil\\velmora-reverb-42.exe' -ArgumentList "
            "'/VERYSILENT','/SUPPRESSMSGBOXES','/NORESTART' -Verb RunAs -Wait -PassThru; exit $p.ExitCode");
  EXPECT_EQ(platform::windows_command_line("powershell", {args[0], args[1], args[2], args[3], args[4]}),
            "powershell -NoProfile -NonInteractive -ExecutionPolicy Bypass -Command");
}

// Backslashes are literal unless a quote follows. The closing quote added around "C:\dir with
// space\" therefore forces its last backslash to be doubled, while the path without spaces gets no
// quotes and stays unchanged.
TEST(WindowsCommandLine, QuotesLikeTheRuntimeParsesIt) {
  struct Case {
    const char* arg;
    const char* quoted;
  } cases[] = {
      {"plain", "plain"},
      {"", "\"\""},
      {"two words", "\"two words\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"C:\\dir with space\\", "\"C:\\dir with space\\\\\""},
      {"C:\\no\\space\\", "C:\\no\\space\\"},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::quote_windows_argument(c.arg), c.quoted) << c.arg;
}

#ifndef _WIN32
// Linux runs the installer itself; the Windows build runs PowerShell (tests/windows covers the process
// and the command line there).
TEST(RunInstaller, RunsTheFileWithTheSilentSwitchesAndReportsItsOutcome) {
  test::TempProfile profile;
  const fs::path script = profile.root() / "velmora-test-1.exe";
  // The temporary stream closes the file at the end of this statement, before it is run. It
  // creates the file without execute permission, which run_installer has to cope with.
  std::ofstream(script) << "#!/bin/sh\n"
                           "echo \"$@\" > \"$0.args\"\n"
                           "echo '  Disk full  ' >&2\n"
                           "exit 4\n";
  auto result = run_installer(script);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "The installer stopped: Disk full");
  std::ifstream args(script.string() + ".args");
  std::string line;
  std::getline(args, line);
  EXPECT_EQ(line, "/VERYSILENT /SUPPRESSMSGBOXES /NORESTART");

  auto missing = run_installer(profile.root() / "nothing-here.exe");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Couldn't start the installer: No such file or directory (os error 2)");
}
#endif

}  // namespace
}  // namespace porvik
