// porvik-standin: the stand-in Velmora service on loopback, for the demo and for scripted runs.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "standin/library_files.h"
#include "standin/media_flags.h"
#include "standin/server.h"

namespace {

constexpr std::string_view kUsage =
    "usage: porvik-standin [--port N] [--auto-approve] [--interval SECONDS] [--code-reply JSON]\n"
    "\n"
    "Serves the Velmora API on 127.0.0.1. The first line on standard output is the API base URL\n"
    "(give it to the program as PORVIK_API_URL). --port 0, the default, picks a free port.\n"
    "--auto-approve signs every new device code in as the demo account at once, without the\n"
    "confirmation page. --interval sets the polling interval the service asks for (5 s).\n"
    "--code-reply replaces or adds members of every /device/code reply (a JSON object), as a\n"
    "service that sends odd addresses or intervals would.\n"
    "Stops on SIGINT or SIGTERM.\n";

}  // namespace

// Exits with 2 for arguments or option values that cannot be used, 1 when the server does not
// start, and 0 after --help or a signal. The order matters: options, signal mask, server object,
// library, start, and only then the addresses on standard output.
int main(int argc, char** argv) {
  porvik::standin::Options options;
  porvik::standin::MediaFlags media;
  porvik::standin::LibraryFlags library;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--port" && i + 1 < argc) {
      char* end = nullptr;
      // The number must reach the end of the argument: for "80x" end stops at the x and the port
      // is refused. A value too large for long comes back as LONG_MAX and fails the range check.
      const long port = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || port < 0 || port > 65535) {
        std::fprintf(stderr, "porvik-standin: bad port '%s'\n", argv[i]);
        return 2;
      }
      options.port = static_cast<int>(port);
    } else if (arg == "--interval" && i + 1 < argc) {
      char* end = nullptr;
      const long seconds = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || seconds < 0 || seconds > 3600) {
        std::fprintf(stderr, "porvik-standin: bad interval '%s'\n", argv[i]);
        return 2;
      }
      options.poll_interval = std::chrono::seconds(seconds);
    } else if (arg == "--code-reply" && i + 1 < argc) {
      // Exceptions are off, so text that is not JSON gives a discarded value; that is not an
      // object either, and one check covers both cases.
      auto members = nlohmann::json::parse(argv[++i], nullptr, false);
      if (!members.is_object()) {
        std::fprintf(stderr, "porvik-standin: --code-reply needs a JSON object, not '%s'\n", argv[i]);
        return 2;
      }
      options.code_reply = std::move(members);
    } else if (arg == "--auto-approve") {
      options.auto_approve = true;
    } else if (i + 1 < argc && media.take(arg, argv[i + 1])) {
      // take() has used the next argument as the value, so the loop must step over it.
      ++i;
    } else if (i + 1 < argc && library.take(arg, argv[i + 1])) {
      ++i;
    } else if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage.data(), stdout);
      std::fputs(porvik::standin::kMediaUsage.data(), stdout);
      std::fputs(porvik::standin::kLibraryUsage.data(), stdout);
      return 0;
    } else {
      // An option that needs a value but comes last also lands here, because the branches above
      // require a following argument.
      std::fputs(kUsage.data(), stderr);
      return 2;
    }
  }

  if (auto applied = media.apply(options); !applied) {
    std::fprintf(stderr, "porvik-standin: %s\n", applied.error().c_str());
    return 2;
  }

  // The signals are waited for on this thread; every server thread inherits the blocked mask.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  // This has to come before the server exists: a thread started earlier would keep the signals
  // unblocked, and SIGINT could then end the process without server.stop().
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  porvik::standin::Server server(options);
  // Unlike the media flags, which fill in the options, the library flags need a live service, so
  // they are applied between construction and start.
  if (auto applied = library.apply(server.service()); !applied) {
    std::fprintf(stderr, "porvik-standin: %s\n", applied.error().c_str());
    return 2;
  }
  if (auto started = server.start(); !started) {
    std::fprintf(stderr, "porvik-standin: %s\n", started.error().c_str());
    return 1;
  }
  std::printf("%s\n", server.api_url().c_str());
  if (server.tls_port() != 0) std::printf("%s\n", server.tls_base_url().c_str());
  // Standard output to a pipe is buffered in full, so without the flush a script would wait for
  // the address while this thread sleeps in sigwait.
  std::fflush(stdout);
  std::fprintf(stderr, "porvik-standin: demo account %s%s\n",
               std::string(porvik::standin::kDemoEmail).c_str(),
               options.auto_approve ? " (device codes approved automatically)" : "");

  int received = 0;
  sigwait(&signals, &received);
  server.stop();
  return 0;
}
