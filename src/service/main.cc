#include <string>
#include <vector>

#include "platform/process_exit.h"
#include "service/daemon.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const std::string program = argc > 0 ? argv[0] : "orvel-service";
  orvel::exitProcess(orvel::runDaemon(args, program));
}
