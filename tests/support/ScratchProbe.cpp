// A process of its own for the scratch-directory tests: writes a file in its scratch directory and
// prints the directory's path, then exits normally, which should take the directory with it.
#include "tests/support/TestScratch.h"

#include <cstdio>
#include <fstream>

int main()
{
    std::ofstream(TestScratchDir() + "left-behind.txt") << "a file the exit removes\n";
    std::printf("%s\n", TestScratchDir().c_str());
    return 0;
}
