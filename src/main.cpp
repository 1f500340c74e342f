// The entry of tolvar.
#include <memory>
#include <string>
#include <vector>

#include "env.h"
#include "execute.h"
#include "io.h"
#include "root.h"

int main(int argc, char** argv) {
  tolvar::occupyClosedStandardFds();
  tolvar::enlargePipe(1);

  const tolvar::RealEnv world;
  const std::unique_ptr<cli::Command> root = tolvar::newRootCommand(world.env());

  const std::vector<std::string> args(argv + 1, argv + argc);
  tolvar::FdWriter out(1);
  tolvar::FdWriter err(2);
  tolvar::Failure error = cli::execute(*root, args, out, err);
  // Help, usage or a listing that never reached standard output is no success.
  // An action that met the failure has returned it already: it is printed once.
  if (!error && out.failure())
    error = out.failure();
  if (error) {
    err.write(error->message + "\n");
    return 1;
  }
  return 0;
}
