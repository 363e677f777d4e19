// fails_silently: ends with status 1 and writes nothing. The runner's test
// of its own second try runs it as the tool under Wine, where a run that
// writes nothing and fails looks like a start the emulator lost: it must
// fail on both tries.
int main() {
  return 1;
}
