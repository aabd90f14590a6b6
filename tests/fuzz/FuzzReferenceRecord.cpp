// Fuzz target: arbitrary bytes as the sample that carries a reference record.
#include "filter/ReferenceRecord.h"
#include "tests/fuzz/FuzzTargets.h"

#include <cstdlib>
#include <cstring>
#include <vector>

int FuzzReferenceRecord(const uint8_t* data, size_t size)
{
    ReferenceRecord record;
    if (!ReferenceRecord::Read(data, size, record)) return 0;
    // What reads must be a record this program could have written: a name that fits, and a layout that
    // reads back the same.
    const size_t nameLength = std::strlen(record.name);
    if (nameLength + 1 > ReferenceRecord::kNameSize) std::abort();
    ReferenceRecord again = record;
    if (!again.SetName(record.name)) std::abort();
    std::vector<uint8_t> bytes(again.Length());
    again.Write(bytes.data());
    ReferenceRecord back;
    if (!ReferenceRecord::Read(bytes.data(), bytes.size(), back) || back.chunkOffset != record.chunkOffset ||
        std::strcmp(back.name, record.name) != 0)
        std::abort();
    return 0;
}
