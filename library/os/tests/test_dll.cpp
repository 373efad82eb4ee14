// Loaded by the SharedLibrary tests as "zlmain.dll".

extern "C" int ZpTestDllAnswer() {
  return 42;
}

extern "C" {
// A data symbol whose value is null, to tell "found, null" from "missing".
void* ZpTestDllNull = nullptr;
}
