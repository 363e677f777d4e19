// distag-apply: applies a listing of distag-find's lines to the blocks of
// many files in one process, to edit them or to put them back.
#include "apply_run.h"

int main(int argc, char* argv[]) {
  return distag::apply_run(argc, argv);
}
