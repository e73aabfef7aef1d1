#include <string>
#include <vector>

#include "platform/confinement.h"
#include "platform/process_exit.h"
#include "service/daemon.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  // Launcher mode first, while this is the only thread: the rules it applies
  // hold for the calling thread alone.
  if (!args.empty() && args[0] == orvel::coreLauncherFlag) {
    args.erase(args.begin());
    orvel::exitProcess(orvel::runCoreLauncher(args));
  }
  const std::string program = argc > 0 ? argv[0] : "orvel-service";
  orvel::exitProcess(orvel::runDaemon(args, program));
}
