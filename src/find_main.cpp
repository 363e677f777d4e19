// distag-find: finds the distortion tag blocks of TIFF-structured files,
// shows each without writing, and prints the values that restore it.
#include "find_run.h"

int main(int argc, char* argv[]) {
  return distag::find_run(argc, argv);
}
