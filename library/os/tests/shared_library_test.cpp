/*
 * Tests os::SharedLibrary with a test library whose file name ends in .dll. The tests check that
 * Open loads it, that Symbol finds its function, and that Error carries the loader's messages and
 * is cleared by a later success. They also check that Close, destruction, a failed reopen and
 * moves unload it just once. Loader state is observed from outside through dlopen with RTLD_NOLOAD
 * and through dlsym on RTLD_DEFAULT.
 */
#include "os/shared_library.h"

#include <dlfcn.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "base/test_support/temp_dir.h"
#include "doubles/doubles.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

constexpr const char* kDll = ZP_TEST_DLL;  // test_dll.cpp, built as zlmain.dll

// -1 is a value the test library's function never returns, so a failed lookup shows as a mismatch
// instead of a call through null.
int CallAnswer(const os::SharedLibrary& library) {
  auto* answer = reinterpret_cast<int (*)()>(library.Symbol("ZpTestDllAnswer"));
  return answer != nullptr ? answer() : -1;
}

// Whether the loader still has `path` mapped, asked without loading it.
bool Mapped(const std::string& path) {
  // RTLD_NOLOAD succeeds only for a library already loaded, but a success still adds a reference,
  // which the dlclose below drops.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  dlclose(handle);
  return true;
}

TEST(SharedLibrary, LoadsAFileWithAWindowsName) {
  ASSERT_EQ(fs::path(kDll).filename(), "zlmain.dll");
  os::SharedLibrary library;
  ASSERT_TRUE(library.Open(kDll)) << library.Error();
  EXPECT_TRUE(library.Loaded());
  EXPECT_EQ(library.Error(), "");
  EXPECT_EQ(CallAnswer(library), 42);
  EXPECT_EQ(library.Error(), "");
  // Its symbols stay its own, as with LoadLibrary.
  EXPECT_EQ(dlsym(RTLD_DEFAULT, "ZpTestDllAnswer"), nullptr);
}

TEST(SharedLibrary, BareFileNameMeansTheCurrentDirectory) {
  TempDir dir;
  fs::copy_file(kDll, dir / "zlmain.dll");
  doubles::ScopedChdir in(dir.Path());
  ASSERT_TRUE(in.ok());

  os::SharedLibrary library;
  ASSERT_TRUE(library.Open("zlmain.dll")) << library.Error();
  EXPECT_EQ(CallAnswer(library), 42);

  // On the loader's search path but not here: not found.
  os::SharedLibrary system;
  // libc is already loaded in this process and is on the search path, so failing here shows that a
  // bare name is looked up only in the working directory.
  EXPECT_FALSE(system.Open("libc.so.6"));
  EXPECT_FALSE(system.Loaded());
  EXPECT_NE(system.Error(), "");
}

TEST(SharedLibrary, FailedOpenKeepsTheLoadersMessage) {
  TempDir dir;
  dir.Write("junk.dll", "MZ this is no ELF file");
  fs::create_directory(dir / "folder.dll");
  const struct {
    std::string path;
    std::string mentioned;
  } cases[] = {
      {dir / "missing.dll", "missing.dll"},
      {dir / "junk.dll", "junk.dll"},
      {dir / "folder.dll", "folder.dll"},
      {"", "empty"},
  };
  // A missing file, a non-ELF file, a directory and an empty path must each fail with a message
  // naming what was asked for.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    os::SharedLibrary library;
    EXPECT_FALSE(library.Open(c.path));
    EXPECT_FALSE(library.Loaded());
    EXPECT_NE(library.Error().find(c.mentioned), std::string::npos) << library.Error();
    EXPECT_EQ(library.Symbol("ZpTestDllAnswer"), nullptr);
  }
}

TEST(SharedLibrary, MissingSymbolIsNullWithAMessage) {
  os::SharedLibrary library;
  ASSERT_TRUE(library.Open(kDll));
  EXPECT_EQ(library.Symbol("ZpNoSuchFunction"), nullptr);
  EXPECT_NE(library.Error().find("ZpNoSuchFunction"), std::string::npos) << library.Error();
  EXPECT_EQ(CallAnswer(library), 42);
  EXPECT_EQ(library.Error(), "");  // a later success clears it
}

TEST(SharedLibrary, CloseAndDestructionUnload) {
  // If an earlier test had left the library loaded, the unload checks below would prove nothing.
  ASSERT_FALSE(Mapped(kDll));
  {
    os::SharedLibrary library;
    ASSERT_TRUE(library.Open(kDll));
    EXPECT_TRUE(Mapped(kDll));
    library.Close();
    EXPECT_FALSE(library.Loaded());
    EXPECT_FALSE(Mapped(kDll));
    library.Close();  // harmless twice

    // Reopened so that leaving the scope also tests the destructor's unload.
    ASSERT_TRUE(library.Open(kDll));
  }
  EXPECT_FALSE(Mapped(kDll));

  // A failed Open drops what was loaded before.
  os::SharedLibrary library;
  ASSERT_TRUE(library.Open(kDll));
  EXPECT_FALSE(library.Open("/nonexistent/other.dll"));
  EXPECT_FALSE(library.Loaded());
  EXPECT_FALSE(Mapped(kDll));
}

TEST(SharedLibrary, MovesTransferTheLibrary) {
  os::SharedLibrary library;
  {
    os::SharedLibrary original;
    ASSERT_TRUE(original.Open(kDll));
    os::SharedLibrary constructed(std::move(original));
    EXPECT_FALSE(original.Loaded());
    library = std::move(constructed);
    EXPECT_FALSE(constructed.Loaded());
  }  // the moved-from objects must not unload it
  EXPECT_TRUE(Mapped(kDll));
  EXPECT_EQ(CallAnswer(library), 42);

  // Assigning an empty object unloads what library held.
  library = os::SharedLibrary();
  EXPECT_FALSE(Mapped(kDll));
}

}  // namespace
