// The per-process scratch directory of the test programs, and its removal at exit.
#include "tests/support/TestScratch.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace {

class CScratchRoot {
public:
    CScratchRoot()
    {
        std::string base = testing::TempDir();
        if (base.empty() || base.back() != '/') base += '/';
        std::string pattern = base + "zelmar-test-" + std::to_string(::getpid()) + "-XXXXXX";
        if (!::mkdtemp(pattern.data())) {
            // Tests still run, in the shared directory, as they would without this.
            std::fprintf(stderr, "test scratch: cannot create a directory in %s\n", base.c_str());
            m_path = base;
            return;
        }
        m_owner = ::getpid();
        m_path = pattern + "/";
        // Before any test thread runs: nothing reads the environment concurrently yet.
        ::setenv("TEST_TMPDIR", pattern.c_str(), 1);
        ::setenv("TMPDIR", pattern.c_str(), 1);
    }
    ~CScratchRoot()
    {
        if (m_owner != ::getpid()) return;
        std::error_code ec;
        // Tests make directories without write or search permission; open them up so they can go.
        for (auto it = std::filesystem::recursive_directory_iterator(m_path, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
            if (it->is_directory(ec) && !it->is_symlink(ec)) ::chmod(it->path().c_str(), 0700);
        std::filesystem::remove_all(m_path, ec);
    }
    CScratchRoot(const CScratchRoot&) = delete;
    CScratchRoot& operator=(const CScratchRoot&) = delete;

    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
    pid_t m_owner = -1;
};

// Made during static initialisation, so even a test that never asks for it writes inside it.
[[maybe_unused]] const bool s_madeBeforeMain = !TestScratchDir().empty();

}  // namespace

const std::string& TestScratchDir()
{
    static const CScratchRoot root;
    return root.Path();
}
