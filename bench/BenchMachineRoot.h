#pragma once
// A machine root of the run's own for benchmarks: $QUORVEL_ROOT points at a fresh folder with the
// folder of drive C: while it lives, where the Win32 layer fills the Fonts folder with the
// machine's fonts for the FreeType font renderer's catalogue. Removed afterwards.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace BenchSupport {

class BenchMachineRoot
{
public:
    explicit BenchMachineRoot(const std::string& name)
        : path(std::filesystem::temp_directory_path() /
               ("quorvel-" + name + "-" + std::to_string(::getpid())))
    {
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path / "C");
        ::setenv("QUORVEL_ROOT", path.c_str(), 1);
    }
    ~BenchMachineRoot()
    {
        ::unsetenv("QUORVEL_ROOT");
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    BenchMachineRoot(const BenchMachineRoot&) = delete;
    BenchMachineRoot& operator=(const BenchMachineRoot&) = delete;

private:
    std::filesystem::path path;
};

}  // namespace BenchSupport
