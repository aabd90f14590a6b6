// Fuzz target: arbitrary bytes as an AVI file, through rendering and a whole run of the graph.
#include "platform/media/FilterGraph.h"
#include "tests/fuzz/FuzzTargets.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

int FuzzAviGraph(const uint8_t* data, size_t size)
{
    // The bytes become a file the reader opens by name, as it opens any source.
    const int fd = ::memfd_create("zelmar-fuzz.avi", MFD_CLOEXEC);
    if (fd < 0) return 0;
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    {
        CFilterGraph graph;
        const HRESULT rendered = graph.RenderFile(path);
        if (SUCCEEDED(rendered) && graph.Run() == S_OK) {
            long event = 0;
            // A run of a damaged file still ends; 30 s without an event is a hang worth reporting.
            HRESULT wait = E_ABORT;
            for (int i = 0; i < 300 && wait == E_ABORT; ++i) wait = graph.WaitForCompletion(100, &event);
            if (wait == E_ABORT) std::abort();
            graph.Stop();
        }
    }
    ::close(fd);
    return 0;
}
